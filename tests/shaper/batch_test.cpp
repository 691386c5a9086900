// The batch mode (TC_BATCH): one "/ips/tc -force -batch FILE" instead of one
// shell and one tc per command, with the same commands, in the same order,
// and the same output on both streams as a run one command at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "rich_fixture.h"
#include "rig.h"
#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using shtest::lines_starting;
using Lines = std::vector<std::string>;

struct Mode {
  rig::Result res;
  Lines calls, batches;
  Lines starts;  // what a tool that notes its starts noted
};

// One "--init" run of the rich appliance. prepare() finishes the tree (fakes,
// failures); batch adds TC_BATCH=1 to the environment.
template <typename Prepare>
Mode rich_run(const std::string& program, bool out, int imq, bool batch, Prepare prepare,
              bool netns = false, const std::string& after = "") {
  rig::Tree t;
  shtest::write_rich_fixture(t, imq);
  prepare(t);
  rig::Run r;
  std::string run = rig::bin(out ? "." + program + ".out" : program) + " --init";
  r.argv = {"/bin/sh", "-c", after.empty() ? "exec " + run : run + " || exit\n" + after};
  r.env = {{"DOIT", "1"}};
  if (batch) r.env.push_back({"TC_BATCH", "1"});
  r.netns = netns;
  if (netns) r.setup = shtest::kRichDevices;
  Mode m{rig::run(t, r), t.lines("tc"), t.batches("tc"), rig::split_lines(t.read("ips/.rig/starts"))};
  return m;
}

struct Case {
  const char* program;
  bool out;
  int imq;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.program << (c.out ? " out" : " in") << " IMQ " << c.imq;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.program).substr(7) + (info.param.out ? "_out" : "_in") + "_imq" +
         std::to_string(info.param.imq);
}

std::vector<Case> all_cases() {
  std::vector<Case> all;
  for (const char* p : {"shaper-hfsc", "shaper-htb", "shaper-cbq"})
    for (bool out : {false, true})
      for (int imq : {0, 2}) all.push_back({p, out, imq});
  return all;
}

// Failures of every kind the runner tells apart: silent ones (the deletions,
// in the reset and in the root phase), failures with and without the tool's
// own words, warnings of commands that succeed, and a command refused for a
// shell character in a value.
void failing_tool(rig::Tree& t) {
  t.fail_when("tc", " del ", 2, "Error: Cannot find specified qdisc on specified device.");
  t.fail_when("tc", " sfq ", 2, "Error: Specified qdisc kind is unknown.");
  t.fail_when("tc", "match ip protocol 47 ", 2);
  t.fail_when("tc", "match mark ", 1, "Illegal \"match\"");
  t.fail_when("tc", ":1000", 2, "RTNETLINK answers: File exists");
  // Commands that succeed with a warning, some of them right before a silent failure.
  t.fail_when("tc", "class add", 0, "Warning: sch_htb: quantum of class is big. Consider r2q change.");
  t.write("ips/ali/590-ip", "192.168.1.99;true\n");
}

class BatchLikeOneByOne : public ::testing::TestWithParam<Case> {};

TEST_P(BatchLikeOneByOne, SameCommandsSameOutputSameErrors) {
  const Case& c = GetParam();
  Mode one = rich_run(c.program, c.out, c.imq, false, failing_tool);
  Mode batch = rich_run(c.program, c.out, c.imq, true, failing_tool);
  ASSERT_EQ(one.res.status, 0) << one.res.err;
  ASSERT_EQ(batch.res.status, 0) << batch.res.err;

  // The fixture exercises what it claims to.
  EXPECT_GT(one.calls.size(), 40u);
  EXPECT_GE(lines_starting(one.res.err, "error executing : /ips/tc ").size(), 3u) << one.res.err;
  EXPECT_EQ(lines_starting(one.res.err, "refused").size(), 1u) << one.res.err;
  EXPECT_TRUE(one.batches.empty());

  EXPECT_EQ(batch.calls, one.calls);
  EXPECT_EQ(batch.res.out, one.res.out);
  EXPECT_EQ(batch.res.err, one.res.err);

  // One private batch file, gone after the run.
  ASSERT_EQ(batch.batches.size(), 1u);
  const std::string& b = batch.batches[0];
  EXPECT_EQ(b.substr(b.size() - 4), " 600") << b;
  struct stat st;
  EXPECT_NE(stat(b.substr(0, b.size() - 4).c_str(), &st), 0) << b << " is still there";
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, BatchLikeOneByOne, ::testing::ValuesIn(all_cases()), case_name);

