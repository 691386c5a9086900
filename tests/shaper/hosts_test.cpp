// The host and group model as the host phase turns it into commands: host
// test, per-host files, limit and curve lines, LAN devices, groups, ranges,
// marks and the pseudo-hosts.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using shtest::lines_starting;
using Lines = std::vector<std::string>;

TEST(HostList, WordsNameHostsAndValuesDecide) {
  Appliance a;
  a.set("ALL", "5 05  255 256 600 abc 0 7 07 590 591").set("ADR", "7");
  auto r = a.run("shaper-htb", Dir::In, {"--init"});
  // Five setting lines, in list order: 0, 255, 591, 600, abc and 7 (the value of ADR) give none,
  // while 256 and 590 do. 05 and 07 keep their leading zeros in the address, and every host gets
  // the default 800000/80000 pair.
  EXPECT_EQ(lines_starting(r.out, " setting"),
            (Lines{" setting 192.168.1.5 ceil/rate:800000/80000  ", " setting 192.168.1.05 ceil/rate:800000/80000  ",
                   " setting 192.168.1.256 ceil/rate:800000/80000  ", " setting 192.168.1.07 ceil/rate:800000/80000  ",
                   " setting 192.168.1.590 ceil/rate:800000/80000  "}));
  // The class id keeps the word as written, 10:05, and the trailing space keeps longer ids such as
  // 10:050 from matching.
  EXPECT_EQ(a.tc_with({"classid 10:05 "}).size(), 1u);
  // The queue handle is 5 followed by the word: 505 for host 05, where host 5 gets 55, so exactly
  // one line matches.
  EXPECT_EQ(a.tc_with({"handle 505 "}).size(), 1u);
  // Host 256 has no address of its own: class and queue, no filter.
  EXPECT_EQ(a.tc_with({"10:256"}), (Lines{"class add dev eth1 parent 10:1110 classid 10:256 htb rate 80000 ceil "
                                          "800000 prio 4 quantum 1500",
                                          "qdisc add dev eth1 parent 10:256 handle 5256 sfq quantum 1500 perturb 5"}));
}

