// The /ips/iptables wrapper, and every rule of both generators run through the
// real iptables inside a private network namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using Args = std::vector<std::string>;

// The wrapper in front of a recording fake: what the real tool would get.
struct WrapCase {
  // Each name becomes the suffix of a test name through the lambda given to
  // INSTANTIATE_TEST_SUITE_P, so it may hold only letters, digits and underscores.
  const char* name;
  // in is handed to the wrapper as its arguments; out is the exact argument list the fake tool
  // must receive, compared element by element, so an empty string stays an argument of its own.
  Args in, out;
};

// A "!" right after a device option (-i, -o, --in-interface, --out-interface, --physdev-in,
// --physdev-out) moves in front of that option, e.g. "-i ! eth0" becomes "! -i eth0". It moves
// even when the next word is another option ("-i ! -m" becomes "! -i -m"). A "!" anywhere else, as
// before --mark or an address, stays where it is.
const WrapCase kWrapCases[] = {
    {"input_device", {"-A", "FORWARD", "-i", "!", "eth0", "-j", "DROP"}, {"-A", "FORWARD", "!", "-i", "eth0", "-j", "DROP"}},
    {"bridge_port", {"-m", "physdev", "--physdev-in", "!", "eth0"}, {"-m", "physdev", "!", "--physdev-in", "eth0"}},
    {"output_device_and_long_names",
     {"-o", "!", "a", "--out-interface", "!", "b", "--in-interface", "!", "c", "--physdev-out", "!", "d"},
     {"!", "-o", "a", "!", "--out-interface", "b", "!", "--in-interface", "c", "!", "--physdev-out", "d"}},
    {"plain_device_untouched", {"-i", "eth0", "-m", "connmark", "!", "--mark", "4096/0xfffe"},
     {"-i", "eth0", "-m", "connmark", "!", "--mark", "4096/0xfffe"}},
    {"other_arguments_exactly", {"--string", "a \"b\" $c `d` \\e", "", "-i"}, {"--string", "a \"b\" $c `d` \\e", "", "-i"}},
    {"empty_device_operand", {"-i", "!", "-m", "string"}, {"!", "-i", "-m", "string"}},
    {"bang_that_follows_no_device", {"!", "-i", "x", "-s", "!", "1.2.3.4"}, {"!", "-i", "x", "-s", "!", "1.2.3.4"}},
    {"no_arguments", {}, {}},
};

class Wrapper : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapper, MovesNegationBeforeTheDeviceOption) {
  const WrapCase& c = GetParam();
  rig::Tree t;
  // /ips/real is a recording fake that exits with 3, so the expected status 3 shows the wrapper
  // hands back the tool's status instead of its own.
  t.fake("real", 3);
  // The wrapper is run by /bin/sh straight from the source tree; the case's arguments follow the
  // script path.
  Args argv = {"/bin/sh", rig::source("scripts/ips-iptables")};
  argv.insert(argv.end(), c.in.begin(), c.in.end());
  // IPTABLES_REAL points the wrapper at the fake; exactly one recorded call is expected, so the
  // wrapper must start the tool once.
  auto r = rig::run(t, {.argv = argv, .env = {{"IPTABLES_REAL", "/ips/real"}}});
  EXPECT_EQ(r.status, 3);  // the real tool's status comes back
  auto calls = t.calls("real");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], c.out);
}

