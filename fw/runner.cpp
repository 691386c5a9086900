#include "runner.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"

namespace fw {
namespace {

constexpr const char* kOpPrefix[] = {"/ips/iptables -A ", "/ips/iptables -I "};
constexpr const char* kSettings = "/ips/setup/.config";
// A file that keeps failing to read (a directory, a dying disk) ends after
// this many failed reads in a row instead of being retried for ever.
constexpr int kMaxFailedReads = 8;

}  // namespace

int run_rule(Op op, bool doit, bool echo, const char* fmt, ...) {
  std::array<char, kCommandMax + 1> cmd{};
  int used = std::snprintf(cmd.data(), cmd.size(), "%s", kOpPrefix[static_cast<int>(op)]);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(cmd.data() + used, cmd.size() - used, fmt, ap);
  va_end(ap);

  if (echo) std::printf("%s : %s\n", doit ? "executing" : "dry run", cmd.data());
  if (!doit) return 0;
  // The echo line (and everything before it) must reach the output before
  // the tool writes anything of its own.
  std::fflush(stdout);
  int status = std::system(cmd.data());
  if (status != 0 && !std::strstr(cmd.data(), "/dev/null"))
    std::fprintf(stderr, "%s : %s\n", "error executing", cmd.data());
  return status;
}

int env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

void load_settings() { MyEnv("", kSettings, "", 1); }

File open_list(const char* path) {
  File file(std::fopen(path, "r"));
  if (!file) std::printf("error opening %s\n", path);
  return file;
}

void end_pass() { std::printf("\n\n"); }

char* LineReader::next() {
  for (int failed = 0; failed < kMaxFailedReads;) {
    char* line = getsline(stream_);
    // A piece that ends at end of file had no line feed after it: not read.
    if (std::feof(stream_)) return nullptr;
    if (!continued_) ++number_;
    if (std::ferror(stream_)) {
      std::clearerr(stream_);
      continued_ = false;
      ++failed;
      continue;
    }
    continued_ = std::strlen(line) == static_cast<size_t>(kLineChars);
    return line;
  }
  return nullptr;
}

}  // namespace fw