// Limit lines and curve lines as HFSC class texts.
TEST(LimitLine, WordsByPositionGiveRateBoundIsolationAndCurves) {
  struct Case {
    const char* limit;  // nullptr: no file
    const char* curve;  // nullptr: no file
    Dir dir;
    const char* summary;
    const char* texts;  // the class command after "hfsc "
  } cases[] = {
      {"64", nullptr, Dir::In, "ceil/rate:800/512  ", "ls rate 512kbit  ul rate 800kbit"},
      {"64 B", nullptr, Dir::In, "ceil/rate:512/512 bounded(nie od innych) ", "ls rate 512kbit  ul rate 512kbit"},
      {"64  I 32", nullptr, Dir::In, "ceil/rate:800/512  isolated(nie innym)",
       "ls rate 512kbit rt rate 256kbit ul rate 800kbit"},
      {"64  I", nullptr, Dir::In, "ceil/rate:800/512  isolated(nie innym)",
       "ls rate 512kbit rt rate 512kbit ul rate 800kbit"},
      {"64 b i 32", nullptr, Dir::In, "ceil/rate:800/512  ", "ls rate 512kbit  ul rate 800kbit"},
      {"64  I 32", "100 128 50 64", Dir::In, "ceil/rate:800/512  isolated(nie innym)",
       "ls m1 1024kbit d 100.0ms m2 512kbit rt m1 512kbit d 50.0ms m2 256kbit ul rate 800kbit"},
      {"64", "100 128", Dir::In, "ceil/rate:800/512  ", "ls m1 1024kbit d 100.0ms m2 512kbit  ul rate 800kbit"},
      {"64", "", Dir::In, "ceil/rate:800/512  ", "ls m1 0kbit d 0.0ms m2 512kbit  ul rate 800kbit"},
      {"0", nullptr, Dir::In, "ceil/rate:800/8  ", "ls rate 8kbit  ul rate 800kbit"},
      {"-3 B", nullptr, Dir::In, "ceil/rate:8/8 bounded(nie od innych) ", "ls rate 8kbit  ul rate 8kbit"},
      {"  12.9x  ", nullptr, Dir::In, "ceil/rate:800/96  ", "ls rate 96kbit  ul rate 800kbit"},
      {"", nullptr, Dir::In, "ceil/rate:800/80  ", "ls rate 80kbit  ul rate 800kbit"},
      {nullptr, nullptr, Dir::In, "ceil/rate:800/80  ", "ls rate 80kbit  ul rate 800kbit"},
      {nullptr, nullptr, Dir::Out, "ceil/rate:400/40  ", "ls rate 40kbit  ul rate 400kbit"},
      {"64 B", nullptr, Dir::Out, "ceil/rate:512/512 bounded(nie od innych) ", "ls rate 512kbit  ul rate 512kbit"},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "25");
    std::string dir = c.dir == Dir::In ? "qos.in/" : "qos.out/";
    if (c.limit) a.file(dir + "25", std::string(c.limit) + "\n");
    // The curve file sits beside the limit file as 25+. Each pair is a delay in ms and a kB/s
    // value that become d and m1, first for ls and, with I, then for rt: 100 128 50 64 gives ls m1
    // 1024kbit d 100.0ms and rt m1 512kbit d 50.0ms. An empty file gives m1 0kbit d 0.0ms, and m2
    // stays the rate.
    if (c.curve) a.file(dir + "25+", c.curve);
    // Only host 25's class command fails, so standard error holds exactly one line, the one
    // checked below.
    a.t.fail_when("tc", ":25 hfsc");  // the class command's exact text shows on standard error
    auto r = a.run("shaper-hfsc", c.dir, {"--init"});
    // The label names both inputs, with (none) for a missing file, so each failure shows its case.
    std::string label = std::string(c.limit ? c.limit : "(none)") + " / " + (c.curve ? c.curve : "(none)");
    // at(0) throws when no setting line is printed, and gtest reports the exception as a failure.
    EXPECT_EQ(lines_starting(r.out, " setting").at(0), std::string(" setting 192.168.1.25 0 ") + c.summary) << label;
    auto err = rig::split_lines(r.err);
    // ASSERT ends the whole test on a mismatch, because the next line indexes err[0].
    ASSERT_EQ(err.size(), 1u) << label << r.err;
    // find gives the start of " hfsc ", and adding its six characters leaves only the class
    // parameters.
    EXPECT_EQ(err[0].substr(err[0].find(" hfsc ") + 6), c.texts) << label;
  }
}

TEST(LimitLine, LongLimitFileIsCutAt64AfterTrimming) {
  Appliance a;
  a.set("ALL", "25");
  // Seventy spaces, then 65 digits: once the spaces are trimmed, the cut at 64 characters drops
  // the final 9.
  a.file("qos.in/25", std::string(70, ' ') + "8" + std::string(63, '0') + "9");
  auto r = a.run("shaper-hfsc", Dir::In, {"--check"});
  // 64 characters: an eight and 63 zeros read as a huge number, wrapped to an int.
  EXPECT_EQ(lines_starting(r.out, " checking").size(), 1u);
  // The huge value neither stops the host's check line nor makes the run fail.
  EXPECT_EQ(r.status, 0);
}

TEST(HostFiles, PriorityAliasAndLevel) {
  Appliance a;
  a.set("ALL", "25 26 27 300 301");
  a.file("pri/25", "1\n").file("pri/26", "")  // present but empty: 0
      .file("ali/27-ip", "  10.5.5.5  \n")
      .file("ind/27", "whatever")               // plain host: level 1
      .file("ali/300-ip", "10.6.6.6");          // above 254 with an alias: filtered
  auto r = a.run("shaper-htb", Dir::In, {"--init"});
  // The number in pri/25 reaches the class command as prio 1.
  EXPECT_NE(a.tc_with({"classid 10:25 "})[0].find(" prio 1 quantum 1500"), std::string::npos);
  EXPECT_NE(a.tc_with({"classid 10:26 "})[0].find(" prio 0 quantum 1500"), std::string::npos);
  EXPECT_EQ(lines_starting(r.out, " setting 10.5.5.5").size(), 1u);
  // Level 1 from a non-numeric ind file gives filter prio 5, while host 300 without an ind file
  // gets prio 10.
  EXPECT_EQ(a.tc_with({"flowid 10:27"}),
            Lines{"filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip dst 10.5.5.5/32 flowid 10:27"});
  EXPECT_EQ(a.tc_with({"flowid 10:300"}),
            Lines{"filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip dst 10.6.6.6/32 flowid 10:300"});
  // Host 301 is above 254 and has no alias, so, like host 256 in HostList, it gets no filter.
  EXPECT_TRUE(a.tc_with({"flowid 10:301"}).empty());

  Appliance b;
  b.set("ALL", "27").file("ind/27", "3");
  b.run("shaper-htb", Dir::Out, {"--init"});
  // Level 3 in the out direction gives prio 2. Out filters sit on eth0 under 20: and match the
  // source address rather than the destination.
  EXPECT_EQ(b.tc_with({"flowid 20:27"}),
            Lines{"filter add dev eth0 parent 20: prio 2 protocol ip u32 match ip src 192.168.1.27/32 flowid 20:27"});
}

