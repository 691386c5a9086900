// The root phase and the final phase: the same steps in every discipline,
// with the class and qdisc texts taken from the discipline's entry.
#include <cstdio>
#include <cstring>
#include <string>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {

namespace {

constexpr int kRouterAddressesMax = 1024;  // characters of ANYIPS considered

// Calls each(address) for the router's addresses: ANYIPS, or ANYIP alone.
template <typename Each>
void router_addresses(Each each) {
  char list[kRouterAddressesMax + 1];
  const char* anyips = Env_("ANYIPS");
  cut(list, kRouterAddressesMax, anyips[0] ? anyips : S.anyip);
  char* cursor = list;
  while (*cursor) {
    const char* word = nextspace(&cursor);
    if (*word) each(word);
  }
}

// The texts of a root qdisc, replaced by the held default class's where it
// names its own.
const char* qdisc_text(const char* plain, const char* held) {
  return S.default_class && held ? held : plain;
}

void roots_in(const Discipline& d) {
  const RootTexts& t = d.root;
  tcrun(qdisc_text(t.qdisc_in, d.held_default.qdisc_in), S.devin);
  tcrun("qdisc del dev %s ingress 2> /dev/null", S.devin);
  if (t.class_in) tcrun(t.class_in, S.devin, S.band_in, S.band_in);
  int i = 0;
  for (const std::string& lan : S.lan) {
    const char* dev = lan.c_str();
    ++i;
    tcrun(qdisc_text(t.qdisc_lan, d.held_default.qdisc_lan), dev, i, i);
    tcrun("qdisc del dev %s ingress 2> /dev/null", dev);
    if (t.class_lan) tcrun(t.class_lan, dev, i, i, i, S.band_in, S.band_in);
  }
}

void roots_out(const Discipline& d) {
  const RootTexts& t = d.root;
  tcrun(qdisc_text(t.qdisc_out, d.held_default.qdisc_out), S.devout);
  if (S.imq == 0) tcrun("qdisc add dev %s handle ffff: ingress", S.devout);
  if (t.class_out) tcrun(t.class_out, S.devout, S.band_out, S.band_out);
}

void router_class_in(const Discipline& d, int mark) {
  const char* dev = S.devin;
  tcrun(d.root.router_in, dev);
  tcrun("qdisc add dev %s parent 10:1000 handle 1000 sfq quantum 1500 perturb 5", dev);
  auto source = [&](const char* address) {
    tcrun("filter add dev %s parent 10: prio 3 protocol ip u32\nmatch ip src %s/32\nflowid 10:1000",
          dev, address);
  };
  source(S.ourip);
  if (mark != 0)
    tcrun("filter add dev %s parent 10: prio 3 protocol ip u32\nmatch mark %d 0xffff\nflowid 10:1000",
          dev, mark);
  router_addresses(source);
}

void router_classes_lan(const Discipline& d, int mark) {
  int i = 0;
  for (const std::string& lan : S.lan) {
    const char* dev = lan.c_str();
    ++i;
    std::string local = S.bridge ? S.ourip : Env_(("IP_" + lan).c_str());
    if (local.empty()) continue;  // no address on this device: no router class
    tcrun(d.root.router_lan, dev, i, i, i);
    tcrun(d.lan_queues->router, dev, i, i, i);
    auto source = [&](const char* address) {
      tcrun("filter add dev %s parent 1%d: prio 3 protocol ip u32\nmatch ip src %s/32\nflowid 1%d:100%d",
            dev, i, address, i, i);
    };
    source(local.c_str());
    if (mark != 0)
      tcrun("filter add dev %s parent 1%d: prio 3 protocol ip u32\nmatch mark %d 0xffff\nflowid 1%d:100%d",
            dev, i, mark, i, i);
    router_addresses(source);
  }
}

// A service class with its leaf queue on DEVIN and on every LAN device.
void service_class_in(const char* in, const char* queue_in, const char* lan, const char* queue_lan) {
  tcrun(in, S.devin);
  tcrun(queue_in, S.devin);
  int i = 0;
  for (const std::string& dev : S.lan) {
    ++i;
    tcrun(lan, dev.c_str(), i, i, i);
    tcrun(queue_lan, dev.c_str(), i, i, i);
  }
}

void router_mark_class_out(const Discipline& d) {
  tcrun(d.root.mark_out, S.devout);
  tcrun("qdisc add dev %s parent 20:8001  handle 8001  sfq quantum 1500 perturb 5", S.devout);
  tcrun("filter add dev %s parent 20: prio %d protocol ip u32\nmatch mark %s 0xffff \nflowid 20:8001",
        S.devout, S.prio255 ? 4 : 5, S.adr.c_str());
}

void external_class_in(const Discipline& d) {
  const char* dev = "imq0";
  tcrun(d.root.ext_in, dev);
  tcrun("qdisc add dev %s parent 10:8000 handle 8000 sfq quantum 1500 perturb 5", dev);
  router_addresses([&](const char* address) {
    tcrun("filter add dev %s parent 10: prio 8 protocol ip u32\nmatch ip dst %s\nflowid 10:8000",
          dev, address);
  });
}

// The rate a held default class names: a discipline without a root class
// (CBQ) bounds the class at its rate, which is then the ceiling.
Rate held_rate(const Discipline& d) { return d.root.class_in ? S.default_rate : S.default_ceil; }

// The default class held to its own rate and ceiling inside the band.
void held_default_in(const Discipline& d) {
  const DefaultTexts& t = d.held_default;
  Rate rate = held_rate(d);
  tcrun(t.in, S.devin, rate, S.default_ceil);
  tcrun("qdisc add dev %s parent 10:4000 handle 4000 sfq quantum 1500 perturb 5", S.devin);
  int i = 0;
  for (const std::string& dev : S.lan) {
    ++i;
    if (d.root.class_lan)
      tcrun(t.lan, dev.c_str(), i, i, i, i, rate, S.default_ceil);
    else  // no root class: the class hangs on the qdisc, one index fewer
      tcrun(t.lan, dev.c_str(), i, i, i, rate);
    tcrun(d.lan_queues->deflt, dev.c_str(), i, i, i);
  }
}

void setroot_in(const Discipline& d, int mark) {
  const RootTexts& t = d.root;
  const LanQueues& q = *d.lan_queues;
  roots_in(d);
  router_class_in(d, mark);
  router_classes_lan(d, mark);
  service_class_in(t.spare_in, "qdisc add dev %s parent 10:2000 handle 2000 sfq quantum 1500 perturb 5",
                   t.spare_lan, q.spare);
  if (S.default_class)
    held_default_in(d);
  else
    service_class_in(t.default_in, "qdisc add dev %s parent 10:4000 handle 4000 sfq quantum 1500 perturb 5",
                     t.default_lan, q.deflt);
  if (S.imq != 0) external_class_in(d);
}

void setroot_out(const Discipline& d) {
  const RootTexts& t = d.root;
  const char* dev = S.devout;
  roots_out(d);
  tcrun(t.router_out, dev);
  tcrun("qdisc add dev %s parent 20:1000  handle 1001  sfq quantum 1500 perturb 5", dev);
  if (S.anyip[0])  // IPOUT
    tcrun("filter add dev %s parent 20: prio 8 protocol ip u32\nmatch ip src %s/32\nflowid 20:1000",
          dev, S.anyip);
  tcrun(t.spare_out, dev);
  tcrun("qdisc add dev %s parent 20:2000  handle 2001  sfq quantum 1500 perturb 5", dev);
  if (S.default_class)
    tcrun(d.held_default.out, dev, held_rate(d), S.default_ceil);
  else
    tcrun(t.default_out, dev);
  tcrun("qdisc add dev %s parent 20:4000 handle 4001 sfq quantum 1500 perturb 5", dev);
  router_mark_class_out(d);
}

}  // namespace

