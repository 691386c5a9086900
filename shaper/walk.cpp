// The host phase shared by the three shapers: the walk over ALL, the leaf
// queues, the host filters and the group filters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {
namespace {

constexpr int kRangeTop = 254;  // a group range never goes past this number

// The VPN network: VPNS, first 16 characters, cut at "-" and then at ",".
std::string vpn_network(const char* vpns) {
  char net[kDevMax + 1];
  cut(net, kDevMax, vpns);
  net[std::strcspn(net, "-")] = '\0';
  net[std::strcspn(net, ",")] = '\0';
  return net;
}

// A pseudo-host's traffic carries a firewall mark equal to its number.
void mark_filter_in(const Host& h) {
  tcrun("filter add dev %s parent 1%d: prio 4 protocol ip u32\nmatch mark %d 0xffff \nflowid 1%d:%d",
        h.dev(), h.idx, h.number, h.idx, h.number);
}

void gre_filters_in(const Discipline& d, const Host& h) {
  const char* dev = h.dev();
  mark_filter_in(h);
  if (const char* vpns = std::getenv("VPNS"))
    tcrun("filter add dev %s parent 1%d: prio 4 protocol ip u32\nmatch ip src %s/24\nflowid 1%d:%d",
          dev, h.idx, vpn_network(vpns).c_str(), h.idx, h.number);
  // With IMQ the host's device is imq0, which is DEVIN too, so only the
  // IMQ-less case tells the disciplines apart.
  bool own = d.gre_on_host_device;
  tcrun("filter add dev %s parent 1%d: prio 4 protocol ip u32\nmatch ip protocol 47 0xff \nflowid 1%d:%d",
        own ? dev : S.devin, own ? h.idx : 0, own ? h.idx : 0, h.number);
}

void host_filters_in(const Discipline& d, const Host& h, int p2p, int gre) {
  int prio = h.level == 1 ? 5 : 10;
  if (h.number == p2p) {
    mark_filter_in(h);
  } else if (h.number == gre) {
    gre_filters_in(d, h);
  } else if (h.number <= 254 || h.alias[0]) {
    tcrun(d.host_filter_in, h.dev(), h.idx, prio, h.addr(), h.idx, h.word.c_str());
  }
}

void host_filters_out(const Host& h, int p2p, int gre) {
  int prio = h.level == 1 ? 2 : 5;
  if (h.number == p2p) {
    tcrun("filter add dev %s parent 20: prio 1 protocol ip u32\nmatch mark %d 0xffff \nflowid 20:%d",
          S.devout, p2p, h.number);
  } else if (h.number == gre) {
    tcrun("filter add dev %s parent 20: prio 1 protocol ip u32\nmatch ip protocol 47 0xff \nflowid 20:%d",
          S.devout, h.number);
  } else if (h.number <= 254 || h.alias[0]) {
    // A marked host's traffic carries a mark equal to its host number.
    if (h.marked == 0)
      tcrun("filter add dev %s parent 20: prio %d protocol ip u32\nmatch ip src %s/32\nflowid 20:%s",
            S.devout, prio, h.addr(), h.word.c_str());
    else
      tcrun("filter add dev %s parent 20: prio %d protocol ip u32\nmatch mark %s 0xffff \nflowid 20:%s",
            S.devout, prio, h.word.c_str(), h.word.c_str());
  }
}

// One position of an entry's range: 0 is the whole address, later ones the
// prefix followed by the current number.
struct Position {
  int index;
  int number;
};

// Calls each(position) for every position of the entry's range.
template <typename Each>
void expand(const Entry& e, Each each) {
  int start = num(e.start), count = num(e.end) - start;
  if (count < 0) count = 0;
  int c = start;
  each(Position{0, c});
  for (int i = 1; i <= count; ++i) {
    if (++c > kRangeTop) break;
    each(Position{i, c});
  }
}

// Port match of an entry; `dport` says which end of the connection it names.
std::string port_match(const Entry& e, bool dport) {
  if (e.port.empty() || e.proto == 1) return "";
  return (dport ? "match ip dport " : "match ip sport ") + e.port + " 0xffff";
}

std::string address_match(const char* kind, const Entry& e, const Position& p) {
  if (e.address.empty()) return "";
  char text[64];
  if (p.index == 0)
    return std::string("match ip ") + kind + " " + e.address;
  std::snprintf(text, sizeof text, "match ip %s %s%d", kind, e.prefix, p.number);
  return text;
}

// Calls each(entry, is_server) for every non-empty entry of both lists, the
// list named first walked first.
template <typename Each>
void walk_entries(const Host& h, bool server_first, Each each) {
  const std::string* lists[2] = {&h.server, &h.client};
  if (!server_first) std::swap(lists[0], lists[1]);
  for (const std::string* list : lists) {
    std::string text = *list;
    char* cursor = text.data();
    while (*cursor) {
      const char* word = nextspace(&cursor);
      if (!*word) continue;
      Entry e;
      parseentry(word, h.group_imq, e);
      each(e, list == &h.server);
    }
  }
}

int group_level(const Host& h) {
  return h.group_imq && S.qos3 && h.level == 0 ? 1 : h.level;
}

void group_filters_in(const Host& h) {
  int level = group_level(h);
  int prio = level > 0 ? 7 - level : 7;
  walk_entries(h, true, [&](const Entry& e, bool server) {
    std::string port = port_match(e, server);
    expand(e, [&](const Position& p) {
      tcrun("filter add dev %s parent 1%d: prio %d protocol ip u32\n%s %s %s\nflowid 1%d:%s",
            h.dev(), h.idx, prio, e.proto_match, port.c_str(),
            address_match("dst", e, p).c_str(), h.idx, h.word.c_str());
    });
  });
}

std::string mark_match(int mark) {
  char text[40];
  std::snprintf(text, sizeof text, "match mark %d 0xffff", mark);
  return text;
}

// The out direction prefers a firewall mark to the source address.
std::string source_match_out(const Host& h, const Entry& e, const Position& p) {
  int mark = 0;
  if (!h.group_imq) mark = p.index == 0 ? markofip(e.address.c_str()) : markofipn(e.prefix, p.number);
  if (mark >= 1) return mark_match(mark);
  if (!h.group_imq && ismarked(p.number) && std::strncmp(e.prefix, S.subnet.c_str(), S.subnet.size()) == 0)
    return mark_match(p.number);
  return address_match("src", e, p);
}

void group_filters_out(const Host& h) {
  int level = group_level(h);
  int prio = level > 0 ? 4 - level : 4;
  std::string router_mark = h.group_imq ? "match mark " + S.adr + " 0xffff" : "";
  walk_entries(h, false, [&](const Entry& e, bool server) {
    std::string port = port_match(e, !server);
    expand(e, [&](const Position& p) {
      tcrun("filter add dev %s parent 20: prio %d protocol ip u32\n%s %s %s %s\nflowid 20:%s",
            S.devout, prio, e.proto_match, port.c_str(), source_match_out(h, e, p).c_str(),
            router_mark.c_str(), h.word.c_str());
    });
  });
}

void leaf_queue(const Host& h) {
  const char* w = h.word.c_str();
  if (S.out)
    tcrun("qdisc add dev %s parent 2%d:%s handle 6%s sfq quantum 1500 perturb 5", S.devout, 0, w, w);
  else
    tcrun("qdisc add dev %s parent 1%d:%s handle 5%s sfq quantum 1500 perturb 5", h.dev(), h.idx, w, w);
}

void summary(const Discipline& d, const HostLine& l) {
  const Host& h = l.h;
  std::printf(d.summary_format, l.label, h.addr(), d.summary_number(h), h.rate, h.bounded ? "bounded" : "",
              h.bounded ? "(nie od innych)" : "", h.isolated ? "isolated" : "", h.isolated ? "(nie innym)" : "");
}

}  // namespace