TEST(HostFiles, OnlyipComparesTheAddressNotTheAlias) {
  Appliance a;
  a.set("ALL", "25 26").file("ali/25-ip", "10.5.5.5");
  auto r = a.run("shaper-hfsc", Dir::In, {"--check", "10.5.5.5"});
  EXPECT_TRUE(lines_starting(r.out, " checking").empty());
  r = a.run("shaper-hfsc", Dir::In, {"--check", "192.168.1.25"});
  EXPECT_EQ(lines_starting(r.out, " checking"), Lines{" checking 10.5.5.5 0 ceil/rate:800/80  "});
}

TEST(LanDevices, PerHostDeviceFilesPickDeviceAndHandles) {
  Appliance a;
  a.set("ALL", "25 26 27 28").set("LANDEV", "eth2 eth3 eth4");
  // eth4 is listed in LANDEV and eth9, after trimming, is not. Host 27's file is empty and host 28
  // has no file.
  a.file("ali/25-dev", "eth4\n").file("ali/26-dev", " eth9 ").file("ali/27-dev", "");
  a.run("shaper-hfsc", Dir::In, {"--init"});
  // eth4 is third in LANDEV, so index 3 turns the base 10 into 13: the parent is 13:1113 and the
  // handle 13:, and the filter is on eth4 too.
  EXPECT_EQ(a.tc_with({":25"}),
            (Lines{"class add dev eth4 parent 13:1113 classid 13:25 hfsc ls rate 80kbit ul rate 800kbit",
                   "qdisc add dev eth4 parent 13:25 handle 525 sfq quantum 1500 perturb 5",
                   "filter add dev eth4 parent 13: prio 10 protocol ip u32 match ip dst 192.168.1.25/32 flowid 13:25"}));
  // A device that is not listed gets the commands with index 0.
  EXPECT_EQ(a.tc_with({":26"}),
            (Lines{"class add dev eth9 parent 10:1110 classid 10:26 hfsc ls rate 80kbit ul rate 800kbit",
                   "qdisc add dev eth9 parent 10:26 handle 526 sfq quantum 1500 perturb 5",
                   "filter add dev eth9 parent 10: prio 10 protocol ip u32 match ip dst 192.168.1.26/32 flowid 10:26"}));
  // An empty device file and a missing one both leave the host on eth1 at index 0. The first 20
  // characters cover the device name.
  EXPECT_EQ(a.tc_with({"classid 10:27 "})[0].substr(0, 20), "class add dev eth1 p");
  EXPECT_EQ(a.tc_with({"classid 10:28 "})[0].substr(0, 20), "class add dev eth1 p");
  // The out direction keeps DEVOUT whatever the device file says.
  Appliance b;
  b.set("ALL", "25").set("LANDEV", "eth2").file("ali/25-dev", "eth2");
  b.run("shaper-htb", Dir::Out, {"--init"});
  // The three commands still exist on the out device, and none of them names eth2.
  EXPECT_EQ(b.tc_with({":25"}).size(), 3u);
  EXPECT_EQ(b.tc_with({"eth2"}).size(), 0u);
}

