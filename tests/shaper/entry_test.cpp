// The shapers' entry: usage, run modes, flags, direction, devices and
// addresses, the diagnostic lines, LAN devices and the reset of the roots.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using shtest::lines_starting;

// Each argument goes before "--init". Every one, including "--hush" and "-x-?", must stop the run
// after the two usage lines on stderr, with status 0, nothing on stdout and no tc call.
TEST(Usage, HelpRequestsPrintBothLinesAndExit) {
  for (const char* arg : {"--help", "-h", "-?", "--hush", "-x-?"}) {
    Appliance a;
    auto r = a.run("shaper-htb", Dir::In, {arg, "--init"});
    std::string prog = rig::bin("shaper-htb");
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.out, "") << arg;
    // The expected text is built from prog, the path rig::bin gives. So the usage lines must echo
    // the path the program was started by, and the second line has two blanks after it.
    EXPECT_EQ(r.err, "usage : " + prog + " [ --init | --reset | --set | --check ] [onlyip forcemode]\n" +
                         "usage : " + prog + "  -? | -h | --help\n")
        << arg;
    EXPECT_TRUE(a.tc().empty()) << arg;
  }
  // Only a first argument that begins with "-" is a mode.
  Appliance a;
  // A dry run (fourth argument true) whose first argument is "h" has no leading dash. It must
  // print no usage and reach the diagnostics, which the "all (" line proves.
  auto r = a.run("shaper-hfsc", Dir::In, {"h"}, true);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("all ("), std::string::npos);
}

// With no mode argument, every host in ALL gets a summary labelled "?". The LAN device line comes
// between the "all" line and the summaries.
TEST(DryRun, PrintsDiagnosticsLanDevicesAndUnknownSummaries) {
  Appliance a;
  a.set("ALL", "5 7").set("LANDEV", "eth2");
  auto r = a.run("shaper-hfsc", Dir::In, {}, true);
  EXPECT_EQ(r.status, 0);
  // Each setting prints as "name (value) (value)". The two blank lines end the host phase.
  EXPECT_EQ(r.out,
            "devout (eth0) (eth0)\n"
            "devin (eth1) (eth1)\n"
            "ourip (192.168.1.1) (192.168.1.1)\n"
            "anyip (10.0.0.2) (10.0.0.2)\n"
            "anydev (eth0) (eth0)\n"
            "ourdev (eth1) (eth1)\n"
            "ipout (10.0.0.2) (10.0.0.2)\n"
            "ournet (192.168.1.0/24) (192.168.1.0/24)\n"
            "ourbcast (192.168.1.255) (192.168.1.255)\n"
            "all (5 7)\n"
            "next lan dev 1 eth2\n"
            " ? 192.168.1.5 0 ceil/rate:800/80  \n"
            " ? 192.168.1.7 0 ceil/rate:800/80  \n"
            "\n\n");
  EXPECT_TRUE(a.tc().empty());
}

// DOIT=1 in the settings file does not switch a run on, and DOIT=0 from the caller keeps it dry.
// In both cases tc is never called.
TEST(DryRun, DoitCountsOnlyFromTheCallerAndZeroIsDry) {
  Appliance a;
  a.set("ALL", "5").set("DOIT", "1");
  auto r = a.run("shaper-hfsc", Dir::In, {"--init"}, true);
  // The "devout " line shows the dry run still reached its diagnostics.
  EXPECT_EQ(lines_starting(r.out, "devout ").size(), 1u);
  EXPECT_TRUE(a.tc().empty());
  r = a.run("shaper-hfsc", Dir::In, {"--init"}, true, {{"DOIT", "0"}});
  EXPECT_EQ(lines_starting(r.out, "all (5)").size(), 1u);
  EXPECT_TRUE(a.tc().empty());
}

