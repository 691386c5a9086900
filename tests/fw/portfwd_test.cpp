// portfwd end to end: a forwarding table in a fixture tree, /ips/iptables a fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostile_devices.h"
#include "rig.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// _R_ALL and _R_NONE give the listing's words for an entry without an address ("All") and for an
// empty field ("none").
const std::string kConfig = "x ANYDEV=eth1\nx ANYIP=10.0.0.1\nx _R_ALL=All\nx _R_NONE=none\n";

rig::Result portfwd(const rig::Tree& t, const Env& env) {
  return rig::run(t, {.argv = {rig::bin("portfwd")}, .env = env});
}

// The exact commands of a DOIT run whose fake iptables refuses every rule:
// each one comes back as an "error executing" line.
std::vector<std::string> refused(const rig::Result& r) {
  // Every line of standard error must be a refusal; any other line fails the test but is still
  // collected.
  std::vector<std::string> cmds;
  const std::string head = "error executing : /ips/iptables -I ";
  for (const auto& line : rig::split_lines(r.err)) {
    EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
    cmds.push_back(line.substr(head.size()));
  }
  return cmds;
}

struct TableCase {
  const char* name;
  std::string table;
  std::vector<std::string> rules;  // after "/ips/iptables -I "
  std::string rows;                // listing mode
};

// match holds "before|after": the part before '|' goes ahead of -p and the part after goes behind
// the protocol. by_dev("eth1") with tcp and 80 gives "PREROUTING -t nat -i eth1 -p tcp
// --destination-port 80 ...", where the doubled space comes from the empty after-part.
std::string dnat(const std::string& match, const std::string& proto, const std::string& port,
                 const std::string& to) {
  return "PREROUTING -t nat " + match.substr(0, match.find('|')) + " -p " + proto + " " +
         match.substr(match.find('|') + 1) + " --destination-port " + port +
         " -j DNAT --to-destination " + to;
}
// The two match forms: by input device, or by destination address.
std::string by_dev(const std::string& dev) { return "-i " + dev + "|"; }
std::string by_addr(const std::string& addr) { return "|-d " + addr; }

// Columns: protocol, address, external port, target host, target port.
std::string row(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                const std::string& e) {
  return "<tr><td align=center>" + a + "</td><td align=right>" + b + "</td><td>" + c +
         "</td><td align=right>" + d + "</td><td>" + e + "</td></tr>";
}

const std::string kSpaces(1010, ' ');