TEST(LanDevices, DeviceFilesAreIgnoredWithImqOrWithoutLanDevices) {
  // With IMQ at 1 or 2, the class, queue and filter all go to imq0, even though the device file
  // names a listed LAN device.
  for (const char* imq : {"1", "2"}) {
    Appliance a;
    a.set("ALL", "25").set("LANDEV", "eth2").set("IMQ", imq).file("ali/25-dev", "eth2");
    a.run("shaper-hfsc", Dir::In, {"--init"});
    EXPECT_EQ(a.tc_with({":25"}).size(), 3u);
    EXPECT_EQ(a.tc_with({":25", "dev imq0 "}).size(), 3u) << imq;
  }
  Appliance a;
  a.set("ALL", "25").file("ali/25-dev", "eth2");
  a.run("shaper-hfsc", Dir::In, {"--init"});
  // Without LANDEV the same device file leaves all three commands on eth1.
  EXPECT_EQ(a.tc_with({":25", "dev eth1 "}).size(), 3u);
}

// Group entries turn into filters; in the in direction the server entries
// come first and name destination ports.
TEST(Groups, EntriesBecomeFiltersInTheInDirection) {
  struct Case {
    // Text of gro/s-300; nullptr leaves the file out.
    const char* server;
    // Text of gro/c-300; nullptr leaves the file out.
    const char* client;
    Lines filters;  // the part between "prio 7 protocol ip u32 " and " flowid 10:300"
  } cases[] = {
      {"T80:192.168.1.10-12", nullptr,
       {"match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.10",
        "match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.11",
        "match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.12"}},
      {nullptr, "U53", {"match ip protocol 17 0xff match ip sport 53 0xffff"}},
      {"I:@", nullptr, {"match ip protocol 1 0xff match ip dst 10.0.0.2"}},
      {"I7:1.2.3.4", nullptr, {"match ip protocol 1 0xff match ip dst 1.2.3.4"}},
      {"80:10.0.0.0/8", nullptr, {"match ip dport 80 0xffff match ip dst 10.0.0.0/8"}},
      {":10.1.1.1", nullptr, {"match ip dst 10.1.1.1"}},
      {"T25:10.0.0.250-260", nullptr,
       {"match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.250",
        "match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.251",
        "match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.252",
        "match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.253",
        "match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.254"}},
      {"T25:10.0.0.300-310", nullptr, {"match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.300"}},
      {"T25:10.0.0.9-5", nullptr, {"match ip protocol 6 0xff match ip dport 25 0xffff match ip dst 10.0.0.9"}},
      {"25:1.2-3", nullptr,
       {"match ip dport 25 0xffff match ip dst 1.2", "match ip dport 25 0xffff match ip dst 1",
        "match ip dport 25 0xffff match ip dst 2", "match ip dport 25 0xffff match ip dst 3"}},
      {"T80", "  U53  T22  ",
       {"match ip protocol 6 0xff match ip dport 80 0xffff", "match ip protocol 17 0xff match ip sport 53 0xffff",
        "match ip protocol 6 0xff match ip sport 22 0xffff"}},
      {"X", nullptr, {"match ip dport X 0xffff"}},
      {"", nullptr, {}},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "300");
    if (c.server) a.file("gro/s-300", c.server);
    if (c.client) a.file("gro/c-300", c.client);
    a.run("shaper-hfsc", Dir::In, {"--init"});
    Lines got;
    // Host 300 has no level file, so each group filter sits at prio 7 on eth1 under 10:.
    for (const std::string& f : a.tc_with({"filter add dev eth1 parent 10: prio 7 protocol ip u32 "})) {
      std::string body = f.substr(std::string("filter add dev eth1 parent 10: prio 7 protocol ip u32 ").size());
      // 14 is the length of " flowid 10:300", so every filter must end in the host's class, and
      // the part before it is kept.
      EXPECT_EQ(body.substr(body.size() - 14), " flowid 10:300");
      got.push_back(body.substr(0, body.size() - 14));
    }
    EXPECT_EQ(got, c.filters) << (c.server ? c.server : "") << " / " << (c.client ? c.client : "");
    // The class and the queue each carry 10:300 once, plus one line per filter; the empty server
    // file gives no filter.
    EXPECT_EQ(a.tc_with({"10:300"}).size(), 2 + c.filters.size());  // class, queue, filters
  }
}