// TC_LIST: a dry run lists every command a DOIT run would issue, in order;
// LS_ROOT: the files come from another tree (a staging or known-good copy).
TEST(DryRun, ListShowsTheCommandsOfARunAndRootNamesAnotherTree) {
  // For each program and direction, a DOIT run records what tc received. A dry run with TC_LIST
  // must then print the same commands in the same order, each after "/ips/tc ", without calling tc
  // again.
  for (const char* program : {"shaper-htb", "shaper-hfsc"}) {
    for (Dir dir : {Dir::In, Dir::Out}) {
      Appliance a;
      a.set("ALL", "5 7 300").set("LANDEV", "eth2").file("qos.in/5", "20 B").file("gro/c-300", "T80");
      a.run(program, dir, {"--init"});
      auto listed = a.run(program, dir, {"--init"}, true, {{"TC_LIST", "1"}});
      std::vector<std::string> want, got;
      for (const std::string& line : a.tc()) want.push_back("/ips/tc " + line);
      // The fake tc sees the shell's words: blanks collapsed, redirection gone.
      for (std::string line : lines_starting(listed.out, "/ips/tc ")) {
        // 13 is the length of " 2> /dev/null". The listing carries the redirection that the shell
        // strips before tc starts, so it is cut off before comparing.
        if (line.size() > 13 && line.compare(line.size() - 13, 13, " 2> /dev/null") == 0) line.resize(line.size() - 13);
        std::string words;
        // Runs of blanks collapse into one and leading blanks are dropped. The loop below drops
        // trailing blanks, which leaves single-space-joined words like the fake tc's record.
        for (char c : line)
          if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
        while (!words.empty() && words.back() == ' ') words.pop_back();
        got.push_back(words);
      }
      EXPECT_EQ(got, want) << program << " " << dir;
      // An unchanged tc count proves the listing run issued nothing.
      EXPECT_EQ(a.tc().size(), want.size()) << "the list ran a command";
    }
  }
  Appliance a;
  a.set("ALL", "5");
  a.t.write("stage/ips/setup/.config", "s ALL=9\ns OURDEV=eth7\ns SUBNET=10.0.0.\ns QOS_BAND_IN=1\n");
  a.t.write("stage/ips/qos.in/9", "3 B");
  a.t.write("stage/ip2/DEV1", "eth6");
  auto r = a.run("shaper-htb", Dir::In, {"--init"}, true,
                 {{"TC_LIST", "1"}, {"LS_ROOT", a.t.path("stage")}});
  auto classes = lines_starting(r.out, "/ips/tc class add dev eth7 parent 10:1110 classid 10:9 ");
  ASSERT_EQ(classes.size(), 1u) << r.out;
  // The host class's numbers must come from the staged band and qos.in/9 file, not from the live
  // ones.
  EXPECT_NE(classes[0].find("rate 24000 ceil 24000"), std::string::npos) << classes[0];
  EXPECT_EQ(r.out.find("192.168.1.5"), std::string::npos);
  // The staged ip2/DEV1 supplies anydev, so the ip2 files are also read under LS_ROOT.
  EXPECT_NE(r.out.find("anydev (eth6)"), std::string::npos);
  // A value with shell characters is refused in the list as in a run.
  a.t.write("stage/ips/ali/9-ip", "10.0.0.9;reboot");
  // The ";" in the staged address file must keep ";reboot" out of every listed command, and the
  // whole value must be named on stderr.
  r = a.run("shaper-htb", Dir::In, {"--init"}, true, {{"TC_LIST", "1"}, {"LS_ROOT", a.t.path("stage")}});
  for (const std::string& line : lines_starting(r.out, "/ips/tc ")) EXPECT_EQ(line.find(";reboot"), std::string::npos);
  EXPECT_NE(r.err.find("10.0.0.9;reboot"), std::string::npos) << r.err;
}

TEST(DryRun, UnsetVariablesPrintAsNull) {
  Appliance a;
  // OURDEV is absent here. Its second column shows "(null)" while devin, built in the in
  // direction, prints empty in both.
  a.unset("OURDEV").set("ALL", "");
  auto r = a.run("shaper-hfsc", Dir::In, {}, true);
  EXPECT_EQ(lines_starting(r.out, "ourdev ")[0], "ourdev () ((null))");
  EXPECT_EQ(lines_starting(r.out, "devin ")[0], "devin () ()");
}

