// Helpers of the web build's unit tests: a request's form, a fixed clock and
// a clean web context. Directories, environment guards and output capture
// are the library tests' helpers.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "lanshaper.h"
// (after the library header: its page capture needs setcgiOut)
#include "../lib/lib_helpers.h"

namespace webtest {

using libtest::capture_stdout;
using libtest::EnvGuard;
using libtest::TempDir;

// Makes the form hold the fields of a GET query string.
inline void set_form(const std::string& query) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", query.c_str(), 1);
  cgi_read_request();
  unsetenv("REQUEST_METHOD");
  unsetenv("QUERY_STRING");
}

// 2024-03-10 12:34:56 UTC, a Sunday.
constexpr std::time_t kSunday = 1710074096;

inline std::time_t& fixed_now() {
  static std::time_t t = kSunday;
  return t;
}

// The clock of the date functions and of the cache stands at fixed_now()
// while it lives; local time is UTC.
class FixedClock {
 public:
  explicit FixedClock(std::time_t t = kSunday) {
    tz_.emplace(std::initializer_list<std::string>{"TZ"});
    fixed_now() = t;
    setenv("TZ", "UTC", 1);
    tzset();
    old_ = dates::set_clock([] { return fixed_now(); });
  }
  ~FixedClock() {
    dates::set_clock(old_);
    tz_.reset();
    tzset();
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  std::optional<EnvGuard> tz_;
  dates::Clock old_;
};

// An empty context and form, as at the start of a request.
inline void fresh_request() {
  set_form("");
  webctx::reset();
}

}  // namespace webtest
