// Dates of both library builds: the day-first texts the pages read back
// (dates built from a text, keys, comparisons), month names, and the
// formatters over any day offset.
//
// Input: DAYS <RS> DATE TEXT <RS> OTHER DATE TEXT <RS> NUMBERS (blank separated)
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"

namespace {

std::time_t fixed_now() { return 1781000000; }  // mid-2026, the same for every run

// A bounded number from text, as the pages' atoi of a form field gives.
int number(const std::string& text, int limit) {
  long v = std::strtol(fuzz::c_text(text).c_str(), nullptr, 10);
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
  return static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = fuzz::parts(data, size, 4);
  dates::set_clock(fixed_now);
  const int days = number(p[0], 1000000);
  const std::string text = fuzz::c_text(p[1]);
  const std::string other = fuzz::c_text(p[2]);
  (void)xyz_time_h_m_s(number(p[3], INT_MAX));
#ifdef LS_WEB
  static FILE* page = std::fopen("/dev/null", "w");
  setcgiOut(page);
  (void)xyz_date_d_m_y(days);
  (void)xyz_date_y_m_d(days);
  (void)xyz_date_d_month_y(days);
  (void)xyz_mkdate_dmy(days, text.c_str());
  char key[9] = "";
  onerev(text.c_str(), key);
  // toobig writes up to 10 characters and a NUL over the date.
  std::string date = text;
  date.resize(std::max<size_t>(date.size(), 10) + 1, '\0');
  (void)toobig(date.data(), other.c_str());
  (void)xyz_name2month(text.c_str());
  const int n = number(p[3], INT_MAX);
  (void)xyz_month2name(n);
  (void)xyz_month2X(n);
  // The day of a week of a date read from a day-first text.
  (void)xyz_dayofweek(number(text.size() >= 10 ? text.substr(6, 4) : "", 100000),
                      number(text.size() >= 5 ? text.substr(3, 2) : "", 100),
                      number(text.substr(0, 2), 100));
  (void)xyz_months(n % 13);
  (void)xyz_days_(n);
  char ide[40] = "";
  (void)mygetide(ide, static_cast<int>(sizeof ide), n & 1);
#else
  (void)xyz_weekday(days);
  (void)xyz_stamp(days);
  (void)xyz_date_sep(days, text.empty() ? '.' : text[0]);
#endif
  return 0;
}