// Only the exact basename ".shaper-hfsc.out", with or without a directory in front, selects the
// out direction (imq1). A prefix in the basename, the plain name, or another shaper's out name all
// select the in direction (imq0).
TEST(Devices, DirectionComesFromTheExactProgramName) {
  struct Case {
    std::string name;
    const char* imq_line;
  } cases[] = {
      {".shaper-hfsc.out", "resetting imq1"},
      {"/any/where/.shaper-hfsc.out", "resetting imq1"},
      {"x.shaper-hfsc.out", "resetting imq0"},
      {"shaper-hfsc", "resetting imq0"},
      {".shaper-htb.out", "resetting imq0"},  // another program's out name
  };
  for (const Case& c : cases) {
    Appliance a;
    // The binary is always shaper-hfsc; only the name given to the run changes.
    rig::Run run{.argv = {rig::bin("shaper-hfsc"), "--reset"}, .name = c.name, .env = {{"DOIT", "1"}}};
    a.t.write("ips/setup/.config", "s OURDEV=eth1\ns ANYDEV=eth0\n");
    auto r = rig::run(a.t, run);
    EXPECT_EQ(lines_starting(r.out, "resetting imq").at(0), c.imq_line) << c.name;
  }
}

TEST(Devices, InstalledOutNamesShapeTheOutDirection) {
  for (const char* program : {".shaper-hfsc.out", ".shaper-htb.out", ".shaper-cbq.out"}) {
    Appliance a;
    a.t.write("ips/setup/.config", "s OURDEV=eth1\ns ANYDEV=eth0\n");
    // Each installed out name is run under its own binary and must reset imq1.
    auto r = rig::run(a.t, {.argv = {rig::bin(program), "--reset"}, .env = {{"DOIT", "1"}}});
    EXPECT_EQ(lines_starting(r.out, "resetting imq").at(0), "resetting imq1") << program;
  }
}

TEST(Devices, OutDirectionShapesDevoutUnderHandle20) {
  Appliance a;
  a.set("ALL", "");
  a.run("shaper-hfsc", Dir::Out, {"--init"});
  // With no hosts, the out run puts its root qdisc on devout eth0 under handle 20: with default
  // class 4000.
  EXPECT_EQ(a.tc_with({"root handle"}), std::vector<std::string>{"qdisc add dev eth0 root handle 20: hfsc default 4000"});
}

TEST(Devices, Ip2FilesStandInForMissingSettings) {
  Appliance a;
  // ANYIP is unset and ANYDEV blank, so anyip and anydev fall back to ip2/IP1 and ip2/DEV1. The
  // OURDEV value "ppp+" makes devin come from ip2/DEV2.
  a.unset("ANYIP").set("ANYDEV", " ").set("OURDEV", "ppp+").set("ALL", "");
  a.t.write("ip2/IP1", "10.9.9.9\n");
  a.t.write("ip2/DEV1", "ppp1\n");
  a.t.write("ip2/DEV2", "ppp0\n");
  auto r = a.run("shaper-hfsc", Dir::In, {}, true);
  EXPECT_EQ(lines_starting(r.out, "anyip ")[0], "anyip (10.9.9.9) (10.9.9.9)");
  EXPECT_EQ(lines_starting(r.out, "anydev ")[0], "anydev (ppp1) (ppp1)");
  EXPECT_EQ(lines_starting(r.out, "devin ")[0], "devin (ppp0 ) (ppp0 )");  // nothing removed
  EXPECT_EQ(lines_starting(r.out, "ipout ")[0], "ipout (10.9.9.9) (10.9.9.9)");
  EXPECT_EQ(lines_starting(r.out, "ourdev ")[0], "ourdev (ppp+) (ppp+)");

  // ANYDEV "ppp+" takes DEVOUT from /ip2/DEV1 as read.
  a.set("ANYDEV", "ppp+");
  r = a.run("shaper-hfsc", Dir::In, {}, true);
  EXPECT_EQ(lines_starting(r.out, "devout ")[0], "devout (ppp1 ) (ppp1 )");
}

