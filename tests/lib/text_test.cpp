// Line readers and text utilities of the command-line build.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lanshaper.h"
#include "lib_helpers.h"

namespace {

using Stream = libtest::MemStream;

// Sets the reader's line limit for one test.
struct LineLimit {
  int old;
  // Saves the limit that setlinelimit returns so the destructor can restore it even when an
  // assertion fails.
  explicit LineLimit(int n) : old(setlinelimit(n)) {}
  ~LineLimit() { setlinelimit(old); }
};

// Calls getsline exactly max_calls times with no end-of-file check, so calls past the end show
// what the reader returns there.
std::vector<std::string> all_slines(FILE* f, int max_calls) {
  std::vector<std::string> out;
  for (int i = 0; i < max_calls; ++i) out.emplace_back(getsline(f));
  return out;
}

// "two\r\n" keeps its carriage return. The fifth call, past the end, gives "last" again because
// the buffer is not cleared.
TEST(LibGetsline, CutsOneLineFeedKeepsCarriageReturnAndRepeatsLastLineAtEnd) {
  Stream s("one\ntwo\r\n\nlast");
  std::vector<std::string> want = {"one", "two\r", "", "last", "last"};
  EXPECT_EQ(all_slines(s.f, 5), want);
  EXPECT_TRUE(std::feof(s.f));
  // The result is the reader's own buffer, the same one every call.
  EXPECT_EQ(getsline(s.f), getsline(s.f));
}

TEST(LibGetsline, LongLinesComeBackInPiecesOfTheLineLimit) {
  const std::string big = libtest::digits(5000);
  {
    Stream s(big + "\nnext\n");  // the shapers' default: 4096
    EXPECT_EQ(getsline(s.f), big.substr(0, 4096));
    EXPECT_EQ(getsline(s.f), big.substr(4096));
    EXPECT_STREQ(getsline(s.f), "next");
  }
  {
    LineLimit limit(1023);  // the firewall generators
    Stream s(big.substr(0, 3000) + "\n");
    // A 3000-character line at limit 1023 comes back as pieces of 1023, 1023 and 954.
    EXPECT_EQ(getsline(s.f), big.substr(0, 1023));
    EXPECT_EQ(getsline(s.f), big.substr(1023, 1023));
    EXPECT_EQ(getsline(s.f), big.substr(2046, 954));
  }
}

TEST(LibGetline, SkipsBlankAndCommentLinesAndLeavesStaleTextAtEnd) {
  // Lines holding only spaces, tabs or a carriage return are skipped, and so are lines whose first
  // non-blank is '#'. A '#' later in a line does not cut it.
  Stream s("\n   \n\t\t\n\r\n# comment\n   #indented comment\n\tA=1\n  B=2\nx #tail\n#end\n");
  EXPECT_STREQ(getline(s.f), "\tA=1");
  EXPECT_STREQ(getline(s.f), "  B=2");
  EXPECT_STREQ(getline(s.f), "x #tail");
  // The last read meets the end: the buffer holds the comment copied last,
  // and the caller tells by the stream's end-of-file flag.
  EXPECT_STREQ(getline(s.f), "#end");
  EXPECT_TRUE(std::feof(s.f));
}

TEST(LibGetline, ReadsInPiecesOfTheLineLimit) {
  LineLimit limit(1023);
  const std::string big = "w " + libtest::digits(1500);
  Stream s(big + "\n");
  // "w " plus 1500 digits is 1502 characters: 1023, then the remaining 479.
  EXPECT_EQ(getline(s.f), big.substr(0, 1023));
  EXPECT_EQ(getline(s.f), big.substr(1023));
}

TEST(LibGetfield, DropsTheFirstWordAndTheBlanksAfterIt) {
  struct Case {
    const char* line;
    const char* field;
  } cases[] = {
      {"word\t\tsome text  with\tblanks ", "some text  with\tblanks "},
      {"single", ""},
      {"word   ", ""},
      {" lead  x", "lead  x"},
      {"\tA=1", "A=1"},
      {"", ""},
      {"SE \t _L=\"a b\"\r", "_L=\"a b\"\r"},
  };
  for (const auto& c : cases) EXPECT_STREQ(getfield(c.line), c.field) << c.line;
  // The result is a copy in the function's own buffer.
  const char line[] = "a b";
  // The result is not a pointer into the argument, so it outlives changes to the caller's text.
  EXPECT_NE(getfield(line), line + 2);
}

TEST(LibGetfield, CutsAtTheLineLimit) {
  LineLimit limit(1023);
  const std::string rest = libtest::digits(2000);
  // The field after "w " is 2000 digits, and only the first 1023 come back.
  EXPECT_EQ(getfield(("w " + rest).c_str()), rest.substr(0, 1023));
}

TEST(LibTrim, SpacesOnly) {
  struct Case {
    const char* in;
    const char* l;
    const char* r;
    const char* both;
  } cases[] = {
      {"   ", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"a\t", "a\t", "a\t", "a\t"},
      {" \ta \r ", "\ta \r ", " \ta \r", "\ta \r"},
      {"", "", "", ""},
  };
  // Only spaces are trimmed; tabs and carriage returns at either end stay.
  for (const auto& c : cases) {
    std::string a = c.in, b = c.in, d = c.in;
    EXPECT_STREQ(ltrim(a.data()), c.l) << '[' << c.in << ']';
    EXPECT_STREQ(rtrim(b.data()), c.r) << '[' << c.in << ']';
    char* t = _trim(d.data());
    EXPECT_STREQ(t, c.both) << '[' << c.in << ']';
    EXPECT_TRUE(t >= d.data() && t <= d.data() + d.size());  // a pointer into the text
  }
}

TEST(LibXtrans, ReplacesEveryOccurrenceInPlace) {
  char a[] = "a~b~~c";
  // xtrans changes the text in place and returns its argument.
  EXPECT_EQ(xtrans(a, '~', ' '), a);
  EXPECT_STREQ(a, "a b  c");
  char b[] = "x y";
  EXPECT_STREQ(xtrans(b, ' ', '^'), "x^y");
  char c[] = "abc";
  // Searching for '\0' changes nothing, because the scan stops at the terminator.
  EXPECT_STREQ(xtrans(c, '\0', 'z'), "abc");
}

TEST(LibNextspace, WalksSpaceSeparatedWordsAndNeverEnds) {
  char text[] = "a b  c";
  char* cur = text;
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) {
    char* w = nextspace(&cur);
    ASSERT_NE(w, nullptr);
    got.emplace_back(w);
  }
  // Two spaces in a row give an empty word. Past the end every call returns empty text and the
  // cursor stays on the terminator.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c", "", ""}));
  EXPECT_EQ(cur, text + std::strlen("a b  c"));
}

