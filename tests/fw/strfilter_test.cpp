// strfilter end to end: string lists in a fixture tree, /ips/iptables a fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostile_devices.h"
#include "rig.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// With mask 0xfffe, marks 4096 (0x1000) and 4097 (0x1001) both equal 4096 after masking, so the
// negated match leaves out connections that carry either mark, 4097 being the mark the marking
// rules set.
const std::string kEx = " -m connmark ! --mark 4096/0xfffe";

// Appended FORWARD rule on replies from port 80 that arrive on dev and carry item; kmp unless the
// test passes another algorithm.
std::string inbound(const std::string& dev, const std::string& item, const std::string& algo = "kmp") {
  return "/ips/iptables -A FORWARD -p tcp --sport 80" + kEx + " -i " + dev +
         " -m string --string \"" + item + "\" --algo " + algo + " -j REJECT";
}
// Inserted mangle rule on traffic not from dev that marks the connection 4097; it writes the "-i !
// dev" order, which the wrapper reorders.
std::string marking(const std::string& dev, const std::string& item, const std::string& algo = "kmp") {
  return "/ips/iptables -I PREROUTING -t mangle" + kEx + " -i ! " + dev +
         " -m string --string \"" + item + "\" --algo " + algo + " -j CONNMARK --set-mark 4097";
}
// The outbound pass's first rule rejects requests to port 80 on connections marked 4097.
std::string block(const std::string& dev) {
  return "/ips/iptables -A FORWARD -p tcp --dport 80 -i ! " + dev +
         " -m connmark --mark 4097 -j REJECT";
}
std::string dry(const std::string& cmd) { return "dry run : " + cmd + "\n"; }
std::string executing(const std::string& cmd) { return "executing : " + cmd + "\n"; }

rig::Result strfilter(const rig::Tree& t, const Env& env = {}) {
  return rig::run(t, {.argv = {rig::bin("strfilter")}, .env = env});
}

// A tree with ANYDEV=eth1 and the two lists (nullptr: the list is missing).
void lists(rig::Tree& t, const char* in, const char* out, const std::string& config = "") {
  t.write("ips/setup/.config", "x ANYDEV=eth1\n" + config);
  if (in) t.write("ips/ads/sall.in", in);
  if (out) t.write("ips/ads/sall.out", out);
}

// How one line of a list splits into items. Each case runs as the inbound
// list (appended rules, file order) and as the outbound list (inserted
// marking rules after the block rule).
struct ItemCase {
  const char* name;
  std::string list;
  std::vector<std::string> items;
};

// Exactly one read's worth: each read of a line takes at most 1023 characters.
const std::string kLong = std::string(1023, 'a');

// Items under 4 characters make no rule. A "#" ends the line even inside quotes: "\"abcd#efgh\"
// more" keeps "\"abcd", an open quote giving abcd, while "\"ab#cd\"" leaves "ab", too short. A tag
// is only recognised at the start of an item, and tabs and carriage returns are item text.
const ItemCase kItemCases[] = {
    {"three_chars_make_no_rule_four_do", "abc abcd\n", {"abcd"}},
    {"tagged_item_keeps_its_spaces", "<string>a b c d</string>\n", {"a b c d"}},
    {"tag_without_close_takes_the_rest", "<string>  open tag runs on\n", {"  open tag runs on"}},
    {"quote_without_close_takes_the_rest", "\"open quote runs on\n", {"open quote runs on"}},
    {"two_spaces_give_an_empty_word", "alpha  beta\n", {"alpha", "beta"}},
    {"tab_is_item_text", "alpha\tbeta\n", {"alpha\tbeta"}},
    {"carriage_return_is_item_text", "word\r\n", {"word\r"}},
    {"line_is_trimmed_of_spaces", "   padded   \n", {"padded"}},
    {"forms_mix_on_a_line", "mixed <string>t a g</string>\"q u o\"  ending\n", {"mixed", "t a g", "q u o", "ending"}},
    {"one_space_after_a_close_is_skipped", "\"two words\" next\n", {"two words", "next"}},
    {"tag_counts_only_at_item_start", "word<string>x y</string>\n", {"word<string>x", "y</string>"}},
    {"hash_cuts_inside_a_quote", "\"abcd#efgh\" more\n\"ab#cd\" more\n", {"abcd"}},
    {"comments_and_blank_lines", "# note\n\n    \n#abcd efgh\n", {}},
    {"empty_items_make_no_rule", "\"\" <string></string>\n", {}},
    {"unterminated_last_line_is_not_read", "first\nlast", {"first"}},
    {"several_lines_in_file_order", "one1\ntwo2 three3\n", {"one1", "two2", "three3"}},
    // 1023 characters per read: the rest of a longer line is a line of its own.
    {"long_line_comes_in_pieces", kLong + "bbbbbbb\n", {kLong, "bbbbbbb"}},
    {"line_of_exactly_the_limit", kLong + "\nnext\n", {kLong, "next"}},
};