TEST(Devices, LongValuesAreCutAndAnydevIsExportedWhole) {
  Appliance a;
  // ANYDEV has 21 characters. Its first column and devout keep only 16, "abcdefghijklmnop", while
  // the second column shows all 21.
  a.set("ANYDEV", "abcdefghijklmnopqrstu")
      .set("ANYIP", "1234567890123456789")
      .set("SUBNET", "10.100.100.")
      .set("ADR", "10000")
      .set("SNET", "0/extra-long-network-text")
      .set("ALL", "");
  auto r = a.run("shaper-hfsc", Dir::In, {}, true);
  EXPECT_EQ(lines_starting(r.out, "anydev ")[0], "anydev (abcdefghijklmnop) (abcdefghijklmnopqrstu)");
  EXPECT_EQ(lines_starting(r.out, "devout ")[0], "devout (abcdefghijklmnop) (abcdefghijklmnop)");
  // ANYIP's 19 digits are cut to 16.
  EXPECT_EQ(lines_starting(r.out, "anyip ")[0], "anyip (1234567890123456) (1234567890123456)");
  // SUBNET "10.100.100." plus ADR "10000" comes out as "10.100.100.1000", 15 characters in all.
  EXPECT_EQ(lines_starting(r.out, "ourip ")[0], "ourip (10.100.100.1000) (10.100.100.1000)");
  // SNET's 25 characters are cut to 20, "0/extra-long-network", and appended after the subnet.
  EXPECT_EQ(lines_starting(r.out, "ournet ")[0],
            "ournet (10.100.100.0/extra-long-network) (10.100.100.0/extra-long-network)");
}

TEST(Devices, ImqModesReplaceTheShapedDevice) {
  struct Case {
    const char* imq;
    Dir dir;
    const char* line;
    size_t lan_lines;
  } cases[] = {
      {"0", Dir::In, "devin (eth1) (eth1)", 1},   {"1", Dir::In, "devin (imq0) (eth1)", 0},
      {"1", Dir::Out, "devout (eth0) (eth0)", 0}, {"2", Dir::Out, "devout (imq1) (eth0)", 0},
      {"2", Dir::In, "devin (imq0) (eth1)", 0},   {"5", Dir::In, "devin (imq0) (eth1)", 0},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("IMQ", c.imq).set("LANDEV", "eth2").set("ALL", "");
    auto r = a.run("shaper-hfsc", c.dir, {}, true);
    std::string key = c.dir == Dir::In ? "devin " : "devout ";
    EXPECT_EQ(lines_starting(r.out, key).at(0), c.line) << c.imq;
    EXPECT_EQ(lines_starting(r.out, "next lan dev").size(), c.lan_lines) << c.imq;
  }
}

TEST(Devices, FlagsFromTheSettingsOverrideTheCaller) {
  Appliance a;
  a.set("ALL", "");
  // An IMQ from the caller applies while the settings have none. Once the settings set IMQ=0, that
  // wins over the caller's 1.
  auto r = a.run("shaper-hfsc", Dir::In, {}, true, {{"IMQ", "1"}});
  EXPECT_EQ(lines_starting(r.out, "devin ")[0], "devin (imq0) (eth1)");
  a.set("IMQ", "0");
  r = a.run("shaper-hfsc", Dir::In, {}, true, {{"IMQ", "1"}});
  EXPECT_EQ(lines_starting(r.out, "devin ")[0], "devin (eth1) (eth1)");
}

TEST(Devices, LanDeviceListStopsAtNineAndSkipsEmptyWords) {
  Appliance a;
  // Twelve words with a double blank after a1: the empty word takes no number, so a2 is device 2,
  // and the list stops after a9.
  a.set("LANDEV", "a1  a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12").set("ALL", "");
  auto r = a.run("shaper-cbq", Dir::Out, {}, true);
  std::vector<std::string> expected;
  for (int i = 1; i <= 9; ++i) expected.push_back("next lan dev " + std::to_string(i) + " a" + std::to_string(i));
  EXPECT_EQ(lines_starting(r.out, "next lan dev"), expected);
}