TEST(Groups, OutDirectionWalksClientsFirstAndPrefersMarks) {
  Appliance a;
  a.set("ALL", "300")
      .set("ALLMARKS", "11 40")
      .set("IP_MARKS", "_10.0.0.7_77 _192.168.1.12_301 _10.9.9.9_")
      .file("gro/s-300", "T80:192.168.1.10-13 U9:10.9.9.9")
      .file("gro/c-300", "T443:10.0.0.7 U53:10.0.0.10-11");
  a.run("shaper-hfsc", Dir::Out, {"--init"});
  // Host 300 without a level file gets prio 4 in the out direction, against 7 in the in direction.
  std::string head = "filter add dev eth0 parent 20: prio 4 protocol ip u32 ";
  EXPECT_EQ(a.tc_with({head}),
            (Lines{head + "match ip protocol 6 0xff match ip dport 443 0xffff match mark 77 0xffff flowid 20:300",
                   head + "match ip protocol 17 0xff match ip dport 53 0xffff match ip src 10.0.0.10 flowid 20:300",
                   // 11 is marked, but 10.0.0. is not the local network
                   head + "match ip protocol 17 0xff match ip dport 53 0xffff match ip src 10.0.0.11 flowid 20:300",
                   head + "match ip protocol 6 0xff match ip sport 80 0xffff match ip src 192.168.1.10 flowid 20:300",
                   head + "match ip protocol 6 0xff match ip sport 80 0xffff match mark 11 0xffff flowid 20:300",
                   head + "match ip protocol 6 0xff match ip sport 80 0xffff match mark 301 0xffff flowid 20:300",
                   head + "match ip protocol 6 0xff match ip sport 80 0xffff match ip src 192.168.1.13 flowid 20:300",
                   head + "match ip protocol 17 0xff match ip sport 9 0xffff match ip src 10.9.9.9 flowid 20:300"}));
}