// Batch mode is off unless TC_BATCH is set (the settings file winning over
// the caller, as for the other flags), and a dry run stays dry.
TEST(Batch, SwitchedOnByTheSettingOrTheEnvironment) {
  struct Case {
    const char* what;
    const char* setting;  // TC_BATCH in the settings file; null: absent
    const char* env;      // TC_BATCH in the environment; null: absent
    bool dry;
    size_t batches;
  } cases[] = {
      {"off", nullptr, nullptr, false, 0},
      {"environment", nullptr, "1", false, 1},
      {"settings file", "1", nullptr, false, 1},
      {"settings file switches it off", "0", "1", false, 0},
      {"dry run", "1", "1", true, 0},
  };
  size_t commands = 0;  // of the first case's run
  for (const auto& c : cases) {
    Appliance a;
    a.set("ALL", "5 6").set("LANDEV", "eth2");
    if (c.setting) a.set("TC_BATCH", c.setting);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.env) env.push_back({"TC_BATCH", c.env});
    auto r = a.run("shaper-htb", Dir::In, {"--init"}, c.dry, env);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(a.t.batches("tc").size(), c.batches) << c.what;
    if (commands == 0) commands = a.tc().size();
    EXPECT_EQ(a.tc().size(), c.dry ? 0u : commands) << c.what;
  }
}

// The reset's deletions run one by one before the batch; a reset-only run
// leaves nothing for a batch, nor does a --set of an address no host has.
TEST(Batch, ResetRunsOneByOneAndAnEmptyBatchRunsNoTool) {
  Appliance a;
  a.set("ALL", "5").set("TC_BATCH", "1");
  a.run("shaper-htb", Dir::Out, {"--reset"});
  a.run("shaper-hfsc", Dir::Out, {"--reset"});
  a.run("shaper-htb", Dir::Out, {"--set", "192.168.1.77"});
  EXPECT_EQ(a.tc().size(), 6u);
  EXPECT_TRUE(a.t.batches("tc").empty());
  auto r = a.run("shaper-htb", Dir::Out, {"--set", "192.168.1.5"});
  EXPECT_EQ(a.t.batches("tc").size(), 1u);
  EXPECT_EQ(a.tc().back(), "class change dev eth0 parent 20:1110 classid 20:5 htb rate 40000 ceil 400000 prio 4 quantum 1500");
  EXPECT_EQ(r.err, "");
}

// When the batch cannot run, or ends without saying which lines failed, no
// command counts as done: each is reported as if it had failed on its own.
TEST(Batch, EveryCommandFailsWhenTheToolCannotRun) {
  struct Case {
    const char* what;
    const char* tool;  // body of /ips/tc; null: no /ips/tc at all
  } cases[] = {
      {"no tool", nullptr},
      {"tool killed", "kill -9 $$\n"},
      {"tool fails without naming a line", "exit 1\n"},
  };
  for (const auto& c : cases) {
    Lines errors[2];
    for (bool batch : {false, true}) {
      Appliance a;
      a.set("ALL", "5 300").set("LANDEV", "eth2").file("gro/s-300", "T80:192.168.1.10-12");
      if (c.tool)
        a.t.script("ips/tc", c.tool);
      else
        unlink(a.t.path("ips/tc").c_str());
      std::vector<std::pair<std::string, std::string>> env;
      if (batch) env.push_back({"TC_BATCH", "1"});
      auto r = a.run("shaper-htb", Dir::In, {"--init"}, false, env);
      EXPECT_EQ(r.status, 0) << c.what;
      errors[batch] = lines_starting(r.err, "error executing : ");
    }
    EXPECT_GT(errors[0].size(), 20u) << c.what;
    EXPECT_EQ(errors[1], errors[0]) << c.what;
  }
}

