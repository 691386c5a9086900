// The root and final phases around the hosts: router addresses, local mark,
// LAN router classes, bridge, IMQ classes, router mark priority and squid.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using Lines = std::vector<std::string>;

// Drops the first three commands, which these tests treat as the resets sent before any tree is
// built. A list shorter than three comes back empty instead of the iterator running past its end:
// for example, size 2 gives begin()+2, which is end().
Lines without_resets(const Lines& all) {
  Lines kept(all.begin() + (all.size() >= 3 ? 3 : all.size()), all.end());
  return kept;
}

// With ALL empty there are no host commands, so what is left between the resets and the final
// phase is the root tree. The values "0" and "" give the same eleven commands, and only "9" adds a
// local mark filter.
TEST(Root, PlainInDirectionHasElevenRootCommands) {
  for (const char* mark : {"0", "", "9"}) {
    Appliance a;
    a.set("ALL", "").set("QOS_LOC_MARK", mark);
    a.run("shaper-hfsc", Dir::In, {"--init"});
    Lines root = without_resets(a.tc());
    // The last twelve commands are the final phase, so they are cut off and only the root commands
    // are compared.
    root.resize(root.size() - 12);  // the final phase
    Lines expected = {
        "qdisc add dev eth1 root handle 10: hfsc default 4000",
        "qdisc del dev eth1 ingress",
        "class add dev eth1 parent 10: classid 10:1110 hfsc sc rate 800kbit ul rate 800kbit",
        "class add dev eth1 parent 10: classid 10:1000 hfsc sc rate 1000mbit ul rate 1000mbit",
        "qdisc add dev eth1 parent 10:1000 handle 1000 sfq quantum 1500 perturb 5",
        "filter add dev eth1 parent 10: prio 3 protocol ip u32 match ip src 192.168.1.1/32 flowid 10:1000",
        "filter add dev eth1 parent 10: prio 3 protocol ip u32 match ip src 10.0.0.2/32 flowid 10:1000",
        "class add dev eth1 parent 10: classid 10:2000 hfsc sc rate 10mbit ul rate 10mbit",
        "qdisc add dev eth1 parent 10:2000 handle 2000 sfq quantum 1500 perturb 5",
        "class add dev eth1 parent 10: classid 10:4000 hfsc sc rate 10mbit ul rate 10mbit",
        "qdisc add dev eth1 parent 10:4000 handle 4000 sfq quantum 1500 perturb 5",
    };
    if (std::string(mark) == "9")
      expected.insert(expected.begin() + 6,
                      "filter add dev eth1 parent 10: prio 3 protocol ip u32 match mark 9 0xffff flowid 10:1000");
    // Streaming the mark names the failing iteration in the test output.
    EXPECT_EQ(root, expected) << mark;
  }
}

// LANDEV eth2 gets parent 11: and eth3 gets parent 12:. Without the bridge, only eth3 has an
// address (IP_eth3), so only eth3 gets router filters, using its own address. With the bridge,
// both devices get filters on the SUBNET plus ADR address.
TEST(Root, LanRouterClassNeedsAnAddressOrTheBridge) {
  struct Case {
    const char* bridge;
    Lines router_filters;  // on the LAN devices
  } cases[] = {
      {"0",
       {"filter add dev eth3 parent 12: prio 3 protocol ip u32 match ip src 192.168.3.1/32 flowid 12:1002",
        "filter add dev eth3 parent 12: prio 3 protocol ip u32 match ip src 10.0.0.2/32 flowid 12:1002"}},
      {"1",
       {"filter add dev eth2 parent 11: prio 3 protocol ip u32 match ip src 192.168.1.1/32 flowid 11:1001",
        "filter add dev eth2 parent 11: prio 3 protocol ip u32 match ip src 10.0.0.2/32 flowid 11:1001",
        "filter add dev eth3 parent 12: prio 3 protocol ip u32 match ip src 192.168.1.1/32 flowid 12:1002",
        "filter add dev eth3 parent 12: prio 3 protocol ip u32 match ip src 10.0.0.2/32 flowid 12:1002"}},
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "").set("LANDEV", "eth2 eth3").set("IP_eth3", "192.168.3.1").set("QOS_BRIDGE", c.bridge);
    a.run("shaper-hfsc", Dir::In, {"--init"});
    // This counts prio-3 filters on every device. Two are on eth1 (ADR and ANYIP) and the rest are
    // on the LAN devices, so with the bridge it is 2 + 4 = 6.
    EXPECT_EQ(a.tc_with({"filter add", "prio 3", "dev eth"}).size(), 2 + c.router_filters.size());
    Lines lan;
    for (const std::string& f : a.tc_with({"filter add", "prio 3"}))
      if (f.find("dev eth1") == std::string::npos) lan.push_back(f);
    EXPECT_EQ(lan, c.router_filters) << c.bridge;
    // Root, spare and default classes exist on both LAN devices either way.
    for (const char* id : {"11:1111", "11:2001", "11:4001", "12:1112", "12:2002", "12:4002"})
      EXPECT_EQ(a.tc_with({"classid " + std::string(id) + " "}).size(), 1u) << id;
    // The eth2 router class 11:1001 exists only with the bridge, since eth2 has no IP_eth2
    // address.
    EXPECT_EQ(a.tc_with({"classid 11:1001"}).size(), c.bridge[0] == '1' ? 1u : 0u);
  }
}

