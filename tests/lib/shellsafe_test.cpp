// The check every composed command passes before it reaches the shell, and
// proof against the shell itself: what the check lets through runs as the
// words it shows and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib_helpers.h"
#include "shellsafe.h"

namespace {

struct Case {
  std::string text;
  bool plain;   // shellsafe::plain
  bool quoted;  // shellsafe::plain_or_quoted
};

const Case kCases[] = {
    // Ordinary rules pass both checks.
    {"/ips/iptables -A FORWARD -p tcp --sport 80 -m connmark ! --mark 4096/0xfffe -i eth1", true, true},
    {"/ips/tc class add dev eth0 parent 1: classid 1:10 htb rate 100kbit {x} a#b c~d", true, true},
    {"", true, true},
    {"tab\tseparated\rcarriage", true, true},
    // Live anywhere outside quotes.
    {"a;b", false, false},
    {"a|b", false, false},
    {"a&b", false, false},
    {"a>b", false, false},
    {"a<b", false, false},
    {"a$(b)", false, false},
    {"a`b`", false, false},
    {"a$b", false, false},
    {"a*", false, false},
    {"a?", false, false},
    {"a[b]", false, false},
    {"(a)", false, false},
    {"a\\b", false, false},
    {"a'b'", false, false},
    {"a\nb", false, false},
    // Only at the start of a word.
    {"a #b", false, false},
    {"a\t~root", false, false},
    {"#a", false, false},
    // Double-quoted items: literal inside, unless something stays live there.
    {"--string \"a;b|c&d <e> (f) *?[g] 'h' #i ~j\" --algo kmp", false, true},
    {"--string \"say\\\"hi\\\" back\\\\slash \\$HOME \\`x\\`\" -j X", false, true},
    {"--string \"a\\b\" -j X", false, true},    // a lone backslash is literal
    {"--string \"$HOME\"", false, false},
    {"--string \"`id`\"", false, false},
    {"--string \"\\\\$HOME\"", false, false},   // the backslash is escaped, $ is live
    {"--string \"x\" ; id", false, false},       // live again after the quote closes
    {"--string \"x\"#y", false, true},           // # inside a word is no comment
    {"--string \"cut at the limit", false, true},  // sh refuses an open quote whole
    {"--string \"cut after a backslash\\", false, true},
};

TEST(ShellSafe, Cases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(shellsafe::plain(c.text.data(), c.text.size()), c.plain) << c.text;
    EXPECT_EQ(shellsafe::plain_or_quoted(c.text.data(), c.text.size()), c.quoted) << c.text;
  }
}

TEST(ShellSafe, LengthBoundsTheCheck) {
  const char text[] = "abc;def";
  EXPECT_TRUE(shellsafe::plain(text, 3));
  EXPECT_FALSE(shellsafe::plain(text, 4));
  EXPECT_TRUE(shellsafe::plain_or_quoted(text, 3));
}

TEST(ShellSafe, OneWord) {
  for (const char* ok : {"", "eth0", "eth0.100", "br-lan", "ppp_0", "imq0", "eth+"})
    EXPECT_TRUE(shellsafe::one_word(ok)) << ok;
  for (const char* bad : {"eth0 -j ACCEPT", "eth0\t-j", "eth0\n", " eth0", "eth0;id", "$(id)",
                          "`id`", "eth0&", "eth0>x", "eth0\"", "~x", "#x"})
    EXPECT_FALSE(shellsafe::one_word(bad)) << bad;
}

// Whatever passes plain_or_quoted, sh runs as one command with the words the
// check assumed: a marker command placed in every hostile spot never runs.
TEST(ShellSafe, AcceptedTextsRunNothingElse) {
  libtest::TempDir t;
  const std::string mark = t.dir + "/ran";
  const std::string accepted[] = {
      "echo \"a;touch " + mark + ";b\" \"\\$(touch " + mark + ")\" \"\\`touch " + mark + "\\`\"",
      "echo \"x\\\\\" \"y>" + mark + "\" \"z\\\"; touch " + mark + "\"",
      "echo \"open quote; touch " + mark,
  };
  for (const std::string& text : accepted) {
    ASSERT_TRUE(shellsafe::plain_or_quoted(text.data(), text.size())) << text;
    std::system((text + " > /dev/null 2>&1").c_str());
  }
  EXPECT_FALSE(t.exists("ran"));
}

}  // namespace
