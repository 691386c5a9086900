// Rates from 1 to 100 Gbit/s and past: every discipline names the exact rate
// in its commands (64-bit numbers, the same digits as before wherever they
// fit in 32 bits) or refuses it, with its limit in words, before anything
// is issued.
#include <gtest/gtest.h>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using shtest::lines_starting;

// What one program does with a band and a host limit of the same kB/s:
// the text its root class and host class carry, or the start of its refusal.
struct Outcome {
  const char* root;  // root class text; refused: nullptr (CBQ: no root class)
  const char* host;  // host class text, or nullptr when refused
  const char* refusal;  // a line of standard error, or nullptr
};

struct Row {
  const char* gbit;
  const char* kbytes;  // QOS_BAND_IN and host 5's limit line
  Outcome htb, hfsc, cbq;
};

constexpr char kHfscWords[] =
    "is more than the hfsc shaper takes: at most 34359738kbit, 4294967 kB/s "
    "(HFSC keeps service curves as 32-bit bytes per second)";
constexpr char kCbqWords[] =
    "is more than the cbq shaper takes: at most 34359738367 bit/s, ";

const Row kRows[] = {
    {"1", "125000",
     {"htb rate 1000000000 ceil 1000000000 prio 2", "htb rate 1000000000 ceil 1000000000 prio 4", nullptr},
     {"sc rate 1000000kbit ul rate 1000000kbit", "ls rate 1000000kbit  ul rate 1000000kbit", nullptr},
     {nullptr, "bandwidth 1250000000 rate 1000000000 allot", nullptr}},
    {"2.147", "268375",
     {"htb rate 2147000000 ceil 2147000000 prio 2", "htb rate 2147000000 ceil 2147000000 prio 4", nullptr},
     {"sc rate 2147000kbit ul rate 2147000kbit", "ls rate 2147000kbit  ul rate 2147000kbit", nullptr},
     {nullptr, "bandwidth 2683750000 rate 2147000000 allot", nullptr}},
    {"2.5", "312500",
     {"htb rate 2500000000 ceil 2500000000 prio 2", "htb rate 2500000000 ceil 2500000000 prio 4", nullptr},
     {"sc rate 2500000kbit ul rate 2500000kbit", "ls rate 2500000kbit  ul rate 2500000kbit", nullptr},
     {nullptr, "bandwidth 3125000000 rate 2500000000 allot", nullptr}},
    {"4.3", "537500",
     {"htb rate 4300000000 ceil 4300000000 prio 2", "htb rate 4300000000 ceil 4300000000 prio 4", nullptr},
     {"sc rate 4300000kbit ul rate 4300000kbit", "ls rate 4300000kbit  ul rate 4300000kbit", nullptr},
     {nullptr, "bandwidth 5375000000 rate 4300000000 allot", nullptr}},
    {"10", "1250000",
     {"htb rate 10000000000 ceil 10000000000 prio 2", "htb rate 10000000000 ceil 10000000000 prio 4", nullptr},
     {"sc rate 10000000kbit ul rate 10000000kbit", "ls rate 10000000kbit  ul rate 10000000kbit", nullptr},
     {nullptr, "bandwidth 12500000000 rate 10000000000 allot", nullptr}},
    // CBQ's class bandwidth (10000 x the limit) passes its limit first.
    {"30", "3750000",
     {"htb rate 30000000000 ceil 30000000000 prio 2", "htb rate 30000000000 ceil 30000000000 prio 4", nullptr},
     {"sc rate 30000000kbit ul rate 30000000kbit", "ls rate 30000000kbit  ul rate 30000000kbit", nullptr},
     {nullptr, nullptr,
      "refused: host 5 in: bandwidth 37500000000 bit/s is more than the cbq shaper takes: at most 34359738367 "
      "bit/s, 3435973 kB/s (CBQ keeps rates as 32-bit bytes per second)\n"}},
    {"40", "5000000",
     {"htb rate 40000000000 ceil 40000000000 prio 2", "htb rate 40000000000 ceil 40000000000 prio 4", nullptr},
     {nullptr, nullptr, "refused: QOS_BAND_IN: rate 40000000kbit "},
     {nullptr, nullptr,
      "refused: host 5 in: rate 40000000000 bit/s is more than the cbq shaper takes: at most 34359738367 bit/s, "
      "4294967 kB/s (CBQ keeps rates as 32-bit bytes per second)\n"}},
    {"100", "12500000",
     {"htb rate 100000000000 ceil 100000000000 prio 2", "htb rate 100000000000 ceil 100000000000 prio 4",
      nullptr},
     {nullptr, nullptr, "refused: QOS_BAND_IN: rate 100000000kbit "},
     {nullptr, nullptr, "refused: host 5 in: rate 100000000000 bit/s "}},
    // Past 64 bits: refused everywhere, never wrapped.
    {"past 64 bits", "99999999999999999999",
     {nullptr, nullptr, "refused: QOS_BAND_IN: a rate past 64 bits; the htb shaper takes at most "
                        "9223372036854775807 bit/s, 1152921504606846 kB/s (64-bit rates)"},
     {nullptr, nullptr, "refused: QOS_BAND_IN: a rate past 64 bits; the hfsc shaper takes at most 34359738kbit"},
     {nullptr, nullptr, "refused: host 5 in: a rate past 64 bits; the cbq shaper takes at most 34359738367 bit/s"}},
};

