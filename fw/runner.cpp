#include "runner.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "lanshaper.h"
#include "shellsafe.h"

namespace fw {
namespace {

constexpr const char* kOpPrefix[] = {"/ips/iptables -A ", "/ips/iptables -I "};
constexpr const char* kSettings = "/ips/setup/.config";
// A file that keeps failing to read (a directory, a dying disk) ends after
// this many failed reads in a row instead of being retried for ever.
constexpr int kMaxFailedReads = 8;

}  // namespace

namespace {

// Composes, echoes and (with doit) runs one rule; word_name and word are null
// for a rule without a one-word value.
int run(Op op, bool doit, bool echo, const char* word_name, const char* word, const char* fmt,
        va_list ap) {
  std::array<char, kCommandMax + 1> cmd{};
  int used = std::snprintf(cmd.data(), cmd.size(), "%s", kOpPrefix[static_cast<int>(op)]);
  std::vsnprintf(cmd.data() + used, cmd.size() - used, fmt, ap);

  if (echo) std::printf("%s : %s\n", doit ? "executing" : "dry run", cmd.data());
  if (!doit) return 0;
  // The echo line (and everything before it) must reach the output before
  // the tool or a refusal writes anything of its own.
  std::fflush(stdout);
  if (word && !shellsafe::one_word(word)) {
    std::fprintf(stderr, "refused, %s is not a plain word : %s\n", word_name, cmd.data());
    return -1;
  }
  if (!shellsafe::plain_or_quoted(cmd.data(), std::strlen(cmd.data()))) {
    std::fprintf(stderr, "%s : %s\n", shellsafe::kRefused, cmd.data());
    return -1;
  }
  int status = std::system(cmd.data());
  if (status != 0 && !std::strstr(cmd.data(), "/dev/null"))
    std::fprintf(stderr, "%s : %s\n", "error executing", cmd.data());
  return status;
}

// A stream that is at its end at once: what a list that is not a regular
// file reads as (a FIFO would hold the run, a device never end).
File empty_list() {
  int ends[2];
  if (::pipe(ends) != 0) return nullptr;
  ::close(ends[1]);
  File file(::fdopen(ends[0], "r"));
  if (!file) ::close(ends[0]);
  return file;
}

}  // namespace

int run_rule(Op op, bool doit, bool echo, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int status = run(op, doit, echo, nullptr, nullptr, fmt, ap);
  va_end(ap);
  return status;
}

int run_rule_word(Op op, bool doit, bool echo, const char* name, const char* word, const char* fmt,
                  ...) {
  va_list ap;
  va_start(ap, fmt);
  const int status = run(op, doit, echo, name, word ? word : "", fmt, ap);
  va_end(ap);
  return status;
}

int env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

void load_settings() { MyEnv("", kSettings, "", 1); }

File open_list(const char* path) {
  bool special = false;
  File file(fopen_regular(path, &special));
  if (special) return empty_list();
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