TEST(Reset, ResetsTheImqDeviceAndEveryRootOfTheDirection) {
  Appliance a;
  a.set("LANDEV", "eth2 eth3").set("ALL", "5");
  auto r = a.run("shaper-htb", Dir::In, {"--reset"});
  EXPECT_EQ(r.status, 0);
  // The LAN devices are listed before "# resetting". Then the IMQ device is reset first, followed
  // by devin and each LAN device in order, each root before its ingress.
  EXPECT_EQ(r.out,
            "next lan dev 1 eth2\nnext lan dev 2 eth3\n\n# resetting\nresetting imq0\n"
            "resetting eth1\ndeleting ingress for eth1\nresetting eth2\ndeleting ingress for eth2\n"
            "resetting eth3\ndeleting ingress for eth3\n");
  // Every tc command here is a deletion, in the same order as the printed lines.
  EXPECT_EQ(a.tc(), (std::vector<std::string>{
                        "qdisc del root dev imq0", "qdisc del root dev eth1", "qdisc del dev eth1 ingress",
                        "qdisc del root dev eth2", "qdisc del dev eth2 ingress", "qdisc del root dev eth3",
                        "qdisc del dev eth3 ingress"}));
}

TEST(Reset, OnlyHfscGoesOnToTheHostPhase) {
  struct Case {
    const char* program;
    const char* tail;
  } cases[] = {
      {"shaper-hfsc", "deleting ingress for eth0\n ? 192.168.1.5 0 ceil/rate:400/40  \n\n\n"},
      {"shaper-htb", "deleting ingress for eth0\n"},
      {"shaper-cbq", "deleting ingress for eth0\n"},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "5");
    auto r = a.run(c.program, Dir::Out, {"--reset"});
    EXPECT_EQ(r.status, 0);
    std::string tail = c.tail;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.program;
    EXPECT_EQ(a.tc().size(), 3u) << c.program;
  }
}

TEST(Band, OnlyTheIntegerPartCountsAndEachDisciplineHasItsUnit) {
  struct Case {
    const char* program;
    const char* summary;
    const char* root_class;
  } cases[] = {
      {"shaper-hfsc", " setting 192.168.1.5 0 ceil/rate:10000/80  ",
       "class add dev eth1 parent 10: classid 10:1110 hfsc sc rate 10000kbit ul rate 10000kbit"},
      {"shaper-htb", " setting 192.168.1.5 ceil/rate:10000000/80000  ",
       "class add dev eth1 parent 10: classid 10:1110 htb rate 10000000 ceil 10000000 prio 2"},
      {"shaper-cbq", " setting 192.168.1.5 band/rate:100000/80000  ", nullptr},
  };
  for (const Case& c : cases) {
    Appliance a;
    // The band 1250.75 counts as 1250. hfsc's root gets 1250×8 = 10000 kbit, and htb's gets
    // 1250×8000 = 10000000. cbq reports a band of 100000 and adds no class 10:1110.
    a.set("ALL", "5").set("QOS_BAND_IN", "1250.75");
    auto r = a.run(c.program, Dir::In, {"--init"});
    EXPECT_EQ(lines_starting(r.out, " setting").at(0), c.summary);
    auto root = a.tc_with({"classid 10:1110"});
    if (c.root_class)
      EXPECT_EQ(root, std::vector<std::string>{c.root_class});
    else
      EXPECT_TRUE(root.empty());
  }
}

TEST(Band, CbqReadsNoBand) {
  Appliance a, b;
  a.set("ALL", "5").set("QOS_BAND_OUT", "1000");
  b.set("ALL", "5").unset("QOS_BAND_OUT");
  // cbq's commands and output must be equal whether QOS_BAND_OUT is set or not. There are 19
  // commands either way.
  auto ra = a.run("shaper-cbq", Dir::Out, {"--init"});
  auto rb = b.run("shaper-cbq", Dir::Out, {"--init"});
  EXPECT_EQ(a.tc(), b.tc());
  EXPECT_EQ(ra.out, rb.out);
  EXPECT_EQ(a.tc().size(), 19u);
}