TEST(Rates, EachDisciplineNamesTheExactRateOrRefusesIt) {
  for (const Row& row : kRows) {
    for (const char* program : {"shaper-htb", "shaper-hfsc", "shaper-cbq"}) {
      const std::string p = program;
      const Outcome& o = p == "shaper-htb" ? row.htb : p == "shaper-hfsc" ? row.hfsc : row.cbq;
      std::string at = p + " at " + row.gbit + " Gbit/s";
      Appliance a;
      a.set("ALL", "5 6").set("QOS_BAND_IN", row.kbytes).file("qos.in/5", row.kbytes);
      // The listing a check runs; where it refuses, a run that issues the
      // commands too.
      auto listed = a.run(program, Dir::In, {"--init"}, true, {{"TC_LIST", "1"}});
      auto root = lines_starting(listed.out, "/ips/tc class add dev eth1 parent 10: classid 10:1110 ");
      auto host = lines_starting(listed.out, "/ips/tc class add dev eth1 parent 10");
      std::erase_if(host, [](const std::string& l) { return l.find(" classid 10:5 ") == std::string::npos; });
      if (o.root) {
        ASSERT_EQ(root.size(), 1u) << at << "\n" << listed.out;
        EXPECT_NE(root[0].find(o.root), std::string::npos) << at << ": " << root[0];
      } else {
        EXPECT_TRUE(root.empty()) << at;
      }
      if (o.host) {
        ASSERT_EQ(host.size(), 1u) << at << "\n" << listed.out;
        EXPECT_NE(host[0].find(o.host), std::string::npos) << at << ": " << host[0];
      } else {
        EXPECT_TRUE(host.empty()) << at << ": " << host[0];
      }
      if (!o.refusal) {
        EXPECT_EQ(listed.err, "") << at;
        EXPECT_EQ(listed.status, 0) << at;
        continue;
      }
      auto run = a.run(program, Dir::In, {"--init"});
      EXPECT_EQ(run.err, listed.err) << at;
      EXPECT_NE(listed.err.find(o.refusal), std::string::npos) << at << ": " << listed.err;
      const char* words = p == "shaper-hfsc" ? kHfscWords : p == "shaper-cbq" ? kCbqWords : "";
      if (std::string(row.gbit) != "past 64 bits") {
        EXPECT_NE(listed.err.find(words), std::string::npos) << at << ": " << listed.err;
      }
      if (std::string(o.refusal).starts_with("refused: QOS_BAND_IN")) {
        // A band it cannot carry: the run stops before it resets anything.
        EXPECT_EQ(run.status, 1) << at;
        EXPECT_TRUE(a.tc().empty()) << at << ": " << a.tc().front();
      } else {
        // A host it cannot carry gets nothing; the others go on.
        EXPECT_EQ(run.status, 0) << at;
        EXPECT_TRUE(a.tc_with({"10:5"}).empty()) << at;
        EXPECT_FALSE(a.tc_with({"classid 10:6 "}).empty()) << at;
      }
    }
  }
}