TEST(Root, ImqExternalAddressClassAndIngress) {
  struct Case {
    const char* program;
    const char* imq;
    Dir dir;
    // For IMQ 1 and 2 in the in direction, the tree is on imq0. Each shaper kind builds its own
    // 10:8000 class, and each ANYIPS address gets one prio-8 dst filter. Without IMQ, the in run
    // deletes eth1's ingress and the out run adds one on eth0. The out runs with IMQ produce no
    // matching commands.
    Lines expected;  // commands holding "10:8000" or "ingress" after the resets
  } cases[] = {
      {"shaper-hfsc", "1", Dir::In,
       {"qdisc del dev imq0 ingress",
        "class add dev imq0 parent 10: classid 10:8000 hfsc sc rate 100mbit ul rate 100mbit",
        "qdisc add dev imq0 parent 10:8000 handle 8000 sfq quantum 1500 perturb 5",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.2 flowid 10:8000",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.7 flowid 10:8000"}},
      {"shaper-htb", "2", Dir::In,
       {"qdisc del dev imq0 ingress",
        "class add dev imq0 parent 10: classid 10:8000 htb rate 100mbit ceil 100mbit prio 2",
        "qdisc add dev imq0 parent 10:8000 handle 8000 sfq quantum 1500 perturb 5",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.2 flowid 10:8000",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.7 flowid 10:8000"}},
      {"shaper-cbq", "1", Dir::In,
       {"qdisc del dev imq0 ingress",
        "class add dev imq0 parent 10: classid 10:8000 est 2sec 16sec cbq bandwidth 100Mbit rate 100Mbit allot "
        "1504 weight 1 prio 2 maxburst 10 avpkt 512",
        "qdisc add dev imq0 parent 10:8000 handle 8000 sfq quantum 1500 perturb 5",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.2 flowid 10:8000",
        "filter add dev imq0 parent 10: prio 8 protocol ip u32 match ip dst 10.0.0.7 flowid 10:8000"}},
      {"shaper-hfsc", "0", Dir::In, {"qdisc del dev eth1 ingress"}},
      {"shaper-hfsc", "0", Dir::Out, {"qdisc add dev eth0 handle ffff: ingress"}},
      {"shaper-hfsc", "1", Dir::Out, {}},
      {"shaper-htb", "2", Dir::Out, {}},
  };
  for (const Case& c : cases) {
    Appliance a;
    // ANYIPS has blanks at both ends and a double blank in the middle, yet exactly two filters are
    // expected, one per address.
    a.set("ALL", "").set("IMQ", c.imq).set("ANYIPS", " 10.0.0.2  10.0.0.7 ");
    a.run(c.program, c.dir, {"--init"});
    Lines got;
    for (const std::string& line : without_resets(a.tc()))
      if (line.find("10:8000") != std::string::npos || line.find("ingress") != std::string::npos) got.push_back(line);
    EXPECT_EQ(got, c.expected) << c.program << " imq " << c.imq;
  }
  // IMQ 2 builds the out tree on imq1.
  Appliance a;
  a.set("ALL", "").set("IMQ", "2");
  a.run("shaper-htb", Dir::Out, {"--init"});
  // With IMQ 2, the out direction uses imq1, and its root handle is 20:.
  EXPECT_EQ(a.tc_with({"root handle 20:"}), Lines{"qdisc add dev imq1 root handle 20: htb"});
}

