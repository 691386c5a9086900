// shaper-hfsc: HFSC classes with service curves, rates in kilobits per second.
#include <cstdio>

#include "shaper.h"

namespace shaper {
namespace {

// The three service curves of a host class, each at most 63 characters.
struct Curves {
  char ls[kCurveTextMax + 1], rt[kCurveTextMax + 1], ul[kCurveTextMax + 1];
};

// The link-share and real-time burst rates of the curve line, kbit/s.
Rate ls_burst(const Host& h) { return scaled(h.curve[1], 8); }
Rate rt_burst(const Host& h) { return scaled(h.curve[3], 8); }

// An isolated host is guaranteed word 4 of its limit line, or its rate.
Rate guaranteed(const Host& h) { return !h.isolated ? 0 : h.word4 > 0 ? scaled(h.word4, 8) : h.rate; }

Curves curves(const Host& h) {
  Curves c{};
  const Rate ls_ms = h.curve[0], ls_rate = ls_burst(h);
  const Rate rt_ms = h.curve[2], rt_rate = rt_burst(h);
  if (h.has_curve)
    std::snprintf(c.ls, sizeof c.ls, "ls m1 %lldkbit d %lld.0ms m2 %lldkbit", ls_rate, ls_ms, h.rate);
  else
    std::snprintf(c.ls, sizeof c.ls, "ls rate %lldkbit", h.rate);
  const Rate rt = guaranteed(h);
  if (rt > 0 && h.has_curve)
    std::snprintf(c.rt, sizeof c.rt, "rt m1 %lldkbit d %lld.0ms m2 %lldkbit", rt_rate, rt_ms, rt);
  else if (rt > 0)
    std::snprintf(c.rt, sizeof c.rt, "rt rate %lldkbit", rt);
  std::snprintf(c.ul, sizeof c.ul, "ul rate %lldkbit", h.ceil);
  return c;
}

void host_class(const HostLine& l) {
  const Host& h = l.h;
  Curves c = curves(h);
  if (S.out)
    tcrun("class %s dev %s parent 2%d:111%d classid 2%d:%s hfsc %s %s %s", l.verb, S.devout, 0, 0, 0,
          h.word.c_str(), c.ls, c.rt, c.ul);
  else
    tcrun("class %s dev %s parent 1%d:111%d classid 1%d:%s hfsc %s %s %s", l.verb, h.dev(), h.idx,
          h.idx, h.idx, h.word.c_str(), c.ls, c.rt, c.ul);
}

// The curves' rates; a burst rate of the curve line only where there is one.
Rates host_rates(const Host& h) {
  Rates r = {{{"ls rate", h.rate, 8}, {"ul rate", h.ceil, 8}, {"rt rate", guaranteed(h), 8}}, 3};
  if (h.has_curve) {
    r.list[r.count++] = {"ls m1", ls_burst(h), 8};
    r.list[r.count++] = {"rt m1", rt_burst(h), 8};
  }
  return r;
}

}  // namespace

constexpr Discipline kHfsc = {
    .name = "hfsc",
    .out_name = ".shaper-hfsc.out",
    .band_factor = 8,  // kilobits per second
    .rate_factor = 8,
    // The kernel's service curves hold bytes per second in 32 bits; tc takes
    // kilobits up to 8 x (2^32 - 1) / 1000.
    .limit = {34359738, "kbit", "HFSC keeps service curves as 32-bit bytes per second"},
    .host_rates = host_rates,
    .exits_after_reset = false,
    .reads_curve = true,
    .gre_on_host_device = false,
    .p2p_number = p2p_fixed,
    .host_class = host_class,
    .summary_format = " %s %s 0 ceil/rate:%lld/%lld %s%s %s%s\n",  // the third field is always 0
    .summary_number = ceil_of,
    // The empty text between the address and the flow id is kept as blanks.
    .host_filter_in = "filter add dev %s parent 1%d: prio %d protocol ip u32\n"
                      "    match ip dst %s/32\n     \n    flowid 1%d:%s",
    .root =
        {
            .qdisc_in = "qdisc add dev %s root handle 10: hfsc default 4000",
            .qdisc_lan = "qdisc add dev %s root handle 1%d: hfsc default 400%d",
            .qdisc_out = "qdisc add dev %s root handle 20: hfsc default 4000",
            .class_in = "class add dev %s parent 10: classid 10:1110 hfsc sc rate %lldkbit ul rate %lldkbit",
            .class_lan = "class add dev %s parent 1%d: classid 1%d:111%d hfsc sc rate %lldkbit ul rate %lldkbit",
            .class_out = "class add dev %s parent 20: classid 20:1110 hfsc sc rate %lldkbit ul rate %lldkbit",
            .router_in = "class add dev %s parent 10: classid 10:1000 hfsc sc rate 1000mbit ul rate 1000mbit",
            .router_lan = "class add dev %s parent 1%d: classid 1%d:100%d hfsc sc rate 1000mbit ul rate 1000mbit",
            .router_out = "class add dev %s parent 20: classid 20:1000 hfsc sc rate 100mbit ul rate 100mbit",
            .spare_in = "class add dev %s parent 10: classid 10:2000 hfsc sc rate 10mbit ul rate 10mbit",
            .spare_lan = "class add dev %s parent 1%d: classid 1%d:200%d hfsc sc rate 10mbit ul rate 10mbit",
            .spare_out = "class add dev %s parent 20: classid 20:2000 hfsc sc rate 10mbit ul rate 10mbit",
            .default_in = "class add dev %s parent 10: classid 10:4000 hfsc sc rate 10mbit ul rate 10mbit",
            .default_lan = "class add dev %s parent 1%d: classid 1%d:400%d hfsc sc rate 10mbit ul rate 10mbit",
            .default_out = "class add dev %s parent 20: classid 20:4000 hfsc sc rate 10mbit ul rate 10mbit",
            .mark_out = "class add dev %s parent 20: classid 20:8001 hfsc sc rate 10mbit ul rate 10mbit",
            .ext_in = "class add dev %s parent 10: classid 10:8000 hfsc sc rate 100mbit ul rate 100mbit",
        },
    .lan_queues = &kLanQueuesNested,
    .final_protocols = &kAllProtocols,
    .held_default =
        {
            .in = "class add dev %s parent 10:1110 classid 10:4000 hfsc sc rate %lldkbit ul rate %lldkbit",
            .lan = "class add dev %s parent 1%d:111%d classid 1%d:400%d hfsc sc rate %lldkbit ul rate %lldkbit",
            .out = "class add dev %s parent 20:1110 classid 20:4000 hfsc sc rate %lldkbit ul rate %lldkbit",
            .qdisc_in = nullptr,  // the root qdiscs name the default class already
            .qdisc_lan = nullptr,
            .qdisc_out = nullptr,
            .unit = 8,
        },
};

}  // namespace shaper

int main(int argc, char** argv) { return shaper::shaper_main(argc, argv, shaper::kHfsc); }