// The rates an HFSC host's curves take beside its limit: a guaranteed rate
// (limit-line word 4) and the curve line's burst rates, each at its limit
// and one kB/s past it; a band within the limit with one host past it.
TEST(Rates, HfscCurvesAreHeldToTheLimitEachOnItsOwn) {
  struct Case {
    const char* limit;  // host 5's limit line
    const char* curve;  // its curve line, or nullptr
    const char* refusal;
  } cases[] = {
      {"4294967", nullptr, nullptr},
      {"4294968", nullptr, "refused: host 5 in: ls rate 34359744kbit "},
      {"100 B I 4294967", nullptr, nullptr},
      {"100 B I 4294968", nullptr, "refused: host 5 in: rt rate 34359744kbit "},
      {"100 B I", "10 4294967 10 4294967", nullptr},
      {"100 B I", "10 4294968 10 5", "refused: host 5 in: ls m1 34359744kbit "},
      {"100 B I", "10 5 10 99999999999999999999", "refused: host 5 in: a rt m1 past 64 bits"},
      {"-99999999999999999999", nullptr, nullptr},  // below 1: the limit is 1
  };
  for (const Case& c : cases) {
    Appliance a;
    a.set("ALL", "5 6").file("qos.in/5", c.limit);
    if (c.curve) a.file("qos.in/5+", c.curve);
    auto r = a.run("shaper-hfsc", Dir::In, {"--init"});
    EXPECT_EQ(r.status, 0) << c.limit;
    EXPECT_FALSE(a.tc_with({"classid 10:6 "}).empty()) << c.limit;
    if (!c.refusal) {
      EXPECT_EQ(r.err, "") << c.limit;
      EXPECT_EQ(a.tc_with({"classid 10:5 "}).size(), 1u) << c.limit;
      continue;
    }
    EXPECT_EQ(lines_starting(r.err, "refused: ").size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.limit << ": " << r.err;
    EXPECT_TRUE(a.tc_with({"10:5"}).empty()) << c.limit;
  }
  // Within the limit, the guaranteed rate of an isolated host is exact.
  Appliance a;
  a.set("ALL", "5").file("qos.in/5", "100 B I 4294967");
  a.run("shaper-hfsc", Dir::In, {"--init"});
  EXPECT_EQ(a.tc_with({"classid 10:5 "}).at(0),
            "class add dev eth1 parent 10:1110 classid 10:5 hfsc ls rate 800kbit rt rate 34359736kbit ul rate 800kbit");
}

// The default class held inside the band, and a band set out of the way of
// the direction that is run: each direction answers for its own rates.
TEST(Rates, DefaultClassAndTheOtherDirection) {
  Appliance a;
  a.set("ALL", "5").set("QOS_DEFAULT_CLASS", "1").set("QOS_BAND_IN", "12500000").set("QOS_BAND_OUT", "50");
  a.run("shaper-htb", Dir::In, {"--init"});
  EXPECT_EQ(a.tc_with({"classid 10:4000 "}).at(0),
            "class add dev eth1 parent 10:1110 classid 10:4000 htb rate 1000000000 ceil 100000000000 prio 6");
  auto r = a.run("shaper-hfsc", Dir::In, {"--init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refused: QOS_BAND_IN: rate 100000000kbit"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("refused: the default class (QOS_DEFAULT_RATE_IN, QOS_DEFAULT_CEIL_IN): ceil 100000000kbit"),
            std::string::npos)
      << r.err;
  r = a.run("shaper-hfsc", Dir::Out, {"--init"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A dry run without the listing shows the exact numbers and refuses nothing.
  r = a.run("shaper-hfsc", Dir::In, {"--init"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_starting(r.out, " setting ").at(0), " setting 192.168.1.5 0 ceil/rate:100000000/80  ");
}

}  // namespace
