// The runner: dry runs, failures, the 255-character cut, the order of the
// tool's output, and commands refused for holding shell characters.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using shtest::lines_starting;
using Lines = std::vector<std::string>;

// A dry run (fourth argument true) must leave the tool's log empty and standard error blank, so
// every line checked below is progress text.
TEST(Runner, DryInitRunIssuesNothingAndPrintsOnlyProgress) {
  Appliance a;
  a.set("ALL", "5").set("LANDEV", "eth2");
  auto r = a.run("shaper-cbq", Dir::In, {"--init"}, true);
  EXPECT_TRUE(a.tc().empty());
  EXPECT_EQ(r.err, "");
  Lines out = rig::split_lines(r.out);
  // The 21 lines fix the indexes below: index 10 follows the ten diagnostic lines, and index 18 is
  // 10 + 1 + 7, the host line after the LAN device and the reset.
  ASSERT_EQ(out.size(), 10u + 1 + 7 + 1 + 2);  // diagnostics, LAN device, reset, host, blanks
  EXPECT_EQ(out[10], "next lan dev 1 eth2");
  EXPECT_EQ(out[18], " setting 192.168.1.5 band/rate:100000/80000  ");
}

// Hosts 25 and 26 run against a tool that fails on host 25's class and on any command holding
// "del".
TEST(Runner, FailuresAreReportedOneByOneAndTheRunGoesOn) {
  Appliance a;
  a.set("ALL", "25 26");
  a.t.fail_when("tc", "classid 10:25 ");
  a.t.fail_when("tc", "del");
  auto r = a.run("shaper-hfsc", Dir::In, {"--init"});
  EXPECT_EQ(r.status, 0);
  // Only the class line is reported; the failing "del" commands of the reset add nothing to
  // standard error here.
  EXPECT_EQ(r.err,
            "error executing : /ips/tc class add dev eth1 parent 10:1110 classid 10:25 hfsc ls rate 80kbit  ul rate "
            "800kbit\n");
  // The class fails, yet its queue and filter are still issued: three commands, the same as host
  // 26.
  EXPECT_EQ(a.tc_with({"10:25"}).size(), 3u);  // class, queue and filter all issued
  EXPECT_EQ(a.tc_with({"10:26"}).size(), 3u);
}

TEST(Runner, ToolOutputFollowsTheProgressLinesBeforeIt) {
  Appliance a;
  // The tool prints "TC" and its arguments, so each command's output can be placed between the
  // progress lines.
  a.t.real("tc", "echo TC");
  a.set("ALL", "");
  auto r = a.run("shaper-htb", Dir::Out, {"--reset"});
  // With ALL empty, the outbound reset touches only imq1 and eth0. Each tool line comes right
  // after the progress line that announces it, not gathered at the end.
  EXPECT_EQ(r.out,
            "\n# resetting\nresetting imq1\nTC qdisc del root dev imq1\nresetting eth0\n"
            "TC qdisc del root dev eth0\ndeleting ingress for eth0\nTC qdisc del dev eth0 ingress\n");
}

TEST(Runner, CommandsAreCutAt255Characters) {
  Appliance a;
  // A 300-digit port makes the filter command far longer than 255 characters.
  a.set("ALL", "300").file("gro/s-300", "T" + std::string(300, '8'));
  // Failing every "dport" command makes the runner echo the exact text it issued.
  a.t.fail_when("tc", "dport");
  auto r = a.run("shaper-htb", Dir::In, {"--init"});
  std::string head = "/ips/tc filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff "
                     "match ip dport ";
  // The head padded with eights to exactly 255 characters; the rest of the 300 digits is gone.
  std::string cmd = head + std::string(255 - head.size(), '8');
  EXPECT_EQ(r.err, "error executing : " + cmd + "\n");
  EXPECT_EQ(r.status, 0);
}

