// The rig itself: fakes record exact argument vectors, the fixture is what the
// program sees at /ips and /ip2, and nothing reaches the machine's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "rig.h"

TEST(Rig, FakeRecordsArgumentVectorsAndFailsOnRequest) {
  rig::Tree t;
  // The rule matches against the space-joined arguments of any later call.
  t.fail_when("tc", "class add", 2);
  auto r = rig::run(t, {.argv = {"/bin/sh", "-c",
                                 "/ips/tc qdisc del dev eth0 root 2> /dev/null; echo $?;"
                                 "/ips/tc class add 'a b' \"\"; echo $?; /ips/tc"}});
  EXPECT_EQ(r.status, 0);
  // The qdisc call returns the default 0, the class call returns 2, and the bare call still
  // records an empty vector.
  EXPECT_EQ(r.out, "0\n2\n");
  auto calls = t.calls("tc");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"qdisc", "del", "dev", "eth0", "root"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"class", "add", "a b", ""}));
  EXPECT_TRUE(calls[2].empty());
  // The empty last argument leaves a trailing space.
  EXPECT_EQ(t.lines("tc")[1], "class add a b ");
}

TEST(Rig, FixtureIsMountedOverIpsAndEnvironmentIsClean) {
  rig::Tree t;
  t.write("ips/setup/.config", "A=1\n");
  t.write("ip2/IP1", "10.0.0.1\n");
  auto r = rig::run(t, {.argv = {"/bin/sh", "-c", "cat /ips/setup/.config /ip2/IP1; echo x > /ips/new; env | sort; pwd; cat"},
                        .env = {{"DOIT", "1"}},
                        .input = "in\n",
                        .cwd = "www"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("A=1\n10.0.0.1\n"), std::string::npos);
  EXPECT_NE(r.out.find("DOIT=1\n"), std::string::npos);
  EXPECT_EQ(r.out.find("HOME="), std::string::npos);
  // pwd shows the tree's www directory, followed by the text cat read from standard input.
  EXPECT_NE(r.out.find(t.dir + "/www\nin\n"), std::string::npos);
  EXPECT_EQ(t.read("ips/new"), "x\n");
  struct stat st;
  // run() leaves only an empty mount point at /ips, so a file there would mean the write escaped
  // the namespace.
  EXPECT_NE(stat("/ips/new", &st), 0) << "the machine's /ips was written";
}

TEST(Rig, InvocationNameSetupAndNetworkNamespace) {
  rig::Tree t;
  auto r = rig::run(t, {.argv = {"/bin/sh", "-c", "echo $0; ip -o link show | cut -d: -f2"},
                        .name = "myname",
                        .netns = true,
                        .setup = "ip link add eth9 type veth peer name eth9p"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only lo and the new veth pair exist in the fresh network namespace.
  EXPECT_EQ(r.out, "myname\n lo\n eth9p@eth9\n eth9@eth9p\n");
  auto bad = rig::run(t, {.argv = {"/bin/true"}, .setup = "exit 3"});
  // A failed setup exits with 125 before exec.
  EXPECT_EQ(bad.status, 125);
}

TEST(Rig, FakeReadsABatchFileLineByLine) {
  rig::Tree t;
  t.fail_when("tc", "class add", 2, "RTNETLINK answers: File exists");
  t.write("ips/b", "qdisc add dev eth0 root\n\nclass add  dev\teth0\nfilter add x");
  // With only two arguments, "-batch x" is recorded as a plain call.
  auto r = rig::run(t, {.argv = {"/bin/sh", "-c", "/ips/tc -force -batch /ips/b; echo $?; /ips/tc -batch x"}});
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "RTNETLINK answers: File exists\nCommand failed /ips/b:3\n");
  EXPECT_EQ(t.lines("tc"), (std::vector<std::string>{"qdisc add dev eth0 root", "class add dev eth0",
                                                     "filter add x", "-batch x"}));
  // 644 comes from write's default mode.
  EXPECT_EQ(t.batches("tc"), (std::vector<std::string>{"/ips/b 644"}));
}