TEST(LibNexttrim, WalksSeparatedWordsTrimmed) {
  char text[] = " a , b,,c ";
  char* cur = text;
  std::vector<std::string> got;
  // Spaces around each item are trimmed, ",," gives an empty item, and after the end the result is
  // empty text.
  for (int i = 0; i < 5; ++i) got.emplace_back(nexttrim(&cur, ','));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c", ""}));
}

TEST(LibNumbers, Str2num) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12", 12},      {"  -3.5", -3.5}, {"+1 000.25", 1000.25}, {"7x", 7},
      {"abc", 0},      {"1.2.3", 1.2},   {"", 0},                {".5", 0.5},
      {"- 4", -4},     {"0.125", 0.125},
  };
  // Leading blanks and blanks after the sign or between digits are skipped: "+1 000.25" gives
  // 1000.25 and "- 4" gives -4. Reading stops at the first other character: "1.2.3" gives 1.2 and
  // "7x" gives 7.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(str2num(c.text), c.value) << c.text;
}

TEST(LibNumbers, Num2strLimitsWidthAndDecimals) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {3.14159, 8, 2, "    3.14"},
      {1.5, 20, 1, "            1.5"},        // width cut to 15
      {7.0, -5, 0, "7"},                     // a negative width becomes 1
      {1.0, 0, 12, "1.0000000000"},          // decimals cut to 10
      {1234.5, 0, -2, "1200"},               // rounded to hundreds
      {1250.0, 6, -2, "  1300"},
      {-1250.0, 0, -2, "-1300"},
      {123456.0, 0, -12, "0"},               // -12 counts as -10
  };
  for (const auto& c : cases) {
    // Width is clamped to 1..15 and decimals to -10..10. A negative decimals value rounds to 10 to
    // that power, half away from zero: 1250 to hundreds gives 1300 and -1250 gives -1300.
    EXPECT_STREQ(num2str(c.value, c.width, c.decimals), c.text) << c.value << ' ' << c.width << ' ' << c.decimals;
  }
  // Every call returns the same static buffer, so each result must be used before the next call.
  EXPECT_EQ(num2str(1, 1, 1), num2str(2, 1, 1));  // one static buffer
  EXPECT_DOUBLE_EQ(roundnum(3.14159, 0, 2), 3.14);
  EXPECT_DOUBLE_EQ(roundnum(-1234.5, 10, -2), -1200);
  // Any double fits the buffer.
  EXPECT_EQ(std::strlen(num2str(1e308, 0, 10)), 309u + 11u);
}

TEST(LibLineLimit, IsClampedAndReturnsThePreviousLimit) {
  const int old = setlinelimit(1023);
  EXPECT_EQ(old, 4096);
  // 100000 is stored as 4096, which the next call returns.
  EXPECT_EQ(setlinelimit(100000), 1023);
  EXPECT_EQ(setlinelimit(0), 4096);  // clamped to the reader's buffer
  // The stored 0 had been raised to 1. Restoring 4096 here leaves the default for the other tests.
  EXPECT_EQ(setlinelimit(old), 1);
}

}  // namespace