// The held default class's rate and ceiling in the discipline's unit: the
// settings QOS_DEFAULT_RATE_IN|OUT and QOS_DEFAULT_CEIL_IN|OUT (kilobytes per
// second), by default a hundredth of the band (at least 1 kB/s) and the band.
// The ceiling never passes the band, the rate never the ceiling. Without a
// band (CBQ reads none, or a band of 0) the ceiling defaults to 10 Mbit/s.
void default_rates(const Discipline& d) {
  const int unit = d.held_default.unit;
  const char* dir = S.out ? "OUT" : "IN";
  Rate band = scaled(num64(Env_(S.out ? "QOS_BAND_OUT" : "QOS_BAND_IN")), unit);
  Rate ceil = scaled(num64(Env_((std::string("QOS_DEFAULT_CEIL_") + dir).c_str())), unit);
  Rate rate = scaled(num64(Env_((std::string("QOS_DEFAULT_RATE_") + dir).c_str())), unit);
  if (ceil <= 0 || (band > 0 && ceil > band)) ceil = band > 0 ? band : scaled(1250, unit);
  if (rate <= 0) rate = ceil / 100 > unit ? ceil / 100 : unit;
  if (rate > ceil) rate = ceil;
  S.default_rate = rate;
  S.default_ceil = ceil;
}

void setroot(const Discipline& d) {
  int mark = num(Env_("QOS_LOC_MARK"));
  if (S.out)
    setroot_out(d);
  else
    setroot_in(d, mark);
}

void setfinal(const Discipline& d) {
  for (int p = 0; p < d.final_protocols->count; ++p) {
    const char* proto = d.final_protocols->list[p];
    if (S.out) {
      tcrun("filter add dev %s parent 20: prio 10 protocol ip u32\nmatch ip protocol %s 0xff\nflowid 20:4000",
            S.devout, proto);
      continue;
    }
    tcrun("filter add dev %s parent 10: prio 10 protocol ip u32\nmatch ip protocol %s 0xff\nflowid 10:4000",
          S.devin, proto);
    int i = 0;
    for (const std::string& dev : S.lan) {
      ++i;
      tcrun("filter add dev %s parent 1%d: prio 10 protocol ip u32\nmatch ip protocol %s 0xff\nflowid 1%d:400%d",
            dev.c_str(), i, proto, i, i);
    }
  }
  if (num(Env_("SQUID")) == 1 && !S.out)
    tcrun("filter add dev %s parent 10: prio 1 protocol ip u32\nmatch mark %s 0xffff \nflowid 10:1000",
          S.devin, Env_("SQUID_PORT"));
}

}  // namespace shaper