// The modes: which summary label, which commands.
TEST(Modes, EachModeLabelsAndIssuesItsOwnWay) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> summaries;
    std::vector<std::string> commands;  // apart from resets
  } cases[] = {
      {{"--set"},
       {" setting 192.168.1.5 ceil/rate:800000/80000  ", " setting 192.168.1.6 ceil/rate:800000/160000  "},
       {"class change dev eth1 parent 10:1110 classid 10:5 htb rate 80000 ceil 800000 prio 4 quantum 1500",
        "class change dev eth1 parent 10:1110 classid 10:6 htb rate 160000 ceil 800000 prio 4 quantum 1500"}},
      {{"--set", "192.168.1.6"},
       {" setting 192.168.1.6 ceil/rate:800000/160000  "},
       {"class change dev eth1 parent 10:1110 classid 10:6 htb rate 160000 ceil 800000 prio 4 quantum 1500"}},
      {{"--set", "192.168.1.6", "200 B"},
       {" setting 192.168.1.6 ceil/rate:1600000/1600000 bounded(nie od innych) "},
       {"class change dev eth1 parent 10:1110 classid 10:6 htb rate 1600000 ceil 1600000 prio 4 quantum 1500"}},
      {{"--set", "", "200 B"},
       {" setting 192.168.1.5 ceil/rate:800000/80000  ", " setting 192.168.1.6 ceil/rate:800000/160000  "},
       {"class change dev eth1 parent 10:1110 classid 10:5 htb rate 80000 ceil 800000 prio 4 quantum 1500",
        "class change dev eth1 parent 10:1110 classid 10:6 htb rate 160000 ceil 800000 prio 4 quantum 1500"}},
      {{"--check"},
       {" checking 192.168.1.5 ceil/rate:800000/80000  ", " checking 192.168.1.6 ceil/rate:800000/160000  "},
       {}},
      {{"--check", "192.168.1.5", "200"}, {" checking 192.168.1.5 ceil/rate:800000/80000  "}, {}},
      {{"--check", "192.168.1.50"}, {}, {}},
      {{"--bogus", "192.168.1.5"},
       {" ? 192.168.1.5 ceil/rate:800000/80000  ", " ? 192.168.1.6 ceil/rate:800000/160000  "},
       {}},
      {{"init"},
       {" ? 192.168.1.5 ceil/rate:800000/80000  ", " ? 192.168.1.6 ceil/rate:800000/160000  "},
       {}},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "5 6").file("qos.in/6", "20\n");
    auto r = a.run("shaper-htb", Dir::In, c.args);
    // The label joins the first two arguments so each case can be told apart in failures.
    std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, 0) << label;
    auto summaries = lines_starting(r.out, " ");
    EXPECT_EQ(summaries, c.summaries) << label;
    EXPECT_EQ(a.tc(), c.commands) << label;
  }
}

TEST(Modes, SetModeForcesTheLimitOfTheOneHostInTheOutDirection) {
  Appliance a;
  a.set("ALL", "5 6").file("qos.out/6", "20\n");
  // The limit's surrounding blanks are ignored: "200 B" gives hfsc 200×8 = 1600 kbit for both ls
  // and ul. Only host 6's class changes, on eth0 under 20:.
  auto r = a.run("shaper-hfsc", Dir::Out, {"--set", "192.168.1.6", "  200 B  "});
  EXPECT_EQ(lines_starting(r.out, " "), std::vector<std::string>{" setting 192.168.1.6 0 ceil/rate:1600/1600 bounded(nie od innych) "});
  EXPECT_EQ(a.tc(), std::vector<std::string>{
                        "class change dev eth0 parent 20:1110 classid 20:6 hfsc ls rate 1600kbit ul rate 1600kbit"});
}

}  // namespace