Rate ceil_of(const Host& h) { return h.ceil; }

void host_filters(const Discipline& d, const Host& h, int p2p, int gre) {
  if (S.out)
    host_filters_out(h, p2p, gre);
  else
    host_filters_in(d, h, p2p, gre);
}

void group_filters(const Host& h) {
  if (S.out)
    group_filters_out(h);
  else
    group_filters_in(h);
}

void sethosts(const Discipline& d) {
  int ipp2p = num(Env_("IPP2P"));
  int p2p = ipp2p == 1 || ipp2p == 2 ? d.p2p_number() : kNone;
  int gre = num(Env_("IGRE")) == 1 ? 256 : kNone;
  if (S.init) loadmarks();
  const char* label = S.apply ? "setting" : S.check ? "checking" : "?";
  const char* verb = S.init ? "add" : "change";
  bool issue = !S.check && std::strcmp(label, "?") != 0;

  std::string all = S.all;
  char* cursor = all.data();
  Host h;
  while (*cursor) {
    const char* word = nextspace(&cursor);
    if (!load_host(d, word, h)) continue;
    HostLine line{h, label, verb};
    summary(d, line);
    if (!issue) continue;
    // A host whose rates the discipline cannot carry gets nothing at all.
    std::string who = "host " + h.word + (S.out ? " out" : " in");
    if (!carried(d, who.c_str(), d.host_rates(h))) continue;
    d.host_class(line);
    if (!S.init) continue;
    leaf_queue(h);
    if (h.group)
      group_filters(h);
    else
      host_filters(d, h, p2p, gre);
  }
}

}  // namespace shaper