TEST(Groups, ImqFlagAndQos3RaiseTheLevelAndAddTheRouterMark) {
  struct Case {
    Dir dir;
    const char* qos3;
    bool imq_flag;
    const char* level;  // nullptr: no file
    const char* filter;
  } cases[] = {
      {Dir::In, "1", true, nullptr,
       "filter add dev eth1 parent 10: prio 6 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "match ip dst 10.0.0.2 flowid 10:300"},
      {Dir::In, "0", true, nullptr,
       "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "flowid 10:300"},
      {Dir::In, "0", false, "2",
       "filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "flowid 10:300"},
      {Dir::In, "0", false, "4",
       "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "flowid 10:300"},
      {Dir::In, "1", true, "3",
       "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff "
       "match ip dst 10.0.0.2 flowid 10:300"},
      {Dir::Out, "1", true, nullptr,
       "filter add dev eth0 parent 20: prio 3 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff "
       "match ip src 10.0.0.2 match mark 1 0xffff flowid 20:300"},
      {Dir::Out, "0", true, "2",
       "filter add dev eth0 parent 20: prio 2 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff "
       "match mark 1 0xffff flowid 20:300"},
      {Dir::Out, "0", false, "1",
       "filter add dev eth0 parent 20: prio 3 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff "
       "flowid 20:300"},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "300").set("QOS3", c.qos3).file("gro/s-300", "T80");
    // The flag is an empty file named after the host.
    if (c.imq_flag) a.file("imq/300", "");
    if (c.level) a.file("ind/300", c.level);
    a.run("shaper-htb", c.dir, {"--init"});
    // Host 300 has exactly one filter, from the T80 server entry, which has no address.
    EXPECT_EQ(a.tc_with({"filter add", ":300"}), Lines{c.filter}) << c.qos3 << c.imq_flag << (c.level ? c.level : "-");
  }
}

TEST(Marks, AllmarksMarksOutDirectionHosts) {
  struct Case {
    const char* adr;
    const char* allmarks;
    Lines marked;  // hosts whose filter matches their mark
  } cases[] = {
      {"1", "12 13 999", {"12", "13"}},
      {"", "12 13", {}},
      {"12", "12 13", {"13"}},
      {"591", "12 13", {}},
      {"1", "12  13", {"12"}},
      {"1", " 12", {}},
  };
  // A host is marked when its number is a word of the single-space ALLMARKS list. 999 names no
  // host, a doubled space loses 13, and a leading space loses 12. ADR decides as well: with 1 both
  // count, with 12 only 13, and with an empty value or 591 neither.
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "12 13").set("ADR", c.adr).set("ALLMARKS", c.allmarks);
    a.run("shaper-hfsc", Dir::Out, {"--init"});
    Lines got;
    for (const char* h : {"12", "13"})
      if (!a.tc_with({std::string("match mark ") + h + " 0xffff flowid 20:" + h}).empty()) got.push_back(h);
    EXPECT_EQ(got, c.marked) << c.adr << " / " << c.allmarks;
  }
}

TEST(Marks, AliasAddressTakesItsMarkFromIpMarks) {
  Appliance a;
  a.set("ALL", "25 26").set("IP_MARKS", "_10.1.1.5_300 _10.1.1.50_").file("ali/25-ip", "10.1.1.5")
      .file("ali/26-ip", "10.1.1.50");
  // Host 25's alias has a mark in IP_MARKS, so its filter matches a mark instead of the address.
  // That mark is the host number 25, not the 300 in the entry. Host 26's entry has no mark, so it
  // keeps the src /32 filter.
  a.run("shaper-htb", Dir::Out, {"--init"});
  EXPECT_EQ(a.tc_with({"flowid 20:25"}),
            Lines{"filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 25 0xffff flowid 20:25"});
  EXPECT_EQ(a.tc_with({"flowid 20:26"}),
            Lines{"filter add dev eth0 parent 20: prio 5 protocol ip u32 match ip src 10.1.1.50/32 flowid 20:26"});
}

// The pseudo-hosts: GRE (256 with IGRE 1) and P2P (257, or CL_IPP2P).
TEST(PseudoHosts, GreFiltersInEveryDisciplineAndImqMode) {
  struct Case {
    const char* program;
    const char* imq;
    bool behind_lan;  // host 256 behind the second LAN device
    Lines filters;
  } cases[] = {
      {"shaper-hfsc", "0", false,
       {"filter add dev eth1 parent 10: prio 4 protocol ip u32 match mark 256 0xffff flowid 10:256",
        "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip src 10.8.0.0/24 flowid 10:256",
        "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip protocol 47 0xff flowid 10:256"}},
      {"shaper-hfsc", "0", true,
       {"filter add dev eth3 parent 12: prio 4 protocol ip u32 match mark 256 0xffff flowid 12:256",
        "filter add dev eth3 parent 12: prio 4 protocol ip u32 match ip src 10.8.0.0/24 flowid 12:256",
        "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip protocol 47 0xff flowid 10:256"}},
      {"shaper-htb", "0", true,
       {"filter add dev eth3 parent 12: prio 4 protocol ip u32 match mark 256 0xffff flowid 12:256",
        "filter add dev eth3 parent 12: prio 4 protocol ip u32 match ip src 10.8.0.0/24 flowid 12:256",
        "filter add dev eth3 parent 12: prio 4 protocol ip u32 match ip protocol 47 0xff flowid 12:256"}},
      {"shaper-cbq", "0", true,
       {"filter add dev eth3 parent 12: prio 4 protocol ip u32 match mark 256 0xffff flowid 12:256",
        "filter add dev eth3 parent 12: prio 4 protocol ip u32 match ip src 10.8.0.0/24 flowid 12:256",
        "filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip protocol 47 0xff flowid 10:256"}},
      {"shaper-htb", "1", true,
       {"filter add dev imq0 parent 10: prio 4 protocol ip u32 match mark 256 0xffff flowid 10:256",
        "filter add dev imq0 parent 10: prio 4 protocol ip u32 match ip src 10.8.0.0/24 flowid 10:256",
        "filter add dev imq0 parent 10: prio 4 protocol ip u32 match ip protocol 47 0xff flowid 10:256"}},
  };
  // Host 256 with IGRE 1 gets three filters: its mark 256, the VPNS network and GRE protocol 47.
  // Behind eth3, which is second in LANDEV and so under 12:, the mark and network filters move
  // there in every discipline. The protocol filter moves only with shaper-htb. With IMQ 1, all
  // three go to imq0 under 10:.
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "256").set("IGRE", "1").set("IMQ", c.imq).set("LANDEV", "eth2 eth3");
    if (c.behind_lan) a.file("ali/256-dev", "eth3");
    a.run(c.program, Dir::In, {"--init"}, false, {{"VPNS", "10.8.0.0-10.8.0.9,x"}});
    EXPECT_EQ(a.tc_with({"filter add", ":256"}), c.filters) << c.program << " imq " << c.imq;
  }
}

