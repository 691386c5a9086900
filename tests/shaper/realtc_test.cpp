// The shapers' commands checked against the real tc of iproute2.
//
// A rich "--init" fixture (LAN devices, aliases, marks, groups with ranges,
// GRE and P2P pseudo-hosts, squid, local mark, several router addresses) is
// run with DOIT=1 in a private network namespace whose devices carry the
// fixture's names: veth pairs for the Ethernet devices and ifb devices for
// imq0 and imq1. /ips/tc runs /usr/sbin/tc and logs each command with its
// status and error text.
//
// tc's own parser must accept every command: a parse error (usage text,
// "What is", "Illegal", "garbage", a wrong argument) exits 1 or 255 before
// anything reaches the kernel. The kernel may refuse what it lacks: this
// machine's kernel may have no hfsc, cbq or sfq, so those disciplines and
// everything that hangs under them may fail with exit status 2. The HTB tree
// must be accepted by the kernel, except its sfq leaves and the deletions of
// roots that are not there yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "rich_fixture.h"
#include "rig.h"
#include "steering_env.h"

namespace {

constexpr const char* kLog = "ips/.rig/realtc.log";

// Logs "status<TAB>error text<TAB>command" per call; line feeds and tabs of
// the error text become spaces so one call is one line.
constexpr const char* kTcWrapper = R"SH(err=$(/usr/sbin/tc "$@" 2>&1 >/dev/null)
st=$?
printf '%s\t%s\t%s\n' "$st" "$(printf '%s' "$err" | tr '\t\n' '  ')" "$*" >> /ips/.rig/realtc.log
[ -z "$err" ] || printf '%s\n' "$err" >&2
exit $st
)SH";

void write_fixture(rig::Tree& t, int imq) {
  shtest::write_rich_fixture(t, imq);
  t.script("ips/tc", kTcWrapper);
}

struct Call {
  int status = 0;
  std::string error, command;
};

std::vector<Call> read_log(const std::string& text) {
  std::vector<Call> calls;
  for (const auto& line : rig::split_lines(text)) {
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
      calls.push_back({-1, "unreadable log line", line});
      continue;
    }
    calls.push_back({std::atoi(line.substr(0, a).c_str()), line.substr(a + 1, b - a - 1),
                     line.substr(b + 1)});
  }
  return calls;
}

// A refusal by tc itself, before the kernel was asked. The kernel's refusals
// exit 2 ("RTNETLINK answers: ...", "Error: Specified qdisc kind is
// unknown.", "Error: Parent Qdisc doesn't exists."); tc's parser exits 1 or
// 255 with its usage text or a complaint about an argument.
bool refused_by_parser(const Call& c) {
  if (c.status == 0) return false;
  if (c.status != 2) return true;
  for (const char* mark : {"Usage", "What is", "Illegal", "garbage", "is wrong", "Error: argument",
                           "hence option", "Command line is not complete", "Cannot find device"})
    if (c.error.find(mark) != std::string::npos) return true;
  return false;
}

// The message of a kernel refusal without tc's closing remark.
std::string reason(const Call& c) {
  std::string text = c.error;
  const std::string tail = " We have an error talking to the kernel";
  size_t at = text.find(tail);
  if (at != std::string::npos) text.erase(at, tail.size());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "(no message)" : text;
}

// "qdisc add", "class add", "filter add", "qdisc del" ...: what kind of
// command it was, for the summary.
std::string verb(const std::string& command) {
  size_t a = command.find(' ');
  size_t b = a == std::string::npos ? a : command.find(' ', a + 1);
  return command.substr(0, b);
}

bool is_sfq_leaf(const std::string& command) {
  return command.rfind("qdisc add ", 0) == 0 && command.find(" sfq ") != std::string::npos;
}

struct Case {
  const char* program;
  bool out;
  int imq;
};

std::string label(const Case& c) {
  return std::string(c.program) + (c.out ? " out" : " in") + " IMQ " + std::to_string(c.imq);
}

void PrintTo(const Case& c, std::ostream* os) { *os << label(c); }

void print_summary(const Case& c, const std::vector<Call>& calls) {
  int accepted = 0, kernel = 0, parser = 0;
  std::map<std::string, int> why;
  for (const auto& call : calls) {
    if (call.status == 0) {
      ++accepted;
    } else if (refused_by_parser(call)) {
      ++parser;
    } else {
      ++kernel;
      ++why[verb(call.command) + ": " + reason(call)];
    }
  }
  std::printf("[realtc] %s: %zu commands run, %d accepted, %d refused by the kernel, "
              "%d refused by tc\n",
              label(c).c_str(), calls.size(), accepted, kernel, parser);
  for (const auto& [text, n] : why) std::printf("[realtc]   %4d x %s\n", n, text.c_str());
  std::fflush(stdout);
}

class RealTc : public ::testing::TestWithParam<Case> {};