// ADR 254 becomes the mark value of the router filter on class 20:8001. Any non-empty PRIO255
// gives it prio 4, and empty gives prio 5.
TEST(Root, RouterMarkPriorityFollowsPrio255) {
  for (const char* prio255 : {"", "1"}) {
    Appliance a;
    a.set("ALL", "").set("PRIO255", prio255).set("ADR", "254");
    a.run("shaper-cbq", Dir::Out, {"--init"});
    std::string prio = prio255[0] ? "4" : "5";
    EXPECT_EQ(a.tc_with({"flowid 20:8001"}),
              Lines{"filter add dev eth0 parent 20: prio " + prio + " protocol ip u32 match mark 254 0xffff flowid 20:8001"});
  }
}

TEST(Root, OutRouterFilterNeedsIpout) {
  Appliance a;
  // ANYIP is a single blank here.
  a.set("ALL", "").set("ANYIP", " ");  // /ip2/IP1 missing: empty
  a.run("shaper-hfsc", Dir::Out, {"--init"});
  EXPECT_TRUE(a.tc_with({"flowid 20:1000"}).empty());
  // Class 20:1000 is still created even though no filter points at it.
  EXPECT_EQ(a.tc_with({"classid 20:1000"}).size(), 1u);
}

TEST(Final, SquidFilterOnlyInTheInDirection) {
  struct Case {
    const char* program;
    Dir dir;
    const char* squid;
    // catch_all is the number of prio-10 protocol filters. For example, hfsc in with eth1 and eth2
    // has 24, which is twice the 12 of hfsc out.
    size_t catch_all;
    bool squid_filter;
  } cases[] = {
      {"shaper-hfsc", Dir::In, "1", 24, true},  {"shaper-hfsc", Dir::Out, "1", 12, false},
      {"shaper-htb", Dir::In, "1", 2, true},    {"shaper-cbq", Dir::In, "2", 2, false},
      {"shaper-cbq", Dir::Out, "1", 1, false},  {"shaper-htb", Dir::In, "1x", 2, true},
  };
  for (const Case& c : cases) {
    Appliance a;
    // The SQUID value "1x" gets the squid filter just as "1" does, while "2" gets none.
    a.set("ALL", "").set("LANDEV", "eth2").set("SQUID", c.squid).set("SQUID_PORT", "3128");
    a.run(c.program, c.dir, {"--init"});
    EXPECT_EQ(a.tc_with({"prio 10 protocol ip u32 match ip protocol"}).size(), c.catch_all) << c.program;
    Lines squid = a.tc_with({"prio 1 protocol"});
    EXPECT_EQ(squid.size(), c.squid_filter ? 1u : 0u) << c.program;
    if (c.squid_filter) {
      EXPECT_EQ(squid[0], "filter add dev eth1 parent 10: prio 1 protocol ip u32 match mark 3128 0xffff flowid 10:1000");
    }
    // The catch-all filters come after every host's commands and end the run.
    Lines all = a.tc();
    // When the squid filter exists it is the very last command. Otherwise the last command is a
    // catch-all whose flowid holds ":400", as in 10:4000 or 11:4001.
    EXPECT_NE(all.back().find(c.squid_filter ? "3128" : ":400"), std::string::npos) << c.program;
  }
}

TEST(Final, CatchAllProtocolsAlternateBetweenDevices) {
  Appliance a;
  a.set("ALL", "5").set("LANDEV", "eth2");
  a.run("shaper-hfsc", Dir::In, {"--init"});
  Lines all = a.tc();
  // This reads the last four commands. Each protocol gets one filter on eth1, then one on eth2,
  // before the next protocol starts.
  Lines tail(all.end() - 4, all.end());
  EXPECT_EQ(tail, (Lines{"filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip protocol 89 0xff flowid 10:4000",
                         "filter add dev eth2 parent 11: prio 10 protocol ip u32 match ip protocol 89 0xff flowid 11:4001",
                         "filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip protocol 115 0xff flowid 10:4000",
                         "filter add dev eth2 parent 11: prio 10 protocol ip u32 match ip protocol 115 0xff flowid 11:4001"}));
}

}  // namespace