INSTANTIATE_TEST_SUITE_P(IpsIptables, Wrapper, testing::ValuesIn(kWrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- real iptables ---------------------------------------------------------

constexpr const char* kRealIptables = "/usr/sbin/iptables";
// Setup script for each network namespace: the veth pair makes an eth1 device exist, which the
// probe's physdev rule and the generated rules name.
const std::string kVeth = "ip link add eth1 type veth peer name eth1p\n";

// Which matches and targets the generators need does this kernel offer?
struct Support {
  // One flag per probe line; each stays false unless its name was echoed.
  bool string = false, connmark = false, physdev = false, dnat = false;
};

// Each probe line echoes its name only when all of its iptables commands succeed, so a missing
// match or target leaves that flag false. connmark needs both the connmark match and the CONNMARK
// target. The rules go into a private network namespace and never touch the host's tables.
Support probe(const rig::Tree& t) {
  const std::string script =
      "ipt=" + std::string(kRealIptables) +
      "\n"
      "$ipt -A FORWARD -p tcp -m string --string abcd --algo bm -j DROP && echo string\n"
      "$ipt -A FORWARD -m connmark ! --mark 4096/0xfffe -j REJECT && "
      "$ipt -t mangle -A PREROUTING -j CONNMARK --set-mark 4097 && echo connmark\n"
      "$ipt -A FORWARD -m physdev ! --physdev-in eth1 -j DROP && echo physdev\n"
      "$ipt -t nat -A PREROUTING -p tcp --destination-port 1 -j DNAT --to-destination 1.2.3.4:1 && echo dnat\n";
  auto r = rig::run(t, {.argv = {"/bin/sh", "-c", script}, .netns = true, .setup = kVeth});
  Support s;
  for (const auto& line : rig::split_lines(r.out)) {
    s.string |= line == "string";
    s.connmark |= line == "connmark";
    s.physdev |= line == "physdev";
    s.dnat |= line == "dnat";
  }
  return s;
}

// Tags, quotes, shell characters, a comment line and doubled spaces: every item strfilter makes
// from these must still be a rule the real tool accepts.
const char* kInList =
    "# strings in what web servers send back\n"
    "adserver banner  popup\n"
    "<string>click here now</string> \"free prize\" tracker.example\n"
    "<string>say \"hi\"</string> <string>C:\\temp\\x</string> <string>$HOME and `id`</string>\n"
    "wow!!  a&b|c;d 'quoted'\n";
const char* kOutList =
    "/ads/ /banner/ doubleclick\n"
    "<string>GET /track?id=</string> \"user agent x\"\n";
// The comment line makes no rule, so the table yields the six rules kTableEntries counts.
const char* kTable =
    "# forwardings\n"
    "T-80=192.168.1.10-81\n"
    "U-53=192.168.1.2-53\n"
    "U@-5060=192.168.1.20-5060\n"
    "T10.0.0.5-2222=192.168.1.30-22\n"
    "T-6000:6010=192.168.1.40-6000-6010\n"
    "T@-443=192.168.1.10-443\n";
// portfwd echoes no "executing" line for its rules, so its rule count is taken from the table;
// this must equal the table's non-comment lines.
constexpr int kTableEntries = 6;

struct Variant {
  const char* name;
  const char* config;
};

TEST(RealIptables, EveryGeneratedRuleIsAccepted) {
  if (access(kRealIptables, X_OK) != 0) GTEST_SKIP() << kRealIptables << " is not installed";
  rig::Tree probe_tree;
  const Support s = probe(probe_tree);
  // strfilter's rules use both the string match and connmark, so either one missing skips all of
  // them.
  const bool filters = s.string && s.connmark;
  if (!filters)
    std::printf("real iptables: string or connmark missing in this kernel; strfilter rules skipped\n");
  if (!s.physdev) std::printf("real iptables: physdev missing in this kernel; bridge rules skipped\n");
  if (!s.dnat) std::printf("real iptables: DNAT missing in this kernel; portfwd rules skipped\n");
  if (!filters && !s.dnat) GTEST_SKIP() << "no match or target of the generators is available";

  // STR_ALG=1 selects the bm algorithm, and QOS_BRIDGE=1 selects the physdev match.
  const Variant variants[] = {
      {"router", "x QOS_BRIDGE=0\nx STR_ALG=0\n"},
      {"bridge", "x QOS_BRIDGE=1\nx STR_ALG=1\n"},
  };
  int run = 0, accepted = 0;
  for (const auto& v : variants) {
    const bool bridge = std::string(v.name) == "bridge";
    if (bridge && !s.physdev) continue;
    rig::Tree t;
    t.write("ips/setup/.config", std::string("x ANYDEV=eth1\nx ANYIP=10.0.0.1\n") + v.config);
    t.write("ips/ads/sall.in", kInList);
    t.write("ips/ads/sall.out", kOutList);
    t.write("ips/box/dnat", kTable);
    // /ips/iptables is the wrapper from the source tree in front of the real tool, so the "-i !
    // dev" order the generators write reaches iptables as "! -i dev".
    t.real("iptables", rig::source("scripts/ips-iptables"));
    std::string script;
    // The arguments after the script fill $0 with "sh", $1 with the strfilter binary and $2 with
    // the portfwd binary.
    if (filters) script += "\"$1\"; echo \"strfilter status $?\"\n";
    if (s.dnat) script += "\"$2\"; echo \"portfwd status $?\"\n";
    script += "echo '--- saved'\niptables-save\n";
    auto r = rig::run(t, {.argv = {"/bin/sh", "-c", script, "sh", rig::bin("strfilter"), rig::bin("portfwd")},
                          .env = {{"DOIT", "1"}},
                          .netns = true,
                          .setup = kVeth});
    // A rule that iptables rejected shows up as an "error executing" line on standard error.
    EXPECT_EQ(r.err.find("error executing"), std::string::npos) << v.name << ":\n" << r.err;
    int issued = s.dnat ? kTableEntries : 0;
    int saved = 0;
    bool in_save = false;
    for (const auto& line : rig::split_lines(r.out)) {
      if (line == "--- saved") in_save = true;
      // Rules are counted from strfilter's echo lines, taken only before the marker.
      if (!in_save && line.rfind("executing : ", 0) == 0) ++issued;
      // iptables-save prints each rule as an "-A" line, rules inserted with -I included, so saved
      // equals issued only when every rule went in.
      if (in_save && line.rfind("-A ", 0) == 0) ++saved;
    }
    if (filters) {
      EXPECT_NE(r.out.find("strfilter status 0\n"), std::string::npos) << v.name;
      // Output must begin with the first inbound rule, for both the router and the bridge
      // variants.
      EXPECT_EQ(r.out.find("executing : /ips/iptables -A FORWARD -p tcp --sport 80"), 0u) << v.name;
      // The saved listing shows negations in the "! -i" form, whichever order the generator wrote.
      EXPECT_NE(r.out.find(bridge ? "! --physdev-in eth1" : "! -i eth1"), std::string::npos) << v.name;
    }
    if (s.dnat) {
      EXPECT_NE(r.out.find("portfwd status 0\n"), std::string::npos) << v.name;
      // The "U@-5060" entry takes ANYIP as its destination; iptables-save prints it as a /32
      // address with an implied "-m udp".
      EXPECT_NE(r.out.find("-d 10.0.0.1/32 -p udp -m udp --dport 5060 -j DNAT --to-destination 192.168.1.20:5060"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(saved, issued) << v.name << ":\n" << r.out;
    run += issued;
    accepted += saved;
  }
  std::printf("real iptables: %d rules run, %d accepted\n", run, accepted);
  // At least one variant must have run, so this test cannot pass with nothing checked.
  EXPECT_GT(run, 0);
}

}  // namespace
