// Line readers and text utilities of the web build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lanshaper.h"
#include "lib_helpers.h"

namespace {

using Stream = libtest::MemStream;

TEST(LibWebGetsline, ReadsLinesOfAtMost2047Characters) {
  const std::string big = libtest::digits(3000);
  Stream s(big + "\nnext\n");
  // Copied into strings at once, because each call reuses the reader's buffer.
  const std::string first = getsline(s.f);
  const std::string second = getsline(s.f);
  // The web reader's pieces are 2047 characters: 3000 becomes 2047 and then 953.
  EXPECT_EQ(first.size(), 2047u);
  EXPECT_EQ(second.size(), 953u);
  EXPECT_EQ(first + second, big);
  EXPECT_STREQ(getsline(s.f), "next");
}

TEST(LibWebGetsline, ZeroVariantsClearTheirBufferSoTheEndGivesEmptyText) {
  Stream a("one\nlast\n");
  EXPECT_STREQ(getsline(a.f), "one");
  EXPECT_STREQ(getsline(a.f), "last");
  EXPECT_STREQ(getsline(a.f), "last");  // stale at the end

  Stream b("one\nlast\n");
  EXPECT_STREQ(getsline0(b.f), "one");
  EXPECT_STREQ(getsline0(b.f), "last");
  // getsline0 empties its buffer before each read, so reading past the end gives "" rather than
  // the last line.
  EXPECT_STREQ(getsline0(b.f), "");
}

TEST(LibWebGetline, ZeroVariantSkipsTheSameLinesAndEndsEmpty) {
  Stream a("\t\n# c\n  #c\nx A=1\n\n");
  EXPECT_STREQ(getline0(a.f), "x A=1");
  // The trailing blank line is skipped, the stream hits its end, and the cleared buffer gives "".
  EXPECT_STREQ(getline0(a.f), "");
  EXPECT_TRUE(std::feof(a.f));
  // The plain reader keeps the last copied line instead, and the two own
  // separate buffers.
  Stream b("x A=1\n\n");
  char* plain = getline(b.f);
  EXPECT_STREQ(plain, "x A=1");
  // The plain reader returns "" here because it copied the final blank line before ending, not
  // because it cleared anything.
  EXPECT_STREQ(getline(b.f), "");
  EXPECT_NE(plain, getline0(a.f));
}

TEST(LibWebTrim, CollapseAndOneWord) {
  struct Case {
    const char* in;
    const char* xtrimmed;  // _xtrim
    const char* word;      // xtrim
  } cases[] = {
      {"  a   b", "a b", "a___b"},
      {"a  ", "a ", "a"},
      {" a\tb  c ", "a\tb c ", "a_b__c"},
      {"\ta", "\ta", "_a"},
      {"   ", "", ""},
  };
  // _xtrim drops leading spaces and turns each run of spaces into one; a leading tab stays. xtrim
  // trims spaces at both ends, then turns each remaining space or tab into '_': "  a   b" gives
  // "a___b".
  for (const auto& c : cases) {
    std::string a = c.in, b = c.in;
    EXPECT_STREQ(_xtrim(a.data()), c.xtrimmed) << '[' << c.in << ']';
    EXPECT_STREQ(xtrim(b.data()), c.word) << '[' << c.in << ']';
  }
}

TEST(LibWebStrcpy, TrimsThenCopiesAtMostN) {
  struct Case {
    const char* src;
    int n;
    const char* dst;
  } cases[] = {
      {"  hello  ", 3, "hel"}, {"ab", 5, "ab"}, {" abc ", 3, "abc"}, {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    std::string src = c.src;
    char dst[8];
    // Filling with 'Z' shows which bytes the call wrote.
    std::memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(_strcpy(dst, src.data(), c.n), dst);
    EXPECT_STREQ(dst, c.dst) << c.src << ' ' << c.n;
    // n characters plus the terminator may be written, and nothing at index n + 1 or beyond.
    EXPECT_EQ(dst[c.n + 1], 'Z') << "wrote past n + 1 bytes";
  }
}

TEST(LibWebNextword, WalksFieldsIncludingEmptyOnesThenNull) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {"", {}},
      {"solo", {"solo"}},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    char* cur = text.data();
    std::vector<std::string> got;
    // An empty field between separators is returned, but a trailing separator adds no empty field
    // and empty text yields none. After the last field the result is null.
    while (char* w = nextword(&cur, ',')) {
      got.emplace_back(w);
      // Stops the loop if the null end never comes.
      ASSERT_LT(got.size(), 10u);
    }
    EXPECT_EQ(got, c.words) << c.text;
    EXPECT_EQ(nextword(&cur, ','), nullptr);
  }
}

TEST(LibWebNexttag, CutsTagsAndReturnsTheRestWhenTheCloseIsMissing) {
  char text[] = "x<b>1</b>y<b>2 and more";
  char* cur = text;
  EXPECT_STREQ(nexttag(&cur, "<b>", "</b>"), "1");
  EXPECT_STREQ(cur, "y<b>2 and more");
  // With no closing tag, the rest of the text is returned and the cursor moves to the terminator.
  EXPECT_STREQ(nexttag(&cur, "<b>", "</b>"), "2 and more");
  EXPECT_EQ(cur, text + std::strlen("x<b>1</b>y<b>2 and more"));
  EXPECT_EQ(nexttag(&cur, "<b>", "</b>"), nullptr);

  char none[] = "no tags";
  cur = none;
  // When no opening tag is found, the result is null and the cursor is left where it was.
  EXPECT_EQ(nexttag(&cur, "[", "]"), nullptr);
  EXPECT_EQ(cur, none);  // the cursor stays
}

TEST(LibWebRealCurrency, WholeCodesOnly) {
  EXPECT_STREQ(real_currency("eu"), "&#8364;");
  EXPECT_STREQ(real_currency("po"), "&pound;");
  const char* eur = "eur";
  // Text that is not a known code comes back as the same pointer, unchanged.
  EXPECT_EQ(real_currency(eur), eur);
  const char* empty = "";
  EXPECT_EQ(real_currency(empty), empty);
  EXPECT_EQ(real_currency("eu"), real_currency("po"));  // one own buffer
}

}  // namespace