TEST(PseudoHosts, VpnFilterNeedsVpnsToExist) {
  for (const char* vpns : {"unset", ""}) {
    Appliance a;
    a.set("ALL", "256").set("IGRE", "1");
    std::vector<std::pair<std::string, std::string>> env;
    // Unset leaves VPNS out of the environment, while the empty string sets it to nothing.
    if (std::string(vpns) != "unset") env.push_back({"VPNS", vpns});
    a.run("shaper-hfsc", Dir::In, {"--init"}, false, env);
    auto vpn = a.tc_with({"match ip src", "flowid 10:256"});
    // An unset VPNS gives no network filter, while a set but empty one still gives it, with
    // nothing before /24.
    if (env.empty())
      EXPECT_TRUE(vpn.empty());
    else
      EXPECT_EQ(vpn, Lines{"filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip src /24 flowid 10:256"});
  }
}

TEST(PseudoHosts, OutDirectionAndP2pNumbers) {
  struct Case {
    const char* program;
    Dir dir;
    const char* all;
    std::vector<std::pair<std::string, std::string>> settings;
    Lines filters;  // filters of hosts above 254
  } cases[] = {
      {"shaper-hfsc", Dir::Out, "256", {{"IGRE", "1"}},
       {"filter add dev eth0 parent 20: prio 1 protocol ip u32 match ip protocol 47 0xff flowid 20:256"}},
      {"shaper-hfsc", Dir::Out, "256", {{"IGRE", "2"}}, {}},
      {"shaper-hfsc", Dir::In, "257", {{"IPP2P", "2"}},
       {"filter add dev eth1 parent 10: prio 4 protocol ip u32 match mark 257 0xffff flowid 10:257"}},
      {"shaper-hfsc", Dir::Out, "257", {{"IPP2P", "1"}},
       {"filter add dev eth0 parent 20: prio 1 protocol ip u32 match mark 257 0xffff flowid 20:257"}},
      {"shaper-hfsc", Dir::Out, "257", {{"IPP2P", "3"}}, {}},
      {"shaper-htb", Dir::In, "257 300", {{"IPP2P", "1"}, {"CL_IPP2P", "300"}},
       {"filter add dev eth1 parent 10: prio 4 protocol ip u32 match mark 300 0xffff flowid 10:300"}},
      {"shaper-cbq", Dir::Out, "257 300", {{"IPP2P", "1"}, {"CL_IPP2P", "300"}},
       {"filter add dev eth0 parent 20: prio 1 protocol ip u32 match mark 300 0xffff flowid 20:300"}},
      {"shaper-htb", Dir::In, "256", {{"IPP2P", "1"}, {"CL_IPP2P", "256"}, {"IGRE", "1"}},
       {"filter add dev eth1 parent 10: prio 4 protocol ip u32 match mark 256 0xffff flowid 10:256"}},
  };
  // In the out direction, IGRE 1 gives only the protocol 47 filter, at prio 1, and IGRE 2 gives
  // none. IPP2P 2 in and IPP2P 1 out give host 257 its mark filter, and IPP2P 3 out gives none.
  // CL_IPP2P moves that mark filter to the named host, with that host's number as the mark, and
  // leaves 257 without one. When CL_IPP2P names 256 and IGRE is 1, the mark filter replaces 256's
  // GRE filters.
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", c.all);
    // The structured binding applies each case's settings, in order, before the run.
    for (const auto& [k, v] : c.settings) a.set(k, v);
    a.run(c.program, c.dir, {"--init"});
    Lines got;
    for (const std::string& f : a.tc_with({"filter add"}))
      for (const char* w : {":256", ":257", ":300"})
        if (f.size() > 4 && f.compare(f.size() - 4, 4, w) == 0) got.push_back(f);
    EXPECT_EQ(got, c.filters) << c.program << " " << c.all;
  }
}

}  // namespace
