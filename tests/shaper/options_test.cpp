// Settings that change the trees only when switched on: the default class
// held inside the band (QOS_DEFAULT_CLASS) and mark filters moved out of u32
// (QOS_MARK_COMPAT). Off, absent or 0, they leave every command as it was.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using Lines = std::vector<std::string>;

const char* const kPrograms[] = {"shaper-hfsc", "shaper-htb", "shaper-cbq"};

// An appliance with a LAN device, a marked host, a group and the router's
// own mark: every kind of filter the options touch.
void rich(Appliance& a) {
  a.set("ALL", "5 40 310").set("LANDEV", "eth2").set("IP_eth2", "192.168.2.1");
  a.set("ALLMARKS", "40").set("QOS_LOC_MARK", "255").set("SQUID", "1").set("SQUID_PORT", "3128");
  a.file("gro/c-310", "T80 U53:10.1.1.1");
}

TEST(Options, OffOrAbsentLeavesEveryCommandAsItWas) {
  for (const char* program : kPrograms) {
    for (Dir dir : {Dir::In, Dir::Out}) {
      Appliance plain;
      rich(plain);
      plain.run(program, dir, {"--init"});
      for (const char* key : {"QOS_DEFAULT_CLASS", "QOS_MARK_COMPAT"}) {
        Appliance off;
      rich(off);
        off.set(key, "0");
        off.run(program, dir, {"--init"}, false, {{"LS_MARK_FORM", "classify"}});
        EXPECT_EQ(off.tc(), plain.tc()) << program << " " << key << " " << dir;
      }
      // Switched on where the kernel matches marks itself: nothing moves.
      Appliance u32;
      rich(u32);
      u32.set("QOS_MARK_COMPAT", "1");
      u32.run(program, dir, {"--init"});
      EXPECT_EQ(u32.tc(), plain.tc()) << program << " u32 " << dir;
    }
  }
}

TEST(DefaultClass, HangsUnderTheBandWithItsOwnRateAndCeiling) {
  struct Case {
    const char* program;
    Dir dir;
    Lines expected;  // the default class commands and the root qdiscs
  } cases[] = {
      {"shaper-htb", Dir::In,
       {"qdisc add dev eth1 root handle 10: htb default 4000",
        "qdisc add dev eth2 root handle 11: htb default 4001",
        "class add dev eth1 parent 10:1110 classid 10:4000 htb rate 8000 ceil 800000 prio 6",
        "class add dev eth2 parent 11:1111 classid 11:4001 htb rate 8000 ceil 800000 prio 6"}},
      {"shaper-htb", Dir::Out,
       {"qdisc add dev eth0 root handle 20: htb default 4000",
        "class add dev eth0 parent 20:1110 classid 20:4000 htb rate 8000 ceil 400000 prio 6"}},
      {"shaper-hfsc", Dir::In,
       {"qdisc add dev eth1 root handle 10: hfsc default 4000",
        "qdisc add dev eth2 root handle 11: hfsc default 4001",
        "class add dev eth1 parent 10:1110 classid 10:4000 hfsc sc rate 8kbit ul rate 800kbit",
        "class add dev eth2 parent 11:1111 classid 11:4001 hfsc sc rate 8kbit ul rate 800kbit"}},
      {"shaper-hfsc", Dir::Out,
       {"qdisc add dev eth0 root handle 20: hfsc default 4000",
        "class add dev eth0 parent 20:1110 classid 20:4000 hfsc sc rate 8kbit ul rate 400kbit"}},
      {"shaper-cbq", Dir::In,
       {"qdisc add dev eth1 root handle 10: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
        "qdisc add dev eth2 root handle 11: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
        "class add dev eth1 parent 10: classid 10:4000 est 1sec 8sec cbq bandwidth 100Mbit rate 800000 "
        "allot 1504 weight 1 prio 6 maxburst 5 avpkt 1000 defmap 3f bounded",
        "class add dev eth2 parent 11: classid 11:4001 est 1sec 8sec cbq bandwidth 100Mbit rate 800000 "
        "allot 1504 weight 1 prio 6 maxburst 5 avpkt 1000 defmap 3f bounded"}},
      {"shaper-cbq", Dir::Out,
       {"qdisc add dev eth0 root handle 20: cbq bandwidth 100Mbit avpkt 1000 cell 8",
        "class add dev eth0 parent 20: classid 20:4000 est 1sec 8sec cbq bandwidth 100Mbit rate 400000 "
        "allot 1504 weight 1 prio 6 maxburst 5 avpkt 1000 defmap 3f bounded"}},
  };
  for (const Case& c : cases) {
    Appliance a;
      rich(a);
    a.set("QOS_DEFAULT_CLASS", "1");
    a.run(c.program, c.dir, {"--init"});
    Lines got = a.tc_with({"root handle"});
    for (const std::string& l : a.tc_with({"classid 1"})) if (l.find(":400") != std::string::npos) got.push_back(l);
    for (const std::string& l : a.tc_with({"classid 20:4000"})) got.push_back(l);
    EXPECT_EQ(got, c.expected) << c.program << " " << c.dir;
    // Everything but the default class and the root qdiscs is as without it.
    Appliance plain;
      rich(plain);
    plain.run(c.program, c.dir, {"--init"});
    EXPECT_EQ(a.tc().size(), plain.tc().size()) << c.program;
  }
}