// Commands the batch file cannot carry as they are still run, in their
// place: without a place for the batch file all run one by one; a carriage
// return, which tc's batch reader takes for a blank while the shell keeps it
// in the word, makes its command run on its own between two batches.
TEST(Batch, CommandsOutsideTheBatchKeepTheirPlace) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    size_t batches;
  } cases[] = {
      {"no temporary directory", {{"TMPDIR", "/nonexistent"}}, 0},
      {"carriage return", {{"VPNS", "10.8.0.0\r1"}}, 2},
  };
  for (const auto& c : cases) {
    Lines calls[2], errors[2];
    for (bool batch : {false, true}) {
      Appliance a;
      a.set("ALL", "5 256").set("IGRE", "1");
      a.t.fail_when("tc", "protocol 47");
      auto env = c.env;
      if (batch) env.push_back({"TC_BATCH", "1"});
      auto r = a.run("shaper-htb", Dir::In, {"--init"}, false, env);
      calls[batch] = a.tc();
      errors[batch] = rig::split_lines(r.err);
      if (batch) {
        EXPECT_EQ(a.t.batches("tc").size(), c.batches) << c.what;
      }
    }
    EXPECT_EQ(calls[1], calls[0]) << c.what;
    EXPECT_EQ(errors[0].size(), 1u) << c.what;
    EXPECT_EQ(errors[1], errors[0]) << c.what;
  }
}

// The real tc, in a private network namespace: the tree a batch builds is
// the one the commands build one by one. The kernel may lack sfq, whose
// leaves then fail alike in both modes.
constexpr const char* kDump = R"SH(
for d in eth0 eth1 eth2 eth3 eth4 imq0 imq1; do
  echo "== $d"
  tc -s qdisc show dev "$d" | sed -e '/^ /d' -e 's/direct_packets_stat [0-9]*/direct_packets_stat N/'
  tc class show dev "$d"
  tc filter show dev "$d"
  tc filter show dev "$d" ingress
done
)SH";

class BatchRealTc : public ::testing::TestWithParam<Case> {};

TEST_P(BatchRealTc, BuildsTheSameTree) {
  const Case& c = GetParam();
  if (access("/usr/sbin/tc", X_OK) != 0) GTEST_SKIP() << "no /usr/sbin/tc";
  // The real tc, each start's arguments noted.
  auto real = [](rig::Tree& t) {
    t.script("ips/tc", "printf '%s\\n' \"$*\" >> /ips/.rig/starts\nexec /usr/sbin/tc \"$@\"\n");
  };
  Mode one = rich_run(c.program, c.out, c.imq, false, real, true, kDump);
  Mode batch = rich_run(c.program, c.out, c.imq, true, real, true, kDump);
  ASSERT_EQ(one.res.status, 0) << one.res.err;
  ASSERT_EQ(batch.res.status, 0) << batch.res.err;
  EXPECT_EQ(lines_starting(batch.res.err, "error executing"), lines_starting(one.res.err, "error executing"));
  // The batch ran as one tc after the reset's deletions.
  EXPECT_GT(one.starts.size(), 60u);
  EXPECT_EQ(lines_starting(batch.starts.back(), "-force -batch /tmp/lanshaper-tc.").size(), 1u);
  EXPECT_EQ(lines_starting(batch.starts.front(), "qdisc del root dev imq").size(), 1u);
  EXPECT_EQ(batch.starts.size(), c.out || c.imq ? 4u : 10u);
  // A tree with its host classes and filters.
  ASSERT_GT(lines_starting(one.res.out, "class htb").size(), 15u) << one.res.out;
  ASSERT_GT(lines_starting(one.res.out, "filter parent").size(), 30u) << one.res.out;
  EXPECT_EQ(batch.res.out, one.res.out);
  EXPECT_EQ(batch.res.err, one.res.err);
  std::printf("[batch] %s %s IMQ %d: %zu failed commands in either mode\n", c.program, c.out ? "out" : "in",
              c.imq, lines_starting(one.res.err, "error executing").size());
}

INSTANTIATE_TEST_SUITE_P(Htb, BatchRealTc,
                         ::testing::Values(Case{"shaper-htb", false, 0}, Case{"shaper-htb", true, 0},
                                           Case{"shaper-htb", false, 2}, Case{"shaper-htb", true, 2}),
                         case_name);

}  // namespace
