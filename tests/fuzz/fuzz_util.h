// Shared pieces of the fuzz targets: splitting one input into parts, scratch
// files, a private /ips and /ip2 for the programs that read fixed paths.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Parts of one input are separated by the ASCII record separator, a byte no
// fixture holds, so the mutator can still put every other byte into a file.
constexpr char kSep = '\x1e';

inline std::vector<std::string> parts(const uint8_t* data, size_t size, size_t want) {
  std::vector<std::string> out;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  while (out.size() + 1 < want) {
    size_t at = all.find(kSep);
    if (at == std::string_view::npos) break;
    out.emplace_back(all.substr(0, at));
    all.remove_prefix(at + 1);
  }
  out.emplace_back(all);
  out.resize(want);
  return out;
}

// The text up to its first NUL: what a C string interface sees of a value.
inline std::string c_text(const std::string& s) { return s.substr(0, s.find('\0')); }

inline void die(const char* what) {
  std::perror(what);
  std::_Exit(2);
}

// Writes text to path (creating it), or removes the file when absent.
inline void put_file(const std::string& path, const std::string* text) {
  unlink(path.c_str());
  if (!text) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;  // a name the file system refuses is simply not there
  size_t done = 0;
  while (done < text->size()) {
    ssize_t n = write(fd, text->data() + done, text->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}
inline void put_file(const std::string& path, const std::string& text) { put_file(path, &text); }

// A scratch directory of this process, for targets that take a file name.
inline const std::string& scratch() {
  // The name lives in a plain array: the removal at exit runs after the
  // strings of this process are gone.
  static char name[] = "/tmp/lsfuzz.XXXXXX";
  static std::string dir = [] {
    if (!mkdtemp(name)) die("mkdtemp");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return std::string(name);
  }();
  return dir;
}

// Gives the process its own mount namespace with empty tmpfs over /ips and
// /ip2, so the programs' fixed paths never reach the machine's real ones. Any
// failure ends the process before a single file is written.
inline void private_appliance() {
  if (unshare(CLONE_NEWNS) != 0) die("unshare(CLONE_NEWNS) (the target needs root)");
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("mount --make-rprivate /");
  for (const char* dir : {"/ips", "/ip2"}) {
    mkdir(dir, 0755);  // an empty mount point is all this makes outside
    if (mount("lsfuzz", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") != 0) die(dir);
    struct statfs fs;
    if (statfs(dir, &fs) != 0 || fs.f_type != 0x01021994 /* TMPFS_MAGIC */) {
      std::fprintf(stderr, "%s is not the private tmpfs\n", dir);
      std::_Exit(2);
    }
  }
}

inline void make_dirs(std::initializer_list<const char*> dirs) {
  for (const char* d : dirs) mkdir(d, 0755);
}

// Standard output goes nowhere: the programs print their dry runs there.
inline void quiet_stdout() {
  int fd = open("/dev/null", O_WRONLY);
  if (fd < 0 || dup2(fd, 1) < 0) die("/dev/null");
  close(fd);
}

}  // namespace fuzz