TEST(DefaultClass, RateAndCeilingSettingsStayWithinTheBand) {
  struct Case {
    const char *rate, *ceil;  // QOS_DEFAULT_RATE_IN, QOS_DEFAULT_CEIL_IN (kB/s); band 100
    const char* expected;
  } cases[] = {
      {"", "", "rate 8000 ceil 800000"},        // a hundredth of the band, at least 1 kB/s; the band
      {"20", "50", "rate 160000 ceil 400000"},  // as set
      {"20", "500", "rate 160000 ceil 800000"},  // a ceiling past the band is the band
      {"80", "50", "rate 400000 ceil 400000"},  // a rate past the ceiling is the ceiling
      {"x", "0", "rate 8000 ceil 800000"},      // unreadable numbers: the defaults
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "").set("QOS_DEFAULT_CLASS", "1");
    a.set("QOS_DEFAULT_RATE_IN", c.rate).set("QOS_DEFAULT_CEIL_IN", c.ceil);
    a.run("shaper-htb", Dir::In, {"--init"});
    EXPECT_EQ(a.tc_with({"classid 10:4000"}),
              Lines{std::string("class add dev eth1 parent 10:1110 classid 10:4000 htb ") + c.expected + " prio 6"})
        << c.rate << "/" << c.ceil;
  }
  // A band of 1000 kB/s: its hundredth.
  Appliance a;
  a.set("ALL", "").set("QOS_DEFAULT_CLASS", "1").set("QOS_BAND_OUT", "1000");
  a.run("shaper-hfsc", Dir::Out, {"--init"});
  EXPECT_EQ(a.tc_with({"classid 20:4000"}),
            Lines{"class add dev eth0 parent 20:1110 classid 20:4000 hfsc sc rate 80kbit ul rate 8000kbit"});
}

// The out tree of a marked host behind plain hosts of the same priority:
// the firewall sends the router's mark and host 40's mark to their classes
// and lets the hosts' addresses that precede host 40 go on to tc's filters.
TEST(MarkCompat, ClassifyKeepsEveryMarkFilterAtItsPlace) {
  Appliance a;
  a.set("ALL", "2 40 310").set("ALLMARKS", "40").set("QOS_MARK_COMPAT", "1");
  a.file("gro/c-310", "T80 25");
  a.file("ind/310", "3");  // its filters come first (priority 1)
  auto r = a.run("shaper-htb", Dir::Out, {"--init"}, false, {{"LS_MARK_FORM", "classify"}});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(a.tc_with({"match mark"}).empty());
  // The tc filters that remain are the ones without a mark, in their order.
  EXPECT_EQ(a.tc_with({"filter add", "prio 5"}),
            Lines{"filter add dev eth0 parent 20: prio 5 protocol ip u32 match ip src 192.168.1.2/32 flowid 20:2"});
  Lines expected = {
      "-t mangle -D POSTROUTING -o eth0 -j lsmark-eth0",
      "-t mangle -F lsmark-eth0",
      "-t mangle -X lsmark-eth0",
      "-t mangle -N lsmark-eth0",
      "-t mangle -A POSTROUTING -o eth0 -j lsmark-eth0",
      "-t mangle -A lsmark-eth0 -p 6 -m tcp --dport 80 -j RETURN",
      "-t mangle -A lsmark-eth0 -m u32 --u32 20&0xFFFF=25 -j RETURN",
      "-t mangle -A lsmark-eth0 -m mark --mark 1/0xffff -j CLASSIFY --set-class 20:8001",
      "-t mangle -A lsmark-eth0 -m mark --mark 1/0xffff -j RETURN",
      "-t mangle -A lsmark-eth0 -s 192.168.1.2/32 -j RETURN",
      "-t mangle -A lsmark-eth0 -m mark --mark 40/0xffff -j CLASSIFY --set-class 20:40",
      "-t mangle -A lsmark-eth0 -m mark --mark 40/0xffff -j RETURN",
  };
  EXPECT_EQ(a.t.lines("iptables"), expected);
}

TEST(MarkCompat, RefusedWhereTheFirewallCannotComeFirst) {
  // IMQ devices take their packets before POSTROUTING: refused, with the filter.
  Appliance a;
  a.set("ALL", "40").set("ALLMARKS", "40").set("QOS_MARK_COMPAT", "1").set("IMQ", "2");
  auto r = a.run("shaper-htb", Dir::Out, {"--init"}, false, {{"LS_MARK_FORM", "classify"}});
  EXPECT_NE(r.err.find("refused, mark filter on an IMQ device without u32 mark matching : "
                       "/ips/tc filter add dev imq1 parent 20: prio 5 protocol ip u32 match mark 40 0xffff  flowid 20:40"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(a.tc_with({"match mark"}).empty());
  // Dry runs issue nothing, in the firewall either.
  Appliance dry;
  dry.set("ALL", "40").set("ALLMARKS", "40").set("QOS_MARK_COMPAT", "1");
  dry.run("shaper-htb", Dir::Out, {"--init"}, true, {{"LS_MARK_FORM", "classify"}});
  EXPECT_TRUE(dry.t.lines("iptables").empty());
}

}  // namespace