class Items : public testing::TestWithParam<ItemCase> {};

// Every command is cut to its first 255 characters before it is echoed.
std::string cut(const std::string& cmd) { return cmd.substr(0, 255); }

// The other list is an empty file, so its pass adds only its separator, and the block rule is
// echoed even when the outbound list is empty.
TEST_P(Items, SplitIntoRulesOfBothPasses) {
  const ItemCase& c = GetParam();
  {
    rig::Tree t;
    lists(t, c.list.c_str(), "");
    std::string want;
    for (const auto& item : c.items) want += dry(cut(inbound("eth1", item)));
    want += "\n\n" + dry(block("eth1")) + "\n\n";
    auto r = strfilter(t);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  {
    rig::Tree t;
    lists(t, "", c.list.c_str());
    std::string want = "\n\n" + dry(block("eth1"));
    for (const auto& item : c.items) want += dry(cut(marking("eth1", item)));
    want += "\n\n";
    auto r = strfilter(t);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ListFormat, Items, testing::ValuesIn(kItemCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Strfilter, RouterRulesExactly) {
  rig::Tree t;
  lists(t, "<string>bad stuff</string>\n", "tracker\n");
  auto r = strfilter(t);
  EXPECT_EQ(r.out,
            "dry run : /ips/iptables -A FORWARD -p tcp --sport 80 -m connmark ! --mark 4096/0xfffe"
            " -i eth1 -m string --string \"bad stuff\" --algo kmp -j REJECT\n"
            "\n\n"
            "dry run : /ips/iptables -A FORWARD -p tcp --dport 80 -i ! eth1 -m connmark --mark 4097"
            " -j REJECT\n"
            "dry run : /ips/iptables -I PREROUTING -t mangle -m connmark ! --mark 4096/0xfffe -i ! eth1"
            " -m string --string \"tracker\" --algo kmp -j CONNMARK --set-mark 4097\n"
            "\n\n");
  EXPECT_EQ(r.status, 0);
  // Without DOIT every rule is only echoed as a dry run and nothing is started.
  EXPECT_TRUE(t.calls("iptables").empty());
}

TEST(Strfilter, BridgeRulesExactly) {
  rig::Tree t;
  lists(t, "<string>bad stuff</string>\n", "tracker\n", "x QOS_BRIDGE=1\nx STR_ALG=1\n");
  auto r = strfilter(t);
  // In bridge mode the inbound and marking rules use physdev and DROP replaces REJECT, while the
  // block rule keeps "-i ! dev".
  EXPECT_EQ(r.out,
            "dry run : /ips/iptables -A FORWARD -p tcp --sport 80 -m connmark ! --mark 4096/0xfffe"
            " -m physdev --physdev-in eth1 -m string --string \"bad stuff\" --algo bm -j DROP\n"
            "\n\n"
            "dry run : /ips/iptables -A FORWARD -p tcp --dport 80 -i ! eth1 -m connmark --mark 4097"
            " -j DROP\n"
            "dry run : /ips/iptables -I PREROUTING -t mangle -m connmark ! --mark 4096/0xfffe"
            " -m physdev --physdev-in ! eth1 -m string --string \"tracker\" --algo bm"
            " -j CONNMARK --set-mark 4097\n"
            "\n\n");
}

// Settings: file values win over inherited ones; integers read as atoi does.
struct SettingCase {
  const char* name;
  std::string config;  // lines after ANYDEV=eth1
  Env env;
  std::string want;    // the outbound block rule's echo line
};

// STR_ALG is read as an integer: any non-zero value (1 or 2) selects bm, and "yes" reads as 0,
// giving kmp. A value in the settings file beats the caller's.
const SettingCase kSettingCases[] = {
    {"algo_bm_when_str_alg_is_1", "x STR_ALG=1\n", {}, "--algo bm"},
    {"algo_kmp_when_str_alg_is_0", "x STR_ALG=0\n", {}, "--algo kmp"},
    {"algo_kmp_when_str_alg_is_not_a_number", "x STR_ALG=yes\n", {}, "--algo kmp"},
    {"algo_bm_from_the_callers_environment", "", {{"STR_ALG", "2"}}, "--algo bm"},
    {"file_wins_over_the_environment", "x STR_ALG=0\n", {{"STR_ALG", "1"}}, "--algo kmp"},
    {"bridge_from_the_environment", "", {{"QOS_BRIDGE", "1"}}, "--physdev-in eth1"},
    {"bridge_zero_is_the_router", "x QOS_BRIDGE=0\n", {}, " -i eth1 "},
    {"device_from_the_file_not_the_caller", "", {{"ANYDEV", "eth9"}}, " -i eth1 "},
};

class Settings : public testing::TestWithParam<SettingCase> {};

TEST_P(Settings, SteerTheRules) {
  const SettingCase& c = GetParam();
  rig::Tree t;
  lists(t, "item\n", "", c.config);
  auto r = strfilter(t, c.env);
  auto lines = rig::split_lines(r.out);
  ASSERT_FALSE(lines.empty());
  // lines[0] is the echo of the inbound rule for "item"; the outbound list is empty.
  EXPECT_NE(lines[0].find(c.want), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Strfilter, Settings, testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Strfilter, UnsetDeviceLeavesAnEmptyOperand) {
  rig::Tree t;
  t.write("ips/ads/sall.in", "item\n");
  t.write("ips/ads/sall.out", "mark\n");
  auto r = strfilter(t);
  EXPECT_EQ(r.out, dry(inbound("", "item")) + "\n\n" + dry(block("")) + dry(marking("", "mark")) + "\n\n");
  // With ANYDEV unset the "-i" operand is empty, leaving a doubled space in the command text.
  EXPECT_NE(r.out.find(" -i  -m string"), std::string::npos);
}

TEST(Strfilter, MissingListsEndTheirPassOnly) {
  {
    rig::Tree t;
    lists(t, nullptr, "mark\n");
    auto r = strfilter(t);
    // The error line replaces the inbound pass's separator and the run goes on to the outbound
    // pass with status 0.
    EXPECT_EQ(r.out, "error opening /ips/ads/sall.in\n" + dry(block("eth1")) + dry(marking("eth1", "mark")) + "\n\n");
    EXPECT_EQ(r.status, 0);
  }
  {
    rig::Tree t;
    lists(t, "item\n", nullptr, "x DOIT=1\n");
    auto r = strfilter(t);
    // A missing outbound list ends the run before the block rule, with status 1, after the one
    // inbound rule has run.
    EXPECT_EQ(r.out, executing(inbound("eth1", "item")) + "\n\nerror opening /ips/ads/sall.out\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.calls("iptables").size(), 1u);
  }
}

// A list that opens but cannot be read (here a directory) ends its pass like
// the end of the file instead of looping.
TEST(Strfilter, UnreadableListEndsLikeEndOfFile) {
  rig::Tree t;
  lists(t, nullptr, "");
  // The inbound list is a directory, which opens but cannot be read.
  std::filesystem::create_directories(t.path("ips/ads/sall.in"));
  auto r = strfilter(t);
  EXPECT_EQ(r.out, "\n\n" + dry(block("eth1")) + "\n\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Strfilter, DoitRunsEveryRuleInOrder) {
  rig::Tree t;
  lists(t, "<string>a b c d</string> second\n", "one1 two2\n");
  auto r = strfilter(t, {{"DOIT", "1"}});
  EXPECT_EQ(r.out, executing(inbound("eth1", "a b c d")) + executing(inbound("eth1", "second")) + "\n\n" +
                       executing(block("eth1")) + executing(marking("eth1", "one1")) +
                       executing(marking("eth1", "two2")) + "\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  auto calls = t.calls("iptables");
  ASSERT_EQ(calls.size(), 5u);
  // The quotes keep "a b c d" as a single argument; the call has 21 words.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-A", "FORWARD", "-p", "tcp", "--sport", "80", "-m", "connmark",
                                                "!", "--mark", "4096/0xfffe", "-i", "eth1", "-m", "string",
                                                "--string", "a b c d", "--algo", "kmp", "-j", "REJECT"}));
  auto lines = t.lines("iptables");
  EXPECT_EQ(lines[2], "-A FORWARD -p tcp --dport 80 -i ! eth1 -m connmark --mark 4097 -j REJECT");
  EXPECT_NE(lines[3].find("--string one1"), std::string::npos);
  EXPECT_NE(lines[4].find("--string two2"), std::string::npos);
}

TEST(Strfilter, DoitFromTheFileOverridesTheCaller) {
  rig::Tree t;
  lists(t, "item\n", "", "x DOIT=1\n");
  auto r = strfilter(t, {{"DOIT", "0"}});
  EXPECT_EQ(r.out.substr(0, 12), "executing : ");
  // Unlike portfwd, DOIT=1 in the file beats the caller's DOIT=0; two calls are made, for the item
  // and for the block rule.
  EXPECT_EQ(t.calls("iptables").size(), 2u);
}

TEST(Strfilter, DryRunWhenDoitIsZeroOrAbsent) {
  // DOIT is read as an integer, so "no" counts as 0, the same as an absent value.
  for (const Env& env : {Env{}, Env{{"DOIT", "0"}}, Env{{"DOIT", "no"}}}) {
    rig::Tree t;
    lists(t, "item\n", "mark\n");
    auto r = strfilter(t, env);
    EXPECT_EQ(r.out, dry(inbound("eth1", "item")) + "\n\n" + dry(block("eth1")) + dry(marking("eth1", "mark")) + "\n\n");
    EXPECT_TRUE(t.calls("iptables").empty());
  }
}

TEST(Strfilter, FailingRulesAreReportedAndTheRunGoesOn) {
  rig::Tree t;
  // Four inbound items, the block rule and one marking rule make six calls.
  lists(t, "alpha beta gamma /dev/null\n", "mark\n", "x DOIT=1\n");
  t.fail_when("iptables", "beta", 2);
  t.fail_when("iptables", "null", 3);
  // Every non-zero exit status is reported except for the /dev/null item, and none of them changes
  // the run's status of 0.
  t.fail_when("iptables", "--dport", 1);
  auto r = strfilter(t);
  // A command that mentions /dev/null fails silently.
  EXPECT_EQ(r.err, "error executing : " + inbound("eth1", "beta") + "\n" +
                       "error executing : " + block("eth1") + "\n");
  EXPECT_EQ(t.calls("iptables").size(), 6u);
  EXPECT_EQ(r.status, 0);
}

// Items reach iptables as the literal text, whatever the shell would make of
// ", \, $ and the backquote; ordinary items keep the plain rule text.
TEST(Strfilter, ShellCharactersReachIptablesLiterally) {
  const std::vector<std::string> items = {"say\"hi\"", "back\\slash", "$HOME", "`touch /ips/pwned`",
                                          "$(touch /ips/pwned)", "tail\\", "'single'", "a;b|c&d"};
  std::string list;
  for (const auto& item : items) list += "<string>" + item + "</string>\n";
  rig::Tree t;
  lists(t, list.c_str(), "", "x DOIT=1\n");
  auto r = strfilter(t);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(t.exists("ips/pwned"));
  auto calls = t.calls("iptables");
  // One call per item plus the block rule; in each the --string operand is word 16 of 21.
  ASSERT_EQ(calls.size(), items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(calls[i].size(), 21u) << i;
    EXPECT_EQ(calls[i][16], items[i]);
  }
  // The echoed text escapes a double quote and a dollar sign with a backslash and leaves single
  // quotes as they are.
  EXPECT_NE(r.out.find("--string \"say\\\"hi\\\"\" --algo"), std::string::npos);
  EXPECT_NE(r.out.find("--string \"\\$(touch /ips/pwned)\" --algo"), std::string::npos);
  EXPECT_NE(r.out.find("--string \"'single'\" --algo"), std::string::npos);
}

// A command longer than 255 characters is cut there, echoed and run as cut.
TEST(Strfilter, LongCommandsAreCutAt255) {
  std::string item(300, 'x');
  rig::Tree t;
  lists(t, (item + "\n").c_str(), "", "x DOIT=1\n");
  auto r = strfilter(t);
  std::string want = inbound("eth1", item).substr(0, 255);
  auto lines = rig::split_lines(r.out);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "executing : " + want);
  // The cut leaves the quote open, so the shell refuses the command.
  EXPECT_NE(r.err.find("error executing : " + want + "\n"), std::string::npos) << r.err;
  // The one call is the block rule; the cut inbound rule never reaches the fake.
  EXPECT_EQ(t.calls("iptables").size(), 1u);
}

// ANYDEV fills one word of every rule. A value that is anything else is
// refused rule by rule, named on standard error with the whole command, and
// nothing of it runs; the echo lines and the passes go on as usual.
TEST(Strfilter, DeviceThatIsNotOnePlainWordRefusesEveryRule) {
  for (const char* dev : fwtest::kHostileDevices) {
    rig::Tree t;
    lists(t, "item\n", "mark\n", std::string("x ANYDEV=") + dev + "\nx DOIT=1\n");
    auto r = strfilter(t);
    std::string want_err;
    size_t rules = 0;
    for (const auto& line : rig::split_lines(r.out)) {
      if (line.rfind("executing : ", 0) != 0) continue;
      // substr(12) drops the 12-character "executing : " prefix; each refusal repeats the echoed
      // command.
      want_err += "refused, ANYDEV is not a plain word : " + line.substr(12) + "\n";
      ++rules;
    }
    // Three rules, one per item plus the block rule, all of which contain ANYDEV; that is why none
    // of them runs.
    EXPECT_EQ(rules, 3u) << dev;
    EXPECT_EQ(r.err, want_err) << dev;
    EXPECT_FALSE(t.exists(fwtest::kCanary)) << dev;
    EXPECT_TRUE(t.calls("iptables").empty()) << dev;
    EXPECT_EQ(r.status, 0);
  }
}

// A list that is not a regular file reads as an empty list at once: a FIFO
// without a writer would otherwise hold the run for good.
TEST(Strfilter, ListThatIsAFifoReadsAsEmpty) {
  rig::Tree t;
  lists(t, nullptr, nullptr);
  std::filesystem::create_directories(t.path("ips/ads"));
  ASSERT_EQ(mkfifo(t.path("ips/ads/sall.in").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(t.path("ips/ads/sall.out").c_str(), 0644), 0);
  // Both lists are FIFOs with no writer; timeout ends a hang after 20 seconds, so the expected
  // output and status 0 show both were read as empty at once.
  auto r = rig::run(t, {.argv = {"/usr/bin/timeout", "20", rig::bin("strfilter")}});
  EXPECT_EQ(r.out, "\n\n" + dry(block("eth1")) + "\n\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
