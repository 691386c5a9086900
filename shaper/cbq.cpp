// shaper-cbq: CBQ classes straight under the root qdiscs (no root class),
// bounded and isolated as cbq options, no band.
#include <cstdio>

#include "shaper.h"

namespace shaper {
namespace {

// The same value serves as the class's bandwidth option, as the second rate that host_rates checks
// (unit 10000), and as the number the summary line prints.
Rate bandwidth(const Host& h) { return scaled(h.kbytes, 10000); }

// Builds the tc class command of one host line, with l.verb as the tc verb and the host's word as
// the class minor. In the inbound case the index goes into both handles: for idx 2 and word "5"
// the parent is 12: and the classid 12:5.
void host_class(const HostLine& l) {
  const Host& h = l.h;
  // An unset flag gives an empty word, so the command then ends in blank separators rather than an
  // option.
  const char* bounded = h.bounded ? "bounded" : "";
  const char* isolated = h.isolated ? "isolated" : "";
  // Outbound hosts all hang under root qdisc 20: on the single out device. Inbound hosts hang
  // under the root 1N: of their own device, the handle that the qdisc_lan template creates, since
  // there is no root class to attach to.
  if (S.out)
    tcrun("class %s dev %s parent 20: classid 20:%s est 1sec 8sec cbq\n"
          "bandwidth %lld rate %lld allot 1504 weight 1 prio %d\nmaxburst 10 avpkt 512 %s %s",
          l.verb, S.devout, h.word.c_str(), bandwidth(h), h.rate, h.prio, bounded, isolated);
  else
    tcrun("class %s dev %s parent 1%d: classid 1%d:%s est 1sec 8sec cbq\n"
          "bandwidth %lld rate %lld allot 1504 weight 1 prio %d\nmaxburst 10 avpkt 512 %s %s",
          l.verb, h.dev(), h.idx, h.idx, h.word.c_str(), bandwidth(h), h.rate, h.prio, bounded,
          isolated);
}

// Two rates are checked against the limit: the host's rate in unit 8000 and the computed bandwidth
// in unit 10000; the trailing 2 is the number of entries.
Rates host_rates(const Host& h) { return {{{"rate", h.rate, 8000}, {"bandwidth", bandwidth(h), 10000}}, 2}; }

}  // namespace

// With class_in, class_lan and class_out null, host classes attach straight to the root qdiscs.
// The fixed classes use minors 1000 (router), 2000 (spare), 4000 (default), 8001 (mark) and 8000
// (ext). The LAN forms append the device index, so index 3 gives 13:1003. Because
// exits_after_reset is true, a --reset run returns right after reset_roots.
constexpr Discipline kCbq = {
    .name = "cbq",
    .out_name = ".shaper-cbq.out",
    .band_factor = 0,  // QOS_BAND_* are not read
    .rate_factor = 8000,
    // The kernel's CBQ rate fields (bandwidth and rate alike) hold bytes per
    // second in 32 bits; tc takes bits up to 8 x (2^32 - 1) + 7.
    .limit = {34359738367, " bit/s", "CBQ keeps rates as 32-bit bytes per second"},
    .host_rates = host_rates,
    .exits_after_reset = true,
    .reads_curve = false,
    .gre_on_host_device = false,
    .p2p_number = p2p_from_setting,
    .host_class = host_class,
    .summary_format = " %s %s band/rate:%lld/%lld %s%s %s%s\n",
    .summary_number = bandwidth,
    .host_filter_in = kHostFilterInPlain,
    .root =
        {
            .qdisc_in = "qdisc add dev %s root handle 10: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
            .qdisc_lan = "qdisc add dev %s root handle 1%d: cbq bandwidth 1000Mbit avpkt 1000 cell 8",
            .qdisc_out = "qdisc add dev %s root handle 20: cbq bandwidth 100Mbit avpkt 1000 cell 8",
            .class_in = nullptr,
            .class_lan = nullptr,
            .class_out = nullptr,
            .router_in = "class add dev %s  parent 10: classid 10:1000 est 2sec 16sec cbq\n"
                         "bandwidth 1000Mbit rate 900Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .router_lan = "class add dev %s  parent 1%d: classid 1%d:100%d est 2sec 16sec cbq\n"
                          "bandwidth 1000Mbit rate 900Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .router_out = "class add dev %s parent 20: classid 20:1000 est 2sec 16sec cbq\n"
                          "bandwidth 100Mbit rate 90Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .spare_in = "class add dev %s parent 10: classid 10:2000 est 2sec 16sec cbq\n"
                        "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .spare_lan = "class add dev %s parent 1%d: classid 1%d:200%d est 2sec 16sec cbq\n"
                         "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .spare_out = "class add dev %s parent 20: classid 20:2000 est 2sec 16sec cbq\n"
                         "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .default_in = "class add dev %s parent 10: classid 10:4000 est 1sec 8sec cbq\n"
                          "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f",
            .default_lan = "class add dev %s parent 1%d: classid 1%d:400%d est 1sec 8sec cbq\n"
                           "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f",
            .default_out = "class add dev %s parent 20: classid 20:4000 est 1sec 8sec cbq\n"
                           "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f",
            .mark_out = "class add dev %s parent 20: classid 20:8001 est 2sec 16sec cbq\n"
                        "bandwidth 100Mbit rate 10Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
            .ext_in = "class add dev %s parent 10: classid 10:8000 est 2sec 16sec cbq\n"
                      "bandwidth 100Mbit rate 100Mbit allot 1504 weight 1 prio 2\nmaxburst 10 avpkt 512",
        },
    .lan_queues = &kLanQueuesFlat,
    .final_protocols = &kTcpOnly,
    // Bounded: the class may not borrow past its rate from the link.
    .held_default =
        {
            .in = "class add dev %s parent 10: classid 10:4000 est 1sec 8sec cbq\n"
                  "bandwidth 100Mbit rate %lld allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f bounded",
            .lan = "class add dev %s parent 1%d: classid 1%d:400%d est 1sec 8sec cbq\n"
                   "bandwidth 100Mbit rate %lld allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f bounded",
            .out = "class add dev %s parent 20: classid 20:4000 est 1sec 8sec cbq\n"
                   "bandwidth 100Mbit rate %lld allot 1504 weight 1 prio 6\nmaxburst 5 avpkt 1000 defmap 3f bounded",
            .qdisc_in = nullptr,  // defmap 3f makes the class the default already
            .qdisc_lan = nullptr,
            .qdisc_out = nullptr,
            .unit = 8000,
        },
};

}  // namespace shaper

// shaper_main shapes outbound only when argv[0]'s base name is ".shaper-cbq.out"; under any other
// name this binary shapes inbound.
int main(int argc, char** argv) { return shaper::shaper_main(argc, argv, shaper::kCbq); }
