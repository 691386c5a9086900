// Small helpers of the library's unit tests: throw-away directories, an
// environment guard, and capture of what the library writes to a stream.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace libtest {

inline std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh directory under /tmp, removed with everything in it.
struct TempDir {
  std::string dir;
  TempDir() {
    char tmpl[] = "/tmp/lslib.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& rel) const { return dir + "/" + rel; }
  std::string write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
    return path(rel);
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }
  std::string read(const std::string& rel) const { return slurp(path(rel)); }
};

// Restores the listed environment variables (set or unset) when it goes.
class EnvGuard {
 public:
  EnvGuard(std::initializer_list<std::string> names) : EnvGuard(std::vector<std::string>(names)) {}
  explicit EnvGuard(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n.c_str());
    }
  }
  ~EnvGuard() {
    for (const auto& [n, v] : saved_) {
      if (v) setenv(n.c_str(), v->c_str(), 1);
      else unsetenv(n.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Runs body with standard output (descriptor 1 and the stdout stream) going
// to a file; returns everything written.
inline std::string capture_stdout(const std::function<void()>& body) {
  TempDir t;
  const std::string file = t.path("out");
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return slurp(file);
}

// A read-only stream over a text.
struct MemStream {
  std::string data;
  FILE* f;
  explicit MemStream(std::string text) : data(std::move(text)), f(fmemopen(data.data(), data.size(), "r")) {}
  ~MemStream() { std::fclose(f); }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
};

// A text of n bytes cycling through the digits, for size limits.
inline std::string digits(std::size_t n) {
  std::string s(n, '0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

}  // namespace libtest

#ifdef LS_WEB
namespace libtest {

// Runs body with the page stream cgiOut going to a temporary file; returns
// everything written to the page.
inline std::string capture_page(const std::function<void()>& body) {
  FILE* page = std::tmpfile();
  FILE* old = setcgiOut(page);
  body();
  std::fflush(page);
  setcgiOut(old);
  std::string text;
  std::rewind(page);
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, page)) > 0;) text.append(chunk, n);
  std::fclose(page);
  return text;
}

}  // namespace libtest
#endif
