// Complete "--init" runs of each shaper in each direction, command by command.
//
// The fake tc fails every command, so standard error carries the exact text
// of every command that does not silence itself, blanks included; the fake's
// own record carries the argument vectors of all of them, resets included.
#include <gtest/gtest.h>

#include <sstream>

#include "shaper_fixture.h"

namespace {

using shtest::Appliance;
using shtest::Dir;
using Lines = std::vector<std::string>;

// One appliance for all six runs: a LAN device with its own address, a
// router mark, two router addresses, squid, a bounded and isolated host with
// a curve, a host behind the LAN device marked in the out direction, and a
// group with a server range (one position marked by number, one by IP_MARKS)
// and a client entry without an address.
void fixture(Appliance& a) {
  // Configuration values that the golden commands below depend on. QOS_LOC_MARK 7 becomes the
  // router's "match mark 7" filter. The ANYIPS addresses become the router's source-address
  // filters. SQUID_PORT 3128 becomes the prio 1 mark filter on eth1. The ALLMARKS values 40 and 11
  // and the IP_MARKS value 301 become the out-direction mark filters for host 40 and two of group
  // 300's addresses.
  a.set("ALL", "1 25 40 300")
      .set("LANDEV", "eth2")
      .set("IP_eth2", "192.168.2.1")
      .set("QOS_LOC_MARK", "7")
      .set("ANYIPS", "10.0.0.2 10.0.0.3")
      .set("SQUID", "1")
      .set("SQUID_PORT", "3128")
      .set("ALLMARKS", "40 11")
      .set("IP_MARKS", "x_192.168.1.12_301 y");
  // Per-host files behind the expected numbers. Host 25's in value 64 appears as 512kbit in hfsc
  // and 512000 in htb and cbq, and its out value 32 appears as 256kbit or 256000. pri/25 gives
  // host 25 prio 2 where the other hosts get prio 4. The curve file shows up only in the hfsc in
  // run. ali/40-dev moves host 40 onto eth2, and the gro files give group 300's filters.
  a.file("qos.in/25", "64 B I 32\n")
      .file("qos.in/25+", "100 128 50 64\n")
      .file("qos.out/25", "32\n")
      .file("pri/25", "2\n")
      .file("ali/40-dev", "eth2\n")
      .file("gro/s-300", "T80:192.168.1.10-12")
      .file("gro/c-300", "U53");
}

// The resets the in direction issues first: one root delete per device and one ingress delete per
// real device. Each ends in a redirect to /dev/null, so the test expects them in the fake's argv
// record but not on standard error.
const Lines kResetIn = {
    "qdisc del root dev imq0 2> /dev/null", "qdisc del root dev eth1 2> /dev/null",
    "qdisc del dev eth1 ingress 2> /dev/null", "qdisc del root dev eth2 2> /dev/null",
    "qdisc del dev eth2 ingress 2> /dev/null",
};
// In the out direction only imq1 and eth0 are reset; eth2 is not touched.
const Lines kResetOut = {
    "qdisc del root dev imq1 2> /dev/null",
    "qdisc del root dev eth0 2> /dev/null",
    "qdisc del dev eth0 ingress 2> /dev/null",
};

// The router class filters of DEVIN (10:1000) or of eth2 (11:1001).
Lines router_filters(const std::string& dev, const std::string& parent, const std::string& flow,
                     const std::string& local) {
  // A prefix shared by all four filters at prio 3; only the device and parent differ between the
  // two callers.
  std::string head = "filter add dev " + dev + " parent " + parent + " prio 3 protocol ip u32 ";
  return {head + "match ip src " + local + "/32 flowid " + flow,
          head + "match mark 7 0xffff flowid " + flow,
          head + "match ip src 10.0.0.2/32 flowid " + flow,
          head + "match ip src 10.0.0.3/32 flowid " + flow};
}

// The values the hfsc runs give each its own default-class filter, in this order; the htb and cbq
// runs use none of them.
const char* const kProtocols[] = {"1", "2", "6", "9", "17", "47", "50", "51", "57", "88", "89", "115"};

// Builds the in direction's closing filters. These are the catch-alls to the default classes on
// eth1 (10:4000) and eth2 (11:4001), followed by the squid mark filter. With all_protocols, hfsc
// gets twelve pairs, one per kProtocols entry; without it, htb and cbq get a single pair matching
// "0x6".
Lines final_in(bool all_protocols) {
  Lines l;
  for (const char* p : kProtocols) {
    // Kept as the literal text "0x6" because the expected error lines compare each command
    // character by character.
    std::string proto = all_protocols ? p : "0x6";
    l.push_back("filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip protocol " + proto +
                " 0xff flowid 10:4000");
    // The eth2 filter always follows its eth1 twin, so the pairs interleave by protocol.
    l.push_back("filter add dev eth2 parent 11: prio 10 protocol ip u32 match ip protocol " + proto +
                " 0xff flowid 11:4001");
    // Stops after the first pass so the htb and cbq list holds exactly one pair.
    if (!all_protocols) break;
  }
  // The double blank before flowid is part of the expected text. The error lines compare it
  // exactly, while words() collapses it for the argv comparison.
  l.push_back("filter add dev eth1 parent 10: prio 1 protocol ip u32 match mark 3128 0xffff  flowid 10:1000");
  return l;
}

// The out-direction counterpart: only eth0's catch-alls, with no squid filter after them.
Lines final_out(bool all_protocols) {
  Lines l;
  for (const char* p : kProtocols) {
    std::string proto = all_protocols ? p : "0x6";
    l.push_back("filter add dev eth0 parent 20: prio 10 protocol ip u32 match ip protocol " + proto +
                " 0xff flowid 20:4000");
    if (!all_protocols) break;
  }
  return l;
}

const Lines kGroupIn = {
    "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.10 flowid 10:300",
    "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.11 flowid 10:300",
    "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 6 0xff match ip dport 80 0xffff match ip dst 192.168.1.12 flowid 10:300",
    "filter add dev eth1 parent 10: prio 7 protocol ip u32 match ip protocol 17 0xff match ip sport 53 0xffff  flowid 10:300",
};
const Lines kGroupOut = {
    "filter add dev eth0 parent 20: prio 4 protocol ip u32 match ip protocol 17 0xff match ip dport 53 0xffff   flowid 20:300",
    "filter add dev eth0 parent 20: prio 4 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff match ip src 192.168.1.10  flowid 20:300",
    "filter add dev eth0 parent 20: prio 4 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff match mark 11 0xffff  flowid 20:300",
    "filter add dev eth0 parent 20: prio 4 protocol ip u32 match ip protocol 6 0xff match ip sport 80 0xffff match mark 301 0xffff  flowid 20:300",
};

// Concatenates the parts in order into one list, which splices the shared blocks between the
// literal commands.
Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  // Each part is appended whole, so duplicates across parts are kept and the order of parts is the
  // order of commands.
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The standard output expected before the host summaries in the in direction: one "resetting" line
// per reset device and one "deleting ingress" line per ingress delete.
const std::string kStdoutIn =
    "next lan dev 1 eth2\n\n# resetting\nresetting imq0\nresetting eth1\ndeleting ingress for eth1\n"
    "resetting eth2\ndeleting ingress for eth2\n";
// The out direction logs resets only for imq1 and eth0.
const std::string kStdoutOut =
    "next lan dev 1 eth2\n\n# resetting\nresetting imq1\nresetting eth0\ndeleting ingress for eth0\n";

// The golden hfsc in run. eth1 and eth2 each get a root hfsc qdisc and an 800kbit parent class
// (10:1110, 11:1111), then the router, spare (2000) and default (4000) classes. The sfq handles
// under eth2's classes are 1101, 2101 and 4101, where htb uses 1001, 2001 and 4001. Host queues
// put 5 before the class number, e.g. class 10:25 gets handle 525 and group 300 gets 5300.
Lines hfsc_in() {
  return join({kResetIn,
               {"qdisc add dev eth1 root handle 10: hfsc default 4000",
                "qdisc del dev eth1 ingress 2> /dev/null",
                "class add dev eth1 parent 10: classid 10:1110 hfsc sc rate 800kbit ul rate 800kbit",
                "qdisc add dev eth2 root handle 11: hfsc default 4001",
                "qdisc del dev eth2 ingress 2> /dev/null",
                "class add dev eth2 parent 11: classid 11:1111 hfsc sc rate 800kbit ul rate 800kbit",
                "class add dev eth1 parent 10: classid 10:1000 hfsc sc rate 1000mbit ul rate 1000mbit",
                "qdisc add dev eth1 parent 10:1000 handle 1000 sfq quantum 1500 perturb 5"},
               router_filters("eth1", "10:", "10:1000", "192.168.1.1"),
               {"class add dev eth2 parent 11: classid 11:1001 hfsc sc rate 1000mbit ul rate 1000mbit",
                "qdisc add dev eth2 parent 11:1001 handle 1101 sfq quantum 1500 perturb 5"},
               router_filters("eth2", "11:", "11:1001", "192.168.2.1"),
               {"class add dev eth1 parent 10: classid 10:2000 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth1 parent 10:2000 handle 2000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:2001 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth2 parent 11:2001 handle 2101 sfq quantum 1500 perturb 5",
                "class add dev eth1 parent 10: classid 10:4000 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth1 parent 10:4000 handle 4000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:4001 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth2 parent 11:4001 handle 4101 sfq quantum 1500 perturb 5",
                // host 25
                "class add dev eth1 parent 10:1110 classid 10:25 hfsc ls m1 1024kbit d 100.0ms m2 512kbit "
                "rt m1 512kbit d 50.0ms m2 256kbit ul rate 512kbit",
                "qdisc add dev eth1 parent 10:25 handle 525 sfq quantum 1500 perturb 5",
                "filter add dev eth1 parent 10: prio 10 protocol ip u32     match ip dst 192.168.1.25/32"
                "           flowid 10:25",
                // host 40 behind eth2
                "class add dev eth2 parent 11:1111 classid 11:40 hfsc ls rate 80kbit  ul rate 800kbit",
                "qdisc add dev eth2 parent 11:40 handle 540 sfq quantum 1500 perturb 5",
                "filter add dev eth2 parent 11: prio 10 protocol ip u32     match ip dst 192.168.1.40/32"
                "           flowid 11:40",
                // group 300
                "class add dev eth1 parent 10:1110 classid 10:300 hfsc ls rate 80kbit  ul rate 800kbit",
                "qdisc add dev eth1 parent 10:300 handle 5300 sfq quantum 1500 perturb 5"},
               kGroupIn, final_in(true)});
}

Lines hfsc_out() {
  return join({kResetOut,
               {"qdisc add dev eth0 root handle 20: hfsc default 4000",
                "qdisc add dev eth0 handle ffff: ingress",
                "class add dev eth0 parent 20: classid 20:1110 hfsc sc rate 400kbit ul rate 400kbit",
                "class add dev eth0 parent 20: classid 20:1000 hfsc sc rate 100mbit ul rate 100mbit",
                "qdisc add dev eth0 parent 20:1000  handle 1001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 8 protocol ip u32 match ip src 10.0.0.2/32 flowid 20:1000",
                "class add dev eth0 parent 20: classid 20:2000 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth0 parent 20:2000  handle 2001  sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:4000 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth0 parent 20:4000 handle 4001 sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:8001 hfsc sc rate 10mbit ul rate 10mbit",
                "qdisc add dev eth0 parent 20:8001  handle 8001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 1 0xffff  flowid 20:8001",
                "class add dev eth0 parent 20:1110 classid 20:25 hfsc ls rate 256kbit  ul rate 400kbit",
                "qdisc add dev eth0 parent 20:25 handle 625 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match ip src 192.168.1.25/32 flowid 20:25",
                "class add dev eth0 parent 20:1110 classid 20:40 hfsc ls rate 40kbit  ul rate 400kbit",
                "qdisc add dev eth0 parent 20:40 handle 640 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 40 0xffff  flowid 20:40",
                "class add dev eth0 parent 20:1110 classid 20:300 hfsc ls rate 40kbit  ul rate 400kbit",
                "qdisc add dev eth0 parent 20:300 handle 6300 sfq quantum 1500 perturb 5"},
               kGroupOut, final_out(true)});
}

// The golden htb in run: the same order and filters as hfsc_in, but with htb rates in bits per
// second. Host 25 gets 512000, which is its in value 64 times 8000. Host 40 and group 300, which
// have no qos file, get rate 80000 under ceil 800000 with prio 4. The run ends with the single
// catch-all pair.
Lines htb_in() {
  return join({kResetIn,
               {"qdisc add dev eth1 root handle 10: htb",
                "qdisc del dev eth1 ingress 2> /dev/null",
                "class add dev eth1 parent 10: classid 10:1110 htb rate 800000 ceil 800000 prio 2",
                "qdisc add dev eth2 root handle 11: htb",
                "qdisc del dev eth2 ingress 2> /dev/null",
                "class add dev eth2 parent 11: classid 11:1111 htb rate 800000 ceil 800000 prio 2",
                "class add dev eth1 parent 10: classid 10:1000 htb rate 1000mbit ceil 1000mbit prio 2",
                "qdisc add dev eth1 parent 10:1000 handle 1000 sfq quantum 1500 perturb 5"},
               router_filters("eth1", "10:", "10:1000", "192.168.1.1"),
               {"class add dev eth2 parent 11: classid 11:1001 htb rate 1000mbit ceil 1000mbit prio 2",
                "qdisc add dev eth2 parent 11:1001 handle 1001 sfq quantum 1500 perturb 5"},
               router_filters("eth2", "11:", "11:1001", "192.168.2.1"),
               {"class add dev eth1 parent 10: classid 10:2000 htb rate 10mbit ceil 10mbit prio 2",
                "qdisc add dev eth1 parent 10:2000 handle 2000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:2001 htb rate 10mbit ceil 10mbit prio 2",
                "qdisc add dev eth2 parent 11:2001 handle 2001 sfq quantum 1500 perturb 5",
                "class add dev eth1 parent 10: classid 10:4000 htb rate 10mbit ceil 10mbit prio 6",
                "qdisc add dev eth1 parent 10:4000 handle 4000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:4001 htb rate 10mbit ceil 10mbit prio 6",
                "qdisc add dev eth2 parent 11:4001 handle 4001 sfq quantum 1500 perturb 5",
                "class add dev eth1 parent 10:1110 classid 10:25 htb rate 512000 ceil 512000 prio 2 quantum 1500",
                "qdisc add dev eth1 parent 10:25 handle 525 sfq quantum 1500 perturb 5",
                "filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip dst 192.168.1.25/32 flowid 10:25",
                "class add dev eth2 parent 11:1111 classid 11:40 htb rate 80000 ceil 800000 prio 4 quantum 1500",
                "qdisc add dev eth2 parent 11:40 handle 540 sfq quantum 1500 perturb 5",
                "filter add dev eth2 parent 11: prio 10 protocol ip u32 match ip dst 192.168.1.40/32 flowid 11:40",
                "class add dev eth1 parent 10:1110 classid 10:300 htb rate 80000 ceil 800000 prio 4 quantum 1500",
                "qdisc add dev eth1 parent 10:300 handle 5300 sfq quantum 1500 perturb 5"},
               kGroupIn, final_in(false)});
}

// The golden htb out run: like hfsc_out with htb rates, and the router class 20:1000 is the only
// class issued without a prio.
Lines htb_out() {
  return join({kResetOut,
               {"qdisc add dev eth0 root handle 20: htb",
                "qdisc add dev eth0 handle ffff: ingress",
                "class add dev eth0 parent 20: classid 20:1110 htb rate 400000 ceil 400000 prio 2",
                "class add dev eth0 parent 20: classid 20:1000 htb rate 100mbit ceil 100mbit",
                "qdisc add dev eth0 parent 20:1000  handle 1001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 8 protocol ip u32 match ip src 10.0.0.2/32 flowid 20:1000",
                "class add dev eth0 parent 20: classid 20:2000 htb rate 10mbit ceil 10mbit prio 2",
                "qdisc add dev eth0 parent 20:2000  handle 2001  sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:4000 htb rate 10mbit ceil 10mbit prio 6",
                "qdisc add dev eth0 parent 20:4000 handle 4001 sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:8001 htb rate 10mbit ceil 10mbit prio 2",
                "qdisc add dev eth0 parent 20:8001  handle 8001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 1 0xffff  flowid 20:8001",
                "class add dev eth0 parent 20:1110 classid 20:25 htb rate 256000 ceil 400000 prio 2 quantum 1500",
                "qdisc add dev eth0 parent 20:25 handle 625 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match ip src 192.168.1.25/32 flowid 20:25",
                "class add dev eth0 parent 20:1110 classid 20:40 htb rate 40000 ceil 400000 prio 4 quantum 1500",
                "qdisc add dev eth0 parent 20:40 handle 640 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 40 0xffff  flowid 20:40",
                "class add dev eth0 parent 20:1110 classid 20:300 htb rate 40000 ceil 400000 prio 4 quantum 1500",
                "qdisc add dev eth0 parent 20:300 handle 6300 sfq quantum 1500 perturb 5"},
               kGroupOut, final_out(false)});
}

// The golden cbq in run. It has no 800kbit parent class, so the hosts hang straight off the root
// (10: or 11:). Each host's bandwidth is five quarters of its rate, e.g. 640000 for 512000. Host
// 25 ends in "bounded isolated", where the others end in two blanks.
Lines cbq_in() {
  // The suffix of both router classes: 900Mbit out of 1000Mbit.
  const std::string router = " est 2sec 16sec cbq bandwidth 1000Mbit rate 900Mbit allot 1504 weight 1 prio 2 maxburst 10 avpkt 512";
  // The suffix of both spare classes (10:2000, 11:2001).
  const std::string spare = " est 2sec 16sec cbq bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 2 maxburst 10 avpkt 512";
  // The suffix of both default classes; only these carry prio 6, maxburst 5, avpkt 1000, the 1sec
  // 8sec estimator and defmap 3f.
  const std::string deflt = " est 1sec 8sec cbq bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 6 maxburst 5 avpkt 1000 defmap 3f";
  return join({kResetIn,
               {"qdisc add dev eth1 root handle 10: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
                "qdisc del dev eth1 ingress 2> /dev/null",
                "qdisc add dev eth2 root handle 11: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
                "qdisc del dev eth2 ingress 2> /dev/null",
                "class add dev eth1  parent 10: classid 10:1000" + router,
                "qdisc add dev eth1 parent 10:1000 handle 1000 sfq quantum 1500 perturb 5"},
               router_filters("eth1", "10:", "10:1000", "192.168.1.1"),
               {"class add dev eth2  parent 11: classid 11:1001" + router,
                "qdisc add dev eth2 parent 11:1001 handle 1001 sfq quantum 1500 perturb 5"},
               router_filters("eth2", "11:", "11:1001", "192.168.2.1"),
               {"class add dev eth1 parent 10: classid 10:2000" + spare,
                "qdisc add dev eth1 parent 10:2000 handle 2000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:2001" + spare,
                "qdisc add dev eth2 parent 11:2001 handle 2001 sfq quantum 1500 perturb 5",
                "class add dev eth1 parent 10: classid 10:4000" + deflt,
                "qdisc add dev eth1 parent 10:4000 handle 4000 sfq quantum 1500 perturb 5",
                "class add dev eth2 parent 11: classid 11:4001" + deflt,
                "qdisc add dev eth2 parent 11:4001 handle 4001 sfq quantum 1500 perturb 5",
                "class add dev eth1 parent 10: classid 10:25 est 1sec 8sec cbq bandwidth 640000 rate 512000 "
                "allot 1504 weight 1 prio 2 maxburst 10 avpkt 512 bounded isolated",
                "qdisc add dev eth1 parent 10:25 handle 525 sfq quantum 1500 perturb 5",
                "filter add dev eth1 parent 10: prio 10 protocol ip u32 match ip dst 192.168.1.25/32 flowid 10:25",
                "class add dev eth2 parent 11: classid 11:40 est 1sec 8sec cbq bandwidth 100000 rate 80000 "
                "allot 1504 weight 1 prio 4 maxburst 10 avpkt 512  ",
                "qdisc add dev eth2 parent 11:40 handle 540 sfq quantum 1500 perturb 5",
                "filter add dev eth2 parent 11: prio 10 protocol ip u32 match ip dst 192.168.1.40/32 flowid 11:40",
                "class add dev eth1 parent 10: classid 10:300 est 1sec 8sec cbq bandwidth 100000 rate 80000 "
                "allot 1504 weight 1 prio 4 maxburst 10 avpkt 512  ",
                "qdisc add dev eth1 parent 10:300 handle 5300 sfq quantum 1500 perturb 5"},
               kGroupIn, final_in(false)});
}

// The golden cbq out run. The router class runs at 90Mbit of 100Mbit. The host classes use the out
// rates (256000, 40000), with bandwidth again five quarters of them: 320000 and 50000.
Lines cbq_out() {
  return join({kResetOut,
               {"qdisc add dev eth0 root handle 20: cbq bandwidth 100Mbit avpkt 1000 cell 8",
                "qdisc add dev eth0 handle ffff: ingress",
                "class add dev eth0 parent 20: classid 20:1000 est 2sec 16sec cbq bandwidth 100Mbit rate 90Mbit "
                "allot 1504 weight 1 prio 2 maxburst 10 avpkt 512",
                "qdisc add dev eth0 parent 20:1000  handle 1001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 8 protocol ip u32 match ip src 10.0.0.2/32 flowid 20:1000",
                "class add dev eth0 parent 20: classid 20:2000 est 2sec 16sec cbq bandwidth 100Mbit rate 10Mbit "
                "allot 1504 weight 1 prio 2 maxburst 10 avpkt 512",
                "qdisc add dev eth0 parent 20:2000  handle 2001  sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:4000 est 1sec 8sec cbq bandwidth 100Mbit rate 10Mbit "
                "allot 1504 weight 1 prio 6 maxburst 5 avpkt 1000 defmap 3f",
                "qdisc add dev eth0 parent 20:4000 handle 4001 sfq quantum 1500 perturb 5",
                "class add dev eth0 parent 20: classid 20:8001 est 2sec 16sec cbq bandwidth 100Mbit rate 10Mbit "
                "allot 1504 weight 1 prio 2 maxburst 10 avpkt 512",
                "qdisc add dev eth0 parent 20:8001  handle 8001  sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 1 0xffff  flowid 20:8001",
                "class add dev eth0 parent 20: classid 20:25 est 1sec 8sec cbq bandwidth 320000 rate 256000 "
                "allot 1504 weight 1 prio 2 maxburst 10 avpkt 512  ",
                "qdisc add dev eth0 parent 20:25 handle 625 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match ip src 192.168.1.25/32 flowid 20:25",
                "class add dev eth0 parent 20: classid 20:40 est 1sec 8sec cbq bandwidth 50000 rate 40000 "
                "allot 1504 weight 1 prio 4 maxburst 10 avpkt 512  ",
                "qdisc add dev eth0 parent 20:40 handle 640 sfq quantum 1500 perturb 5",
                "filter add dev eth0 parent 20: prio 5 protocol ip u32 match mark 40 0xffff  flowid 20:40",
                "class add dev eth0 parent 20: classid 20:300 est 1sec 8sec cbq bandwidth 50000 rate 40000 "
                "allot 1504 weight 1 prio 4 maxburst 10 avpkt 512  ",
                "qdisc add dev eth0 parent 20:300 handle 6300 sfq quantum 1500 perturb 5"},
               kGroupOut, final_out(false)});
}

// The argument vector the shell makes of a command text, joined by spaces.
std::string words(const std::string& text) {
  // Rebuilds the argument vector the fake records from a golden command: the shell takes the
  // redirect itself and splits the words on runs of blanks.
  std::string cmd = text;
  size_t quiet = cmd.find(" 2> /dev/null");
  // Erases from the redirect to the end, since every silenced command here ends with it. For
  // example, "qdisc del root dev eth1 2> /dev/null" becomes "qdisc del root dev eth1".
  if (quiet != std::string::npos) cmd.erase(quiet);
  std::istringstream in(cmd);
  std::string w, joined;
  while (in >> w) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// One golden run: the program, its direction, the builder of its full ordered command list, and
// its host summary lines.
struct Case {
  const char* program;
  Dir dir;
  Lines (*commands)();
  const char* summaries;  // the host summary lines
};

// The six runs: three shapers in two directions. The summaries show each shaper's own units: hfsc
// in kbit (512/512), htb in bits (512000/512000), and cbq as bandwidth over rate. The two trailing
// blanks after hosts without flags are part of the expected text.
const Case kCases[] = {
    {"shaper-hfsc", Dir::In, hfsc_in,
     " setting 192.168.1.25 0 ceil/rate:512/512 bounded(nie od innych) isolated(nie innym)\n"
     " setting 192.168.1.40 0 ceil/rate:800/80  \n"
     " setting 192.168.1.300 0 ceil/rate:800/80  \n"},
    {"shaper-hfsc", Dir::Out, hfsc_out,
     " setting 192.168.1.25 0 ceil/rate:400/256  \n"
     " setting 192.168.1.40 0 ceil/rate:400/40  \n"
     " setting 192.168.1.300 0 ceil/rate:400/40  \n"},
    {"shaper-htb", Dir::In, htb_in,
     " setting 192.168.1.25 ceil/rate:512000/512000 bounded(nie od innych) isolated(nie innym)\n"
     " setting 192.168.1.40 ceil/rate:800000/80000  \n"
     " setting 192.168.1.300 ceil/rate:800000/80000  \n"},
    {"shaper-htb", Dir::Out, htb_out,
     " setting 192.168.1.25 ceil/rate:400000/256000  \n"
     " setting 192.168.1.40 ceil/rate:400000/40000  \n"
     " setting 192.168.1.300 ceil/rate:400000/40000  \n"},
    {"shaper-cbq", Dir::In, cbq_in,
     " setting 192.168.1.25 band/rate:640000/512000 bounded(nie od innych) isolated(nie innym)\n"
     " setting 192.168.1.40 band/rate:100000/80000  \n"
     " setting 192.168.1.300 band/rate:100000/80000  \n"},
    {"shaper-cbq", Dir::Out, cbq_out,
     " setting 192.168.1.25 band/rate:320000/256000  \n"
     " setting 192.168.1.40 band/rate:50000/40000  \n"
     " setting 192.168.1.300 band/rate:50000/40000  \n"},
};

// Parameterized over kCases; it holds no state, and each test builds its own Appliance.
class InitRun : public ::testing::TestWithParam<Case> {};

TEST_P(InitRun, IssuesEveryCommandInOrder) {
  const Case& c = GetParam();
  Appliance a;
  // Every case starts from the same configuration, so the command lists differ only by shaper and
  // direction.
  fixture(a);
  // From here on tc fails, so each command without a redirect should leave exactly one error line
  // on standard error.
  a.t.fail_when("tc", "");
  auto r = a.run(c.program, c.dir, {"--init"});
  // The run still exits 0 although every tc command failed, so a failing command does not stop it.
  EXPECT_EQ(r.status, 0);

  Lines golden = c.commands();
  Lines argv, errors;
  // One pass derives both expectations: the argv form of every golden command, and the exact error
  // text for those without /dev/null, blanks included.
  for (const std::string& g : golden) {
    argv.push_back(words(g));
    if (g.find("/dev/null") == std::string::npos) errors.push_back("error executing : /ips/tc " + g);
  }
  // The fake's record: one joined argument vector per tc call, resets included.
  Lines got = a.tc();
  // Checked fatally before indexing, so a record of the wrong length stops the test instead of
  // reading past either list. Each mismatch below names its index.
  ASSERT_EQ(got.size(), argv.size()) << "command count";
  for (size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(got[i], argv[i]) << "command " << i;
  Lines err = rig::split_lines(r.err);
  // On a count mismatch the whole of standard error is printed to show what was issued.
  ASSERT_EQ(err.size(), errors.size()) << r.err;
  for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(err[i], errors[i]) << "error line " << i;

  // Standard output is the direction's reset log, then the three summaries, then two newlines.
  std::string head = c.dir == Dir::In ? kStdoutIn : kStdoutOut;
  EXPECT_EQ(r.out, head + c.summaries + "\n\n");
}

std::string name(const ::testing::TestParamInfo<Case>& info) {
  // Drops the seven characters of "shaper-" and appends the direction, giving names such as hfscIn
  // and cbqOut.
  std::string n = std::string(info.param.program).substr(7) + (info.param.dir == Dir::In ? "In" : "Out");
  return n;
}

// Runs IssuesEveryCommandInOrder once for each kCases entry, named by name().
INSTANTIATE_TEST_SUITE_P(Shapers, InitRun, ::testing::ValuesIn(kCases), name);

}  // namespace
