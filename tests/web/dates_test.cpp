// Dates of the web build, on a fixed clock (Sunday 10 March 2024, 12:34:56
// UTC).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "web_helpers.h"

namespace {

using webtest::capture_stdout;
using webtest::FixedClock;

// Day offsets count from 10 March 2024. For example, -10 gives 29 February because 2024 is a leap
// year, and 296 is 21 days to 31 March plus 244 to 30 November plus 31, giving 31 December. Time
// offsets are seconds: 3605 is one hour and five seconds, and -45296 is -(12·3600 + 34·60 + 56),
// which gives midnight.
TEST(Dates, FormatsOfTodayPlusOffset) {
  FixedClock clock;
  struct Case {
    const char* (*format)(int);
    int offset;
    const char* text;
  } const cases[] = {
      {[](int d) -> const char* { return xyz_date_y_m_d(d); }, 0, "2024.03.10"},
      {[](int d) -> const char* { return xyz_date_d_m_y(d); }, 0, "10.03.2024"},
      {[](int d) -> const char* { return xyz_date_d_m_y(d); }, -10, "29.02.2024"},
      {[](int d) -> const char* { return xyz_date_y_m_d(d); }, 296, "2024.12.31"},
      {[](int d) -> const char* { return xyz_date_d_month_y(d); }, 0, "niedziela, 10 marzec 2024"},
      {[](int d) -> const char* { return xyz_date_d_month_y(d); }, 1, "poniedzia\xB3" "ek, 11 marzec 2024"},
      {[](int d) -> const char* { return xyz_date_d_month_y(d); }, -9, "pi\xB1tek, 1 marzec 2024"},
      {[](int d) -> const char* { return xyz_date_d_month_y(d); }, 227, "\xB6" "roda, 23 pa\xBC" "dziernik 2024"},
      {[](int s) -> const char* { return xyz_time_h_m_s(s); }, 0, "12:34:56"},
      {[](int s) -> const char* { return xyz_time_h_m_s(s); }, 3605, "13:35:01"},
      {[](int s) -> const char* { return xyz_time_h_m_s(s); }, -45296, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.format(c.offset), c.text);
  }
}

TEST(Dates, DayFirstAndYearFirstShareOneBuffer) {
  FixedClock clock;
  char* first = xyz_date_y_m_d(0);
  char* second = xyz_date_d_m_y(1);
  // Both calls return the same buffer, so the second call overwrote the first result. xyz_mkdate
  // writes there too.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "11.03.2024");
  EXPECT_EQ(xyz_mkdate(0, 1, 1, 2000), first);
}

TEST(Dates, CalendarArithmeticAndNames) {
  FixedClock clock;
  // The arguments are an offset in days, then day, month and year, and the result is normalised.
  // For example, 29 February 2023 becomes 1 March, and 1 March 2024 minus one day becomes 29
  // February.
  EXPECT_STREQ(xyz_mkdate(1, 31, 12, 2023), "01.01.2024");
  EXPECT_STREQ(xyz_mkdate(0, 29, 2, 2023), "01.03.2023");
  EXPECT_STREQ(xyz_mkdate(-1, 1, 3, 2024), "29.02.2024");
  EXPECT_STREQ(xyz_mkdate_dmy(1, "31.12.2023"), "01.01.2024");
  // Text after the ten-character date is ignored.
  EXPECT_STREQ(xyz_mkdate_dmy(0, "05.06.2024 12:00"), "05.06.2024");

  EXPECT_STREQ(xyz_dayofweek(2024, 3, 10), "niedziela");
  EXPECT_STREQ(xyz_dayofweek(2024, 3, 11), "poniedzia\xB3" "ek");
  EXPECT_STREQ(xyz_dayofweek(2024, 3, 16), "sobota");

  // xyz_month2name and xyz_month2X count months from 0 and give "?" outside 0 to 11.
  EXPECT_STREQ(xyz_month2name(0), "stycze\xF1");
  EXPECT_STREQ(xyz_month2name(9), "pa\xBC" "dziernik");
  EXPECT_STREQ(xyz_month2name(11), "grudzie\xF1");
  EXPECT_STREQ(xyz_month2name(12), "?");
  EXPECT_STREQ(xyz_month2name(-1), "?");
  EXPECT_STREQ(xyz_month2X(3), "IV");
  EXPECT_STREQ(xyz_month2X(11), "XII");
  EXPECT_STREQ(xyz_month2X(12), "?");

  // xyz_name2month counts from 1. It accepts only a full name with exact case and returns 0
  // otherwise.
  EXPECT_EQ(xyz_name2month("luty"), 2);
  EXPECT_EQ(xyz_name2month("grudzie\xF1"), 12);
  EXPECT_EQ(xyz_name2month("Luty"), 0);
  EXPECT_EQ(xyz_name2month("lut"), 0);
}

TEST(Dates, OptionWriters) {
  FixedClock clock;
  std::string march;
  const char* names[] = {"stycze\xF1", "luty", "marzec", "kwiecie\xF1", "maj", "czerwiec", "lipiec",
                         "sierpie\xF1", "wrzesie\xF1", "pa\xBC" "dziernik", "listopad", "grudzie\xF1"};
  for (int i = 0; i < 12; ++i)
    march += i == 2 ? std::string("<option selected>marzec</option>") : "<option>" + std::string(names[i]) + " </option>";
  // -1 selects the current month and returns 0. The options that are not selected carry a blank
  // before </option>, and the selected one does not.
  EXPECT_EQ(capture_stdout([] { EXPECT_EQ(xyz_months(-1), 0); }), march);
  std::string january = capture_stdout([] { xyz_months(0); });
  // 34 bytes is the 17 of "<option selected>", the 7-byte month name, the 9 of "</option>" and the
  // next "<".
  EXPECT_EQ(january.substr(0, 34), "<option selected>stycze\xF1</option><");
  EXPECT_NE(january.find("<option>marzec </option>"), std::string::npos);

  // xyz_years gives the year before, the current year and the year after, with the current one
  // selected. xyz_years_ does the same around the year it is given.
  EXPECT_EQ(capture_stdout([] { xyz_years(); }),
            "<option>2023</option><option selected>2024</option><option>2025</option>");
  EXPECT_EQ(capture_stdout([] { xyz_years_(1999); }),
            "<option>1998</option><option selected>1999</option><option>2000</option>");

  std::string days;
  for (int d = 1; d <= 31; ++d)
    days += "<option" + std::string(d == 10 ? " selected" : "") + ">" + std::to_string(d) + "</option>";
  EXPECT_EQ(capture_stdout([] { xyz_days(); }), days);
  std::string last = capture_stdout([] { xyz_hors(31); });
  // 28 is the length of the selected option for 31. The find/rfind check shows exactly one option
  // is selected.
  EXPECT_EQ(last.substr(last.size() - 28), "<option selected>31</option>");
  EXPECT_EQ(last.find(" selected"), last.rfind(" selected"));

  EXPECT_EQ(capture_stdout([] { xyz_years_now2(); }), "<INPUT name=YEAR type=hidden value=2024>\n");
  // The month is zero-padded to two digits.
  EXPECT_EQ(capture_stdout([] { xyz_months_now2(); }), "<INPUT name=MONTH type=hidden value=03>\n");
}

TEST(Dates, SortableKeysAndTheLaterOfTwo) {
  char key[9] = "keep";
  // Only a ten-character dd.mm.yyyy date writes the yyyymmdd key. A shorter date leaves the key
  // untouched.
  onerev("1.3.2024", key);
  EXPECT_STREQ(key, "keep");
  onerev("10.03.2024", key);
  EXPECT_STREQ(key, "20240310");

  struct Case {
    const char* date;
    const char* other;
    int result;
    const char* after;
  } const cases[] = {
      {"01.03.2024", "10.03.2024", 1, "10.03.2024"},
      {"10.03.2024", "10.03.2024", 0, "10.03.2024"},
      {"11.03.2024", "10.03.2024", 0, "11.03.2024"},
      {"01.01.2025", "31.12.2024", 0, "01.01.2025"},  // the year decides first
      {"", "10.03.2024", 1, "10.03.2024"},            // too short: an empty key, always replaced
      {"01.03.2024 09:00", "02.03.2024", 1, "02.03.2024 09:00"},  // ten characters are copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " / " + c.other);
    char date[32];
    std::memset(date, 'Z', sizeof date);
    std::snprintf(date, sizeof date, "%s", c.date);
    EXPECT_EQ(toobig(date, c.other), c.result);
    EXPECT_STREQ(date, c.after);
  }
}

TEST(Dates, StepByTheOutsideProgram) {
  webtest::TempDir t;
  // The script saves its arguments to exes/args next to itself. It prints a date unless its second
  // argument is 0.
  t.write("exes/root",
          "#!/bin/sh\n"
          "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"
          "[ \"$2\" = 0 ] || echo '15.03.2024 and more'\n");
  // Mode 0755 lets checkdate execute the script.
  chmod(t.path("exes/root").c_str(), 0755);

  char date[16] = "10.03.2024";
  int changed = 99;
  // checkdate calls the script with "dayplus", the step and the yyyymmdd key. It copies the
  // printed date into the buffer, reports a negative change value and returns the buffer.
  EXPECT_EQ(checkdate(date, 5, t.dir.c_str(), &changed), date);
  EXPECT_STREQ(date, "15.03.2024");
  EXPECT_LT(changed, 0);
  EXPECT_EQ(t.read("exes/args"), "dayplus|5|20240310|");

  // Nothing printed: the empty text, reported as a change.
  EXPECT_STREQ(checkdate(date, 0, t.dir.c_str(), &changed), "");
  EXPECT_GT(changed, 0);

  char short_date[16] = "1.3.2024";
  changed = 99;
  // A date shorter than ten characters is left unchanged with a change value of 0. No program is
  // needed, so the directory can be one that does not exist.
  EXPECT_STREQ(checkdate(short_date, 5, "/nonexistent", &changed), "1.3.2024");
  EXPECT_EQ(changed, 0);
}

TEST(Dates, FormIdentifier) {
  FixedClock clock;
  char ide[32] = "";
  // The identifier is the y.m.d date, a dash and the process id padded to six digits. With the
  // last argument 1, the identifier is also printed in hidden inputs.
  std::string out = capture_stdout([&] { mygetide(ide, sizeof ide, 1); });
  char expected[32];
  std::snprintf(expected, sizeof expected, "2024.03.10-%.6d", static_cast<int>(getpid()));
  EXPECT_STREQ(ide, expected);
  EXPECT_EQ(out, "<input type=\"hidden\" name=\"IDE\" value=\"" + std::string(expected) +
                     "\">\n<input type=\"hidden\" name=\"xopt\" value=0>\n");

  char kept[32] = "given";
  // A non-empty identifier is kept, and nothing is printed when the flag is 0.
  EXPECT_EQ(capture_stdout([&] { mygetide(kept, sizeof kept, 0); }), "");
  EXPECT_STREQ(kept, "given");

  char small[8] = "";
  // An eight-byte buffer holds seven characters and the terminator, so the identifier is cut to
  // "2024.03".
  mygetide(small, sizeof small, 0);
  EXPECT_STREQ(small, "2024.03");
}

}  // namespace
