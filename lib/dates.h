// Dates: the appliance's date formats in local time.
//
// Day first "dd.mm.yyyy", year first "yyyy.mm.dd", the long Polish form
// (names in ISO-8859-2) and "hh:mm:ss". Results live in static buffers that
// the next call of a function sharing the buffer overwrites: the day-first
// and year-first formatters and xyz_mkdate share one.
#pragma once
#include <ctime>

namespace dates {
// Where "now" comes from: time(nullptr) unless a test fixes the clock.
using Clock = std::time_t (*)();
Clock set_clock(Clock now);  // returns the previous clock; nullptr restores time()
std::time_t now();           // the current time by that clock
}  // namespace dates

// hh:mm:ss of now + seconds.
char* xyz_time_h_m_s(int seconds);

#ifdef LS_WEB
char* xyz_date_d_m_y(int days);      // today + days, day first
char* xyz_date_y_m_d(int days);      // today + days, year first
char* xyz_date_d_month_y(int days);  // today + days, long form (40 bytes at most)
const char* xyz_dayofweek(int year, int month, int day);
char* xyz_mkdate(int days, int day, int month, int year);
char* xyz_mkdate_dmy(int days, const char* text);
const char* xyz_month2name(int index);  // 0..11, "?" outside
const char* xyz_month2X(int index);     // Roman numeral, "?" outside
int xyz_name2month(const char* name);   // 1..12, 0 when not a month name

// Option writers: they write to cgiOut and return 0.
int xyz_years_now2();
int xyz_months_now2();
int xyz_years();
int xyz_years_(int year);
int xyz_months(int selected);  // negative: the current month
int xyz_days();
int xyz_days_(int day);
int xyz_hors(int day);

// key (9 bytes) = yyyymmdd of a day-first text of at least 10 characters.
void onerev(const char* text, char* key);
// When date is earlier than other, copies other's first 10 characters over
// date (a date shorter than 10 characters needs room for 11 bytes) and
// returns 1; otherwise 0.
int toobig(char* date, const char* other);
// Replaces date (at least 11 bytes) by what "<dir>/exes/root dayplus" prints.
char* checkdate(char* date, int days, const char* dir, int* changed);
// Fills an empty buf with "<year-first date>-<pid>"; with write set, writes
// it and "xopt" as hidden form fields.
char* mygetide(char* buf, int size, int write);
#else
int xyz_weekday(int days);                // 0 for Sunday, of today + days
char* xyz_stamp(int days);                // yyyymmdd-hhmmss of today + days
char* xyz_date_sep(int days, char sep);   // yyyy<sep>mm<sep>dd of today + days
#endif