// Rules are inserted with -I. A blank address still counts as given and becomes "-d  "; empty
// fields make a rule with an empty port that is listed as "none". A carriage return before the
// newline stays in the last field; lower-case or unknown protocols and lines without '-' or '='
// make nothing.
const TableCase kTableCases[] = {
    {"no_address_matches_the_device", "T-80=192.168.1.10-81\n",
     {"PREROUTING -t nat -i eth1 -p tcp  --destination-port 80 -j DNAT --to-destination 192.168.1.10:81"},
     row("tcp", "All", "80", "192.168.1.10", "81")},
    {"at_sign_is_the_external_address", "U@-53=192.168.1.2-53\n",
     {"PREROUTING -t nat  -p udp -d 10.0.0.1 --destination-port 53 -j DNAT --to-destination 192.168.1.2:53"},
     row("udp", "10.0.0.1", "53", "192.168.1.2", "53")},
    {"text_after_the_at_sign_is_ignored", "T@other-22=10.1.1.1-22\n",
     {dnat(by_addr("10.0.0.1"), "tcp", "22", "10.1.1.1:22")}, row("tcp", "10.0.0.1", "22", "10.1.1.1", "22")},
    {"given_address", "T192.168.0.1-8080=10.1.1.1-80\n",
     {dnat(by_addr("192.168.0.1"), "tcp", "8080", "10.1.1.1:80")},
     row("tcp", "192.168.0.1", "8080", "10.1.1.1", "80")},
    {"target_port_range_stays_whole", "T-100=10.1.1.1-100-110\n",
     {dnat(by_dev("eth1"), "tcp", "100", "10.1.1.1:100-110")}, row("tcp", "All", "100", "10.1.1.1", "100-110")},
    {"line_trimmed_of_spaces", "   T-80=1.2.3.4-81   \n", {dnat(by_dev("eth1"), "tcp", "80", "1.2.3.4:81")},
     row("tcp", "All", "80", "1.2.3.4", "81")},
    {"blank_address_counts_as_given", "T -80=1.2.3.4-81\n", {dnat(by_addr(" "), "tcp", "80", "1.2.3.4:81")},
     row("tcp", " ", "80", "1.2.3.4", "81")},
    {"empty_fields_still_make_a_rule", "T-=-\n", {dnat(by_dev("eth1"), "tcp", "", ":")},
     row("tcp", "All", "none", "none", "none")},
    {"carriage_return_ends_the_last_field", "U-53=1.2.3.4-53\r\n", {dnat(by_dev("eth1"), "udp", "53", "1.2.3.4:53\r")},
     row("udp", "All", "53", "1.2.3.4", "53\r")},
    {"lines_in_file_order", "T-1=1.1.1.1-1\nU-2=2.2.2.2-2\n",
     {dnat(by_dev("eth1"), "tcp", "1", "1.1.1.1:1"), dnat(by_dev("eth1"), "udp", "2", "2.2.2.2:2")},
     row("tcp", "All", "1", "1.1.1.1", "1") + row("udp", "All", "2", "2.2.2.2", "2")},
    {"malformed_lines_are_skipped",
     "t-80=1.2.3.4-81\nu-53=1.2.3.4-53\nX-80=1.2.3.4-81\nT-\nT-8\n#T-80=1.2.3.4-81\n\n"
     "T80=1.2.3.4-81\nT-80:1.2.3.4-81\nT-80=1.2.3.4\nU-9=9.9.9.9-9\n",
     {dnat(by_dev("eth1"), "udp", "9", "9.9.9.9:9")}, row("udp", "All", "9", "9.9.9.9", "9")},
    {"unterminated_last_line_is_not_read", "T-1=1.1.1.1-1\nT-2=2.2.2.2-2",
     {dnat(by_dev("eth1"), "tcp", "1", "1.1.1.1:1")}, row("tcp", "All", "1", "1.1.1.1", "1")},
    // 1023 characters per read: the rest of a longer line is a line of its own.
    {"long_line_comes_in_pieces", "T-80=1.2.3.4-81" + kSpaces + "U-53=5.6.7.8-53\n",
     {dnat(by_dev("eth1"), "tcp", "80", "1.2.3.4:81"), dnat(by_dev("eth1"), "udp", "53", "5.6.7.8:53")},
     row("tcp", "All", "80", "1.2.3.4", "81") + row("udp", "All", "53", "5.6.7.8", "53")},
};

class Table : public testing::TestWithParam<TableCase> {};