// Values from settings and files that would make the shell do more than run
// the tool are refused; the rest of the run goes on.
TEST(Runner, CommandsWithShellCharactersAreRefused) {
  // Each case places one value in a setting, a file or the environment; refused is the full
  // command text after "/ips/tc ".
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> env;
    const char* refused;  // one command text that must be refused
  } cases[] = {
      {"device setting", {{"OURDEV", "eth1;id"}}, {}, {},
       "qdisc add dev eth1;id root handle 10: htb"},
      {"alias file", {}, {{"ali/25-ip", "1.2.3.4$(id)"}}, {},
       "filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip dst 1.2.3.4$(id)/32 flowid 10:25"},
      {"device file", {{"LANDEV", "eth2"}}, {{"ali/25-dev", "eth2|id"}}, {},
       "class add dev eth2|id parent 10:1110 classid 10:25 htb rate 80000 ceil 800000 prio 4 quantum 1500"},
      {"group entry", {}, {{"gro/s-300", "T80:1.2.3.4`id`"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "match ip dst 1.2.3.4`id` flowid 10:300"},
      {"glob", {}, {{"gro/s-300", ":1.2.3.*"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32   match ip dst 1.2.3.* flowid 10:300"},
      {"brackets", {}, {{"gro/s-300", "[x]"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32  match ip dport [x] 0xffff  flowid 10:300"},
      {"question mark", {}, {{"gro/s-300", "?"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32  match ip dport ? 0xffff  flowid 10:300"},
      {"comment", {}, {{"gro/s-300", "#x"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32  match ip dport #x 0xffff  flowid 10:300"},
      {"home directory", {}, {{"gro/s-300", "~root"}}, {},
       "filter add dev eth1 parent 10: prio 7 protocol ip u32  match ip dport ~root 0xffff  flowid 10:300"},
      {"squid mark", {{"SQUID", "1"}, {"SQUID_PORT", "3128&touch /ips/pwned"}}, {}, {},
       "filter add dev eth1 parent 10: prio 1 protocol ip u32 match mark 3128&touch /ips/pwned 0xffff  flowid 10:1000"},
      {"redirection in a value", {{"SQUID", "1"}, {"SQUID_PORT", "1 2> /dev/null"}}, {}, {},
       "filter add dev eth1 parent 10: prio 1 protocol ip u32 match mark 1 2> /dev/null 0xffff  flowid 10:1000"},
      {"router addresses", {{"ANYIPS", "10.0.0.2>/ips/pwned"}}, {}, {},
       "filter add dev eth1 parent 10: prio 3 protocol ip u32 match ip src 10.0.0.2>/ips/pwned/32 flowid 10:1000"},
      {"quote", {{"IGRE", "1"}}, {}, {{"VPNS", "10.8'x"}},
       "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip src 10.8'x/24 flowid 10:256"},
      {"backslash and parentheses", {{"ADR", "1\\(x)"}}, {}, {},
       "filter add dev eth1 parent 10: prio 3 protocol ip u32 match ip src 192.168.1.1\\(x)/32 flowid 10:1000"},
  };
  for (const Case& c : cases) {
    Appliance a;
    // Hosts 25, 256 and 300 give the alias, VPN and group values a command to land in.
    a.set("ALL", "25 256 300");
    for (const auto& [k, v] : c.settings) a.set(k, v);
    for (const auto& [f, text] : c.files) a.file(f, text);
    // The case's environment reaches the program here, which is how the quote case sets VPNS.
    auto r = a.run("shaper-htb", Dir::In, {"--init"}, false, c.env);
    EXPECT_EQ(r.status, 0) << c.what;
    // ips/pwned would appear only if a shell ran the squid or router-address payload.
    EXPECT_FALSE(a.t.exists("ips/pwned")) << c.what;
    Lines refused = lines_starting(r.err, "refused, shell characters in command : /ips/tc ");
    bool found = false;
    for (const std::string& line : refused)
      found = found || line == std::string("refused, shell characters in command : /ips/tc ") + c.refused;
    EXPECT_TRUE(found) << c.what << "\n" << r.err;
    // Every line of standard error is a refusal, so no other error occurred.
    EXPECT_EQ(lines_starting(r.err, "refused").size(), rig::split_lines(r.err).size()) << c.what << "\n" << r.err;
    // Refused commands never reach the tool; the others still do.
    for (const std::string& cmd : a.tc()) {
      // The same characters that trigger refusal: none of them may appear in any command the tool
      // received.
      EXPECT_EQ(cmd.find_first_of("'\"\\$`;|&<>()*?[]"), std::string::npos) << c.what << ": " << cmd;
    }
    // Refusing one command does not end the run; the rest are still issued.
    EXPECT_FALSE(a.tc().empty()) << c.what;
  }
}

// Characters outside the refused set, such as "+", "#", braces and "~", go through unchanged.
TEST(Runner, OrdinaryValuesWithHarmlessCharactersRun) {
  Appliance a;
  a.set("ALL", "300").set("OURDEV", "br-lan.1+x");
  a.file("gro/s-300", "T8#0:1.2.3.4/24 {x} U5~3:@");
  auto r = a.run("shaper-htb", Dir::In, {"--init"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(a.tc_with({"flowid 10:300", "filter"}),
            (Lines{"filter add dev br-lan.1+x parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip "
                   "dport 8#0 0xffff match ip dst 1.2.3.4/24 flowid 10:300",
                   "filter add dev br-lan.1+x parent 10: prio 7 protocol ip u32 match ip dport {x} 0xffff flowid 10:300",
                   "filter add dev br-lan.1+x parent 10: prio 7 protocol ip u32 match ip protocol 17 0xff match ip "
                   "dport 5~3 0xffff match ip dst 10.0.0.2 flowid 10:300"}));
}

}  // namespace
