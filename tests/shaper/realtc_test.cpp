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

}  // namespace