TEST_P(RealTc, InitRunIsAcceptedByTc) {
  const Case& c = GetParam();
  if (access("/usr/sbin/tc", X_OK) != 0) GTEST_SKIP() << "no /usr/sbin/tc";
  rig::Tree t;
  write_fixture(t, c.imq);
  rig::Run r;
  std::string name = std::string(c.program);
  r.argv = {rig::bin(name), "--init"};
  if (c.out) r.name = "." + name + ".out";
  r.env = {{"DOIT", "1"}};
  r.netns = true;
  r.setup = shtest::kRichDevices;
  rig::Result res = rig::run(t, r);
  ASSERT_EQ(res.status, 0) << res.err;

  std::vector<Call> calls = read_log(t.read(kLog));
  print_summary(c, calls);
  // A full tree: roots, service classes, host classes, leaves and filters.
  ASSERT_GT(calls.size(), 60u) << res.out;

  bool htb = name == "shaper-htb";
  for (const auto& call : calls) {
    EXPECT_FALSE(refused_by_parser(call))
        << "tc refused to parse: " << call.command << "\n  status " << call.status << ": "
        << call.error;
    if (htb && call.status != 0 && !refused_by_parser(call)) {
      bool expected = is_sfq_leaf(call.command) || verb(call.command) == "qdisc del";
      EXPECT_TRUE(expected) << "kernel refused a command of the HTB tree: " << call.command
                            << "\n  " << reason(call);
    }
    // The ingress qdisc is in every kernel: it must be accepted.
    if (call.command.find(" ingress") != std::string::npos &&
        call.command.rfind("qdisc add ", 0) == 0) {
      EXPECT_EQ(call.status, 0) << call.command << "\n  " << call.error;
    }
  }
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const char* p : {"shaper-hfsc", "shaper-htb", "shaper-cbq"})
    for (bool out : {false, true})
      for (int imq : {0, 2}) all.push_back({p, out, imq});
  return all;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, RealTc, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.program + 7;  // after "shaper-"
                           n += info.param.out ? "_out" : "_in";
                           return n + "_imq" + std::to_string(info.param.imq);
                         });

// A VLAN device (eth1.5) among the LAN devices: its router class and
// filters are in the kernel, from the settings key IP_eth1.5. The security
// review's names in the same settings file (HZ=1 and a clock file of
// PROC_NET_PSCHED made every HTB burst 1,563 times larger) leave the
// kernel's tree exactly as without them.
TEST(RealTcDevices, VlanDeviceKeepsItsRouterClassAndSteeringNamesChangeNothing) {
  if (access("/usr/sbin/tc", X_OK) != 0) GTEST_SKIP() << "no /usr/sbin/tc";
  const std::string settings =
      "export SUBNET=\"192.168.1.\"\nexport ADR=\"1\"\nexport SNET=\"0\"\nexport SMASK=\"24\"\n"
      "export SCAST=\"255\"\nexport OURDEV=\"eth1\"\nexport ANYDEV=\"eth0\"\nexport ANYIP=\"10.0.0.2\"\n"
      "export LANDEV=\"eth1.5\"\nexport IP_eth1.5=\"192.168.5.1\"\nexport ALL=\"5\"\n"
      "export QOS_BAND_IN=\"1250\"\nexport QOS_BAND_OUT=\"625\"\n";
  // A real VLAN device where the kernel has 8021q, else a veth of that name.
  const std::string devices = R"SH(
for d in eth0 eth1; do
  ip link add $d type veth peer name p$d && ip link set $d up && ip link set p$d up || exit 1
done
if ! ip link add link eth1 name eth1.5 type vlan id 5 2>/dev/null; then
  ip link add eth1.5 type veth peer name peth1.5 && ip link set peth1.5 up || exit 1
fi
ip link set eth1.5 up || exit 1
)SH";
  // The shaper's run, then what the kernel holds on each device.
  const std::string script =
      "\"$1\" --init >/dev/null || exit 1\n"
      "for d in eth1 eth1.5; do echo \"== $d\"; /usr/sbin/tc class show dev $d; "
      "/usr/sbin/tc filter show dev $d; done\n";
  auto kernel = [&](const std::string& extra) {
    rig::Tree t;
    t.write("ips/setup/.config", settings + extra);
    t.write("ips/qos.in/5", "125");
    t.write("ips/qos.out/5", "64");
    // A clock file that would make tc's clock 1 Hz.
    t.write("ips/evil", "000003e8 00000040 000f4240 00000001\n");
    t.real("tc", "/usr/sbin/tc");
    rig::Run r{.argv = {"/bin/sh", "-c", script, "sh", rig::bin("shaper-htb")},
               .env = {{"DOIT", "1"}},
               .netns = true,
               .setup = devices};
    rig::Result res = rig::run(t, r);
    EXPECT_EQ(res.status, 0) << res.err;
    return res.out;
  };
  const std::string plain = kernel("");
  const size_t vlan = plain.find("== eth1.5");
  ASSERT_NE(vlan, std::string::npos) << plain;
  const std::string on_vlan = plain.substr(vlan);
  EXPECT_NE(on_vlan.find("class htb 11:1001 root prio 2 rate 1Gbit ceil 1Gbit "), std::string::npos) << on_vlan;
  EXPECT_NE(on_vlan.find("flowid 11:1001"), std::string::npos) << on_vlan;
  EXPECT_NE(on_vlan.find("match c0a80501/ffffffff at 12"), std::string::npos) << on_vlan;  // 192.168.5.1
  EXPECT_NE(on_vlan.find("burst 1600b"), std::string::npos) << on_vlan;
  EXPECT_EQ(kernel(rigenv::steering_lines()), plain);
}

}  // namespace
