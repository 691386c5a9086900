// shaper-htb: HTB classes, rates in bits per second, the host's priority
// file as class priority.
#include <cstdio>

#include "shaper.h"

namespace shaper {
namespace {

// Outbound, every host hangs under 20:1110 on S.devout; inbound, it sits on its own device under
// that LAN's tree, so idx 2 and word "15" give parent 12:1112 and classid 12:15. Rate and ceil are
// in bits per second because rate_factor is 8000, prio comes from the host's priority file, and
// quantum is fixed at 1500.
void host_class(const HostLine& l) {
  const Host& h = l.h;
  if (S.out)
    tcrun("class %s dev %s parent 20:1110 classid 20:%s htb rate %lld ceil %lld prio %d quantum 1500", l.verb,
          S.devout, h.word.c_str(), h.rate, h.ceil, h.prio);
  else
    tcrun("class %s dev %s parent 1%d:111%d classid 1%d:%s htb rate %lld ceil %lld prio %d quantum 1500",
          l.verb, h.dev(), h.idx, h.idx, h.idx, h.word.c_str(), h.rate, h.ceil, h.prio);
}

// Both rates are listed with unit 8000, and there are no burst entries because this discipline
// never reads a curve line.
Rates host_rates(const Host& h) { return {{{"rate", h.rate, 8000}, {"ceil", h.ceil, 8000}}, 2}; }

}  // namespace

// The root qdiscs here name no default class, so held_default carries its own qdisc lines with
// default 4000 (or 400 and the LAN index), and its default classes use prio 6 where the other
// classes use prio 2. Unlike HFSC, HTB exits after a reset, puts GRE on the host's device, takes
// its p2p number from the setting, uses flat LAN queues and applies the final rules to TCP only.
constexpr Discipline kHtb = {
    .name = "htb",
    .out_name = ".shaper-htb.out",
    .band_factor = 8000,  // bits per second
    .rate_factor = 8000,
    // tc hands rates from 2^32 bytes per second up to the kernel as 64-bit
    // attributes.
    .limit = {kPast64, " bit/s", "64-bit rates"},
    .host_rates = host_rates,
    .exits_after_reset = true,
    .reads_curve = false,
    .gre_on_host_device = true,
    .p2p_number = p2p_from_setting,
    .host_class = host_class,
    .summary_format = " %s %s ceil/rate:%lld/%lld %s%s %s%s\n",  // isolation only shows here
    .summary_number = ceil_of,
    .host_filter_in = kHostFilterInPlain,
    .root =
        {
            .qdisc_in = "qdisc add dev %s root handle 10: htb",
            .qdisc_lan = "qdisc add dev %s root handle 1%d: htb",
            .qdisc_out = "qdisc add dev %s root handle 20: htb",
            .class_in = "class add dev %s parent 10: classid 10:1110 htb rate %lld ceil %lld prio 2",
            .class_lan = "class add dev %s parent 1%d: classid 1%d:111%d htb rate %lld ceil %lld prio 2",
            .class_out = "class add dev %s parent 20: classid 20:1110 htb rate %lld ceil %lld prio 2",
            .router_in = "class add dev %s parent 10: classid 10:1000 htb rate 1000mbit ceil 1000mbit prio 2",
            .router_lan = "class add dev %s parent 1%d: classid 1%d:100%d htb rate 1000mbit ceil 1000mbit prio 2",
            .router_out = "class add dev %s parent 20: classid 20:1000 htb rate 100mbit ceil 100mbit",
            .spare_in = "class add dev %s parent 10: classid 10:2000 htb rate 10mbit ceil 10mbit prio 2",
            .spare_lan = "class add dev %s parent 1%d: classid 1%d:200%d htb rate 10mbit ceil 10mbit prio 2",
            .spare_out = "class add dev %s parent 20: classid 20:2000 htb rate 10mbit ceil 10mbit prio 2",
            .default_in = "class add dev %s parent 10: classid 10:4000 htb rate 10mbit ceil 10mbit prio 6",
            .default_lan = "class add dev %s parent 1%d: classid 1%d:400%d htb rate 10mbit ceil 10mbit prio 6",
            .default_out = "class add dev %s parent 20: classid 20:4000 htb rate 10mbit ceil 10mbit prio 6",
            .mark_out = "class add dev %s parent 20: classid 20:8001 htb rate 10mbit ceil 10mbit prio 2",
            .ext_in = "class add dev %s parent 10: classid 10:8000 htb rate 100mbit ceil 100mbit prio 2",
        },
    .lan_queues = &kLanQueuesFlat,
    .final_protocols = &kTcpOnly,
    .held_default =
        {
            .in = "class add dev %s parent 10:1110 classid 10:4000 htb rate %lld ceil %lld prio 6",
            .lan = "class add dev %s parent 1%d:111%d classid 1%d:400%d htb rate %lld ceil %lld prio 6",
            .out = "class add dev %s parent 20:1110 classid 20:4000 htb rate %lld ceil %lld prio 6",
            .qdisc_in = "qdisc add dev %s root handle 10: htb default 4000",
            .qdisc_lan = "qdisc add dev %s root handle 1%d: htb default 400%d",
            .qdisc_out = "qdisc add dev %s root handle 20: htb default 4000",
            .unit = 8000,
        },
};

}  // namespace shaper

// All the work is done by shaper_main, driven by the kHtb table.
int main(int argc, char** argv) { return shaper::shaper_main(argc, argv, shaper::kHtb); }
