// Dates in the appliance's local time.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lanshaper.h"

// Texts are cut at their limits on purpose.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

// Null until a test sets a clock through dates::set_clock; while it is null, dates::now falls back
// to time().
dates::Clock clock_now = nullptr;

// Seconds in a day: each day offset is turned into seconds with it and added to the current time.
constexpr std::time_t kDay = 86400;

// Broken-down local time of now + seconds; a zeroed record when the time
// cannot be represented.
std::tm local_at(std::time_t seconds) {
  // localtime returns a shared record, so it is copied at once; when it fails the zeroed record
  // stays, which the day-first form shows as "00.01.1900".
  std::time_t t = dates::now() + seconds;
  std::tm out{};
  if (const std::tm* tm = std::localtime(&t)) out = *tm;
  return out;
}

char time_[9];

}  // namespace

std::time_t dates::now() { return clock_now ? clock_now() : std::time(nullptr); }

dates::Clock dates::set_clock(Clock c) {
  Clock old = clock_now;
  clock_now = c;
  return old;
}

char* xyz_time_h_m_s(int seconds) {
  std::tm tm = local_at(seconds);
  std::snprintf(time_, sizeof time_, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return time_;
}

#ifdef LS_WEB

namespace {

// Ten characters of a day-first or year-first date plus the terminator, shared by both formatters
// and so by xyz_mkdate.
char date[11];
char date40[41];
// With this limit snprintf keeps at most 39 characters of the long form before the terminator.
constexpr std::size_t kLongFormLimit = 40;  // snprintf limit of the long form

// ISO-8859-2: \xF1 n-acute, \xBC z-acute, \xB3 l-stroke, \xB6 s-acute, \xB1 a-ogonek.
constexpr const char* kMonths[12] = {
    "stycze\xF1", "luty",  "marzec",    "kwiecie\xF1", "maj",      "czerwiec",
    "lipiec",     "sierpie\xF1", "wrzesie\xF1", "pa\xBC" "dziernik", "listopad", "grudzie\xF1"};
// The table starts on Monday, so Sunday, which tm_wday counts as 0, is the last entry.
constexpr const char* kDays[7] = {"poniedzia\xB3" "ek", "wtorek", "\xB6" "roda", "czwartek",
                                  "pi\xB1tek",          "sobota", "niedziela"};
constexpr const char* kMonthsX[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                      "VII", "VIII", "IX",  "X",  "XI", "XII"};

// %4d pads a year below 1000 with spaces, not zeros.
char* day_first(const std::tm& tm) {
  std::snprintf(date, sizeof date, "%02d.%02d.%4d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return date;
}

char* year_first(const std::tm& tm) {
  std::snprintf(date, sizeof date, "%4d.%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return date;
}

// The number in text[from, from + count), read as atoi reads it.
int field(const char* text, std::size_t from, std::size_t count) {
  // Eight bytes hold at most seven characters, and a start beyond the text leaves the part empty,
  // which gives 0. For "05.03.2024", (0,2) gives 5, (3,2) gives 3 and (6,4) gives 2024.
  char part[8] = "";
  std::size_t len = std::strlen(text);
  if (from < len) std::snprintf(part, sizeof part, "%.*s", static_cast<int>(count), text + from);
  return std::atoi(part);
}

void write_number_options(int first, int last, int selected) {
  for (int n = first; n <= last; ++n)
    std::fprintf(lib_page(), "<option%s>%d</option>", n == selected ? " selected" : "", n);
}

}  // namespace

char* xyz_date_d_m_y(int days) { return day_first(local_at(days * kDay)); }
char* xyz_date_y_m_d(int days) { return year_first(local_at(days * kDay)); }

char* xyz_date_d_month_y(int days) {
  std::tm tm = local_at(days * kDay);
  int wd = tm.tm_wday - 1;  // the name table starts on Monday
  if (wd < 0) wd = 6;
  std::snprintf(date40, kLongFormLimit, "%s, %d %s %4d", kDays[wd], tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900);
  return date40;
}

const char* xyz_dayofweek(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = 0;
  // mktime turns the date's midnight, with tm_isdst 0, into a time, and the weekday is then read
  // back through localtime.
  std::time_t t = std::mktime(&tm);
  const std::tm* local = std::localtime(&t);
  if (!local) return "?";
  // tm_wday 0 (Sunday) becomes 7, so kDays[6] is used; Monday's 1 gives kDays[0].
  int wd = local->tm_wday == 0 ? 7 : local->tm_wday;
  return kDays[wd - 1];
}

char* xyz_mkdate(int days, int day, int month, int year) {
  std::tm tm{};
  tm.tm_mday = day + days;  // mktime carries the overflow into months and years
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  // This normalizes tm in place, so day 30 plus 5 days in January formats as 04.02 of the same
  // year.
  std::mktime(&tm);
  return day_first(tm);
}

char* xyz_mkdate_dmy(int days, const char* text) {
  char copy[11];
  // The copy keeps at most ten characters; the fixed field positions skip the separators at 2 and
  // 5.
  std::snprintf(copy, sizeof copy, "%s", text ? text : "");
  return xyz_mkdate(days, field(copy, 0, 2), field(copy, 3, 2), field(copy, 6, 4));
}

const char* xyz_month2name(int index) { return index >= 0 && index < 12 ? kMonths[index] : "?"; }
const char* xyz_month2X(int index) { return index >= 0 && index < 12 ? kMonthsX[index] : "?"; }

int xyz_name2month(const char* name) {
  // This is an exact, case-sensitive match against the ISO-8859-2 names. The result is 1-based,
  // while xyz_month2name takes a 0-based index.
  for (int i = 0; name && i < 12; ++i)
    if (std::strcmp(name, kMonths[i]) == 0) return i + 1;
  return 0;
}

int xyz_years_now2() {
  std::fprintf(lib_page(), "<INPUT name=YEAR type=hidden value=%d>\n", local_at(0).tm_year + 1900);
  return 0;
}

int xyz_months_now2() {
  std::fprintf(lib_page(), "<INPUT name=MONTH type=hidden value=%02d>\n", local_at(0).tm_mon + 1);
  return 0;
}

int xyz_years() { return xyz_years_(local_at(0).tm_year + 1900); }

int xyz_years_(int year) {
  // For year Y the options are Y-1, Y and Y+1, with Y selected.
  write_number_options(year - 1, year + 1, year);
  return 0;
}

int xyz_months(int selected) {
  if (selected < 0) selected = local_at(0).tm_mon;
  for (int i = 0; i < 12; ++i) {
    // The selected option carries the name alone; every other one a space after it.
    bool sel = i == selected;
    std::fprintf(lib_page(), "<option%s>%s%s</option>", sel ? " selected" : "", kMonths[i],
                 sel ? "" : " ");
  }
  return 0;
}

int xyz_days() { return xyz_days_(local_at(0).tm_mday); }

int xyz_days_(int day) {
  write_number_options(1, 31, day);
  return 0;
}

int xyz_hors(int day) { return xyz_days_(day); }

void onerev(const char* text, char* key) {
  if (!text || std::strlen(text) < 10) return;
  // Fixed positions of "dd.mm.yyyy": "05.03.2024" gives "20240305". A shorter text leaves key
  // untouched.
  std::snprintf(key, 9, "%.4s%.2s%.2s", text + 6, text + 3, text);
}

int toobig(char* date_text, const char* other) {
  char key[9] = "", other_key[9] = "";
  onerev(date_text, key);
  onerev(other, other_key);
  // Keys in yyyymmdd order compare chronologically as text. A date too short to give a key keeps
  // "", which is earlier than any other key, so that date is replaced.
  if (std::strcmp(key, other_key) >= 0) return 0;
  // Like strncpy of 10 characters; a date that was shorter than that is
  // terminated after the copy so it never ends in stale bytes.
  std::size_t old_len = std::strlen(date_text);
  std::size_t n = std::strlen(other);
  if (n > 10) n = 10;
  std::memcpy(date_text, other, n);
  if (n < 10 || old_len < 10) date_text[n] = '\0';
  return 1;
}

char* checkdate(char* date_text, int days, const char* dir, int* changed) {
  constexpr std::size_t kCommandMax = 4224;
  *changed = 0;
  if (std::strlen(date_text) < 10) return date_text;
  char key[9] = "";
  onerev(date_text, key);
  char cmd[kCommandMax];
  // The format's own trailing space adds a second space before days, which %2d pads to width 2.
  std::snprintf(cmd, sizeof cmd, "%s/%s %2d %s", dir ? dir : "", "exes/root dayplus ", days, key);
  // result points into the shared buffer ls::buf, which the next command or read overwrites.
  char* result = readexec(cmd);
  // Only the first ten characters count, which drops a line feed after a ten-character date.
  if (std::strlen(result) > 10) result[10] = '\0';
  *changed = std::strcmp(date_text, result);
  std::memcpy(date_text, result, std::strlen(result) + 1);
  return date_text;
}

char* mygetide(char* buf, int size, int write) {
  if (!buf || size <= 0) return buf;
  // A buf that already holds an id is kept, so the id stays the same through later calls. A new
  // one reads like "2024.03.05-001234", cut to size-1 characters.
  if (buf[0] == '\0')
    std::snprintf(buf, static_cast<std::size_t>(size), "%s-%.6d", xyz_date_y_m_d(0),
                  static_cast<int>(getpid()));
  if (write) {
    std::fprintf(lib_page(), "<input type=\"hidden\" name=\"IDE\" value=\"%s\">\n", buf);
    std::fprintf(lib_page(), "<input type=\"hidden\" name=\"xopt\" value=0>\n");
  }
  return buf;
}

#else  // command-line build

namespace {
// Each buffer is overwritten by the next call of its function.
char stamp[32];
char date_sep[32];
}  // namespace

int xyz_weekday(int days) { return local_at(days * kDay).tm_wday; }

char* xyz_stamp(int days) {
  std::tm tm = local_at(days * kDay);
  std::snprintf(stamp, sizeof stamp, "%4d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return stamp;
}

char* xyz_date_sep(int days, char sep) {
  std::tm tm = local_at(days * kDay);
  std::snprintf(date_sep, sizeof date_sep, "%4d%c%02d%c%02d", tm.tm_year + 1900, sep, tm.tm_mon + 1,
                sep, tm.tm_mday);
  return date_sep;
}

#endif