TEST_P(Table, RulesAndRows) {
  const TableCase& c = GetParam();
  {
    rig::Tree t;
    t.write("ips/setup/.config", kConfig);
    t.write("ips/box/dnat", c.table);
    // The fake refuses every rule with status 1, so each command shows up in full through
    // refused().
    t.fake("iptables", 1);
    auto r = portfwd(t, {{"DOIT", "1"}});
    EXPECT_EQ(refused(r), c.rules);
    EXPECT_EQ(t.calls("iptables").size(), c.rules.size());
    // In a DOIT run standard output holds only the two newlines.
    EXPECT_EQ(r.out, "\n\n");
    EXPECT_EQ(r.status, 0);
  }
  {
    rig::Tree t;
    t.write("ips/setup/.config", kConfig);
    t.write("ips/box/dnat", c.table);
    // ISHTML selects listing mode even when DOIT is also set: rows are printed and iptables is
    // never started.
    auto r = portfwd(t, {{"ISHTML", "1"}, {"DOIT", "1"}});
    EXPECT_EQ(r.out, c.rows + "\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(t.calls("iptables").empty());
    EXPECT_EQ(r.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Portfwd, Table, testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Portfwd, RulesReachIptablesAsArguments) {
  rig::Tree t;
  t.write("ips/setup/.config", kConfig);
  t.write("ips/box/dnat", "T-80=192.168.1.10-81\nU@-53=192.168.1.2-53\n");
  auto r = portfwd(t, {{"DOIT", "1"}});
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_EQ(r.err, "");
  // The recorded lines have single spaces where the echoed command had doubled ones, because the
  // shell splits the command into words and an empty match part adds no argument.
  EXPECT_EQ(t.lines("iptables"),
            (std::vector<std::string>{
                "-I PREROUTING -t nat -i eth1 -p tcp --destination-port 80 -j DNAT --to-destination 192.168.1.10:81",
                "-I PREROUTING -t nat -p udp -d 10.0.0.1 --destination-port 53 -j DNAT --to-destination 192.168.1.2:53"}));
}

// The run flags come from the caller only.
TEST(Portfwd, FlagsFromTheCallerOnly) {
  struct Case {
    std::string config;
    Env env;
    bool runs;
  };
  // DOIT and ISHTML in the settings file are ignored; only the caller's DOIT=1 runs rules, and
  // ISHTML=0 does not select listing mode.
  const Case cases[] = {
      {"", {}, false},
      {"", {{"DOIT", "0"}}, false},
      {"x DOIT=1\nx ISHTML=1\n", {}, false},
      {"x DOIT=0\n", {{"DOIT", "1"}}, true},
      {"", {{"DOIT", "1"}, {"ISHTML", "0"}}, true},
  };
  for (const auto& c : cases) {
    rig::Tree t;
    t.write("ips/setup/.config", kConfig + c.config);
    t.write("ips/box/dnat", "T-80=192.168.1.10-81\n");
    auto r = portfwd(t, c.env);
    // Standard output is the same two newlines whether the rules run or not.
    EXPECT_EQ(r.out, "\n\n") << c.config;
    EXPECT_EQ(t.calls("iptables").size(), c.runs ? 1u : 0u) << c.config;
  }
}

TEST(Portfwd, UndefinedLabelsShowTheirKeys) {
  rig::Tree t;
  // Without a settings file no labels are defined, so the empty port and the empty target port
  // print the key _R_NONE and the missing address prints _R_ALL.
  t.write("ips/box/dnat", "T-=1.2.3.4-\n");
  auto r = portfwd(t, {{"ISHTML", "1"}});
  EXPECT_EQ(r.out, row("tcp", "_R_ALL", "_R_NONE", "1.2.3.4", "_R_NONE") + "\n\n");
}

TEST(Portfwd, MissingTableIsAnError) {
  for (const Env& env : {Env{{"DOIT", "1"}}, Env{{"ISHTML", "1"}}}) {
    rig::Tree t;
    auto r = portfwd(t, env);
    // The message goes to standard output with status 1, in both modes, and nothing runs.
    EXPECT_EQ(r.out, "error opening /ips/box/dnat\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.calls("iptables").empty());
  }
}

TEST(Portfwd, UnreadableTableEndsLikeEndOfFile) {
  rig::Tree t;
  // A directory opens but cannot be read; the run ends as at end of file instead of looping.
  std::filesystem::create_directories(t.path("ips/box/dnat"));
  auto r = portfwd(t, {{"DOIT", "1"}});
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_EQ(r.status, 0);
}

// Where the external address comes from, and that it is handed on in ANYIP.
TEST(Portfwd, ExternalAddress) {
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> ip1;
    std::string rule;   // the rule of the entry "T@-80=1.2.3.4-81"
    std::string anyip;  // ANYIP as the started command sees it
  };
  const Case cases[] = {
      {"setting_wins", {{"ANYIP", "10.0.0.1"}}, "9.9.9.9\n", dnat(by_addr("10.0.0.1"), "tcp", "80", "1.2.3.4:81"),
       "10.0.0.1"},
      {"file_when_unset", {}, "9.9.9.9\n", dnat(by_addr("9.9.9.9"), "tcp", "80", "1.2.3.4:81"), "9.9.9.9"},
      {"file_when_blank_first", {{"ANYIP", " 10.0.0.1"}}, "9.9.9.9", dnat(by_addr("9.9.9.9"), "tcp", "80", "1.2.3.4:81"),
       "9.9.9.9"},
      {"one_trailing_blank_cut", {}, "9.9.9.9 \n", dnat(by_addr("9.9.9.9 "), "tcp", "80", "1.2.3.4:81"), "9.9.9.9 "},
      {"device_when_none_found", {}, std::nullopt, dnat(by_dev("eth1"), "tcp", "80", "1.2.3.4:81"), ""},
  };
  for (const auto& c : cases) {
    rig::Tree t;
    t.write("ips/setup/.config", "x ANYDEV=eth1\n");
    t.write("ips/box/dnat", "T@-80=1.2.3.4-81\n");
    if (c.ip1) t.write("ip2/IP1", *c.ip1);
    // The fake records the ANYIP it inherits and refuses the rule, so the rule also comes back
    // through refused().
    t.script("ips/iptables", "printf '%s\\n' \"$ANYIP\" >> /ips/anyip\nexit 1\n");
    Env env = c.env;
    env.push_back({"DOIT", "1"});
    auto r = portfwd(t, env);
    EXPECT_EQ(refused(r), std::vector<std::string>{c.rule}) << c.name;
    EXPECT_EQ(t.read("ips/anyip"), c.anyip + "\n") << c.name;
  }
  rig::Tree t;
  t.write("ips/box/dnat", "T@-80=1.2.3.4-81\n");
  auto r = portfwd(t, {{"ISHTML", "1"}});
  // With no address found, an "@" entry is listed under the address key, like an entry without an
  // address.
  EXPECT_EQ(r.out, row("tcp", "_R_ALL", "80", "1.2.3.4", "81") + "\n\n");
}

// Fields reach the shell unquoted: an entry holding anything the shell would
// interpret is skipped, named on standard error, and never run or listed.
TEST(Portfwd, EntriesWithShellCharactersAreSkipped) {
  // Each entry holds one of ; $ ` | > & < " ' or a carriage return inside a field. A carriage
  // return that ends the line is kept instead, as the table case shows.
  const std::vector<std::string> bad = {
      "T-80=1.2.3.4-81;touch /ips/pwned",
      "T-80$(touch /ips/pwned)=1.2.3.4-81",
      "T`touch /ips/pwned`-80=1.2.3.4-81",
      "T-80=1.2.3.4|touch /ips/pwned-81",
      "T-80=1.2.3.4-81>/ips/pwned",
      "T-80=1.2.3.4-81&",
      "U-53=1.2.3.4-5\r3",
      "T-80=<b>x</b>-81",
      "T-80=1.2.3.4-81\"'",
  };
  std::string table = "#" + std::string(1500, 'c') + "\n";  // one line, two reads
  // A good entry after each bad one shows the run goes on after a skip.
  for (const auto& line : bad) table += line + "\nT-7=7.7.7.7-7\n";
  for (const Env& env : {Env{{"DOIT", "1"}}, Env{{"ISHTML", "1"}}}) {
    rig::Tree t;
    t.write("ips/setup/.config", kConfig);
    t.write("ips/box/dnat", table);
    auto r = portfwd(t, env);
    std::string want;
    for (size_t i = 0; i < bad.size(); ++i)
      want += "portfwd: /ips/box/dnat line " + std::to_string(2 + 2 * i) +
              " skipped: it holds characters the shell would interpret\n";
    EXPECT_EQ(r.err, want);
    EXPECT_FALSE(t.exists("ips/pwned"));
    EXPECT_EQ(r.status, 0);
    if (env[0].first == "DOIT") {
      EXPECT_EQ(t.lines("iptables"),
                std::vector<std::string>(bad.size(), "-I PREROUTING -t nat -i eth1 -p tcp --destination-port 7 -j DNAT "
                                                     "--to-destination 7.7.7.7:7"));
    } else {
      std::string rows;
      for (size_t i = 0; i < bad.size(); ++i) rows += row("tcp", "All", "7", "7.7.7.7", "7");
      EXPECT_EQ(r.out, rows + "\n\n");
    }
  }
  // The external address is checked like the field it replaces.
  rig::Tree t;
  t.write("ips/box/dnat", "T@-80=1.2.3.4-81\n");
  t.write("ip2/IP1", "1.2.3.4;touch /ips/pwned\n");
  auto r = portfwd(t, {{"DOIT", "1"}});
  EXPECT_EQ(r.err, "portfwd: /ips/box/dnat line 1 skipped: it holds characters the shell would interpret\n");
  EXPECT_TRUE(t.calls("iptables").empty());
  EXPECT_FALSE(t.exists("ips/pwned"));
}

TEST(Portfwd, LongCommandsAreCutAt255) {
  rig::Tree t;
  t.write("ips/setup/.config", kConfig);
  const std::string target(300, 'h');
  t.write("ips/box/dnat", "T-80=" + target + "-81\n");
  t.fake("iptables", 1);
  auto r = portfwd(t, {{"DOIT", "1"}});
  // The full command is well over 255 characters; only its first 255 are run, echoed and reported.
  const std::string full = "/ips/iptables -I " + dnat(by_dev("eth1"), "tcp", "80", target + ":81");
  EXPECT_EQ(r.err, "error executing : " + full.substr(0, 255) + "\n");
  auto calls = t.calls("iptables");
  ASSERT_EQ(calls.size(), 1u);
  // The fake's last argument is whatever of the long target word lies between its last space and
  // the cut at 255.
  EXPECT_EQ(calls[0].back(), full.substr(full.rfind(' ') + 1, 255 - full.rfind(' ') - 1));
}

// ANYDEV fills one word of a rule without an address: any other value refuses
// that rule (named on standard error), runs nothing of it, and the entries
// with an address still go in.
TEST(Portfwd, DeviceThatIsNotOnePlainWordRefusesItsRules) {
  // head and tail are fixed; whatever lies between them is the ANYDEV value as it stands.
  const std::string head = "refused, ANYDEV is not a plain word : /ips/iptables -I PREROUTING -t nat -i ";
  const std::string tail = " -p tcp  --destination-port 80 -j DNAT --to-destination 1.2.3.4:81\n";
  for (const char* dev : fwtest::kHostileDevices) {
    rig::Tree t;
    t.write("ips/setup/.config", kConfig + "x ANYDEV=" + dev + "\n");
    t.write("ips/box/dnat", "T-80=1.2.3.4-81\nU@-53=1.2.3.5-53\n");
    auto r = portfwd(t, {{"DOIT", "1"}});
    ASSERT_GT(r.err.size(), head.size() + tail.size()) << dev;
    EXPECT_EQ(r.err.substr(0, head.size()), head) << dev;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << dev;
    // Only the entry without an address uses ANYDEV, so exactly one refusal appears and the "@"
    // entry with an address is still inserted.
    EXPECT_EQ(rig::split_lines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(t.exists(fwtest::kCanary)) << dev;
    EXPECT_EQ(t.lines("iptables"),
              std::vector<std::string>{"-I PREROUTING -t nat -p udp -d 10.0.0.1 --destination-port 53 -j DNAT "
                                       "--to-destination 1.2.3.5:53"})
        << dev;
    EXPECT_EQ(r.out, "\n\n");
    EXPECT_EQ(r.status, 0);
  }
}

// An external address file written with CR LF: its carriage returns go with
// the line feed, and the "@" entries are applied and listed as usual.
TEST(Portfwd, ExternalAddressFileWithCrLf) {
  // CR LF, two carriage returns before LF, and a lone carriage return without LF all yield
  // 9.9.9.9.
  for (const char* ip1 : {"9.9.9.9\r\n", "9.9.9.9\r\r\n", "9.9.9.9\r"}) {
    rig::Tree t;
    t.write("ips/setup/.config", "x ANYDEV=eth1\n");
    t.write("ips/box/dnat", "U@-53=1.2.3.5-53\n");
    t.write("ip2/IP1", ip1);
    auto r = portfwd(t, {{"DOIT", "1"}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(t.lines("iptables"),
              std::vector<std::string>{"-I PREROUTING -t nat -p udp -d 9.9.9.9 --destination-port 53 -j DNAT "
                                       "--to-destination 1.2.3.5:53"});
    auto listing = portfwd(t, {{"ISHTML", "1"}});
    EXPECT_EQ(listing.out, row("udp", "9.9.9.9", "53", "1.2.3.5", "53") + "\n\n");
    EXPECT_EQ(listing.err, "");
  }
}

// A table that is not a regular file reads as an empty table at once.
TEST(Portfwd, TableThatIsAFifoReadsAsEmpty) {
  rig::Tree t;
  std::filesystem::create_directories(t.path("ips/box"));
  ASSERT_EQ(mkfifo(t.path("ips/box/dnat").c_str(), 0644), 0);
  // timeout ends a hang after 20 seconds with status 124, so status 0 shows the FIFO was read as
  // empty without waiting for a writer.
  auto r = rig::run(t, {.argv = {"/usr/bin/timeout", "20", rig::bin("portfwd")}, .env = {{"DOIT", "1"}}});
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// The bundled sample appliance (the README's demo) runs cleanly.
TEST(SampleAppliance, GeneratorsRunOnIt) {
  rig::Tree t;
  t.copy_from_source("sample/ips/setup", "ips/setup");
  t.copy_from_source("sample/ips/ads", "ips/ads");
  t.copy_from_source("sample/ips/box", "ips/box");
  t.copy_from_source("sample/ip2", "ip2");
  auto s = rig::run(t, {.argv = {rig::bin("strfilter")}});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.err, "");
  // The count is tied to the sample's two lists; changing them means changing this number.
  EXPECT_EQ(rig::split_lines(s.out).size(), 11u + 4u) << s.out;
  auto p = rig::run(t, {.argv = {rig::bin("portfwd")}, .env = {{"ISHTML", "1"}}});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  size_t rows = 0;
  // Counts the "<tr>" openings: one row per sample table entry that is listed.
  for (size_t at = p.out.find("<tr>"); at != std::string::npos; at = p.out.find("<tr>", at + 1)) ++rows;
  EXPECT_EQ(rows, 5u);
}

}  // namespace
