// The hashed classification layout (QOS_HASHED=1).
//
// The flat layout gives every root qdisc one u32 list per priority, walked
// filter by filter: a packet to the last host of a large tree passes every
// group and host filter before its own. Here the run's filter commands are
// collected as the phases issue them and laid out at the end of the run, per
// device and parent, in one u32 instance:
//   - the root list of that instance holds only links to the walk list, a
//     chain of one-bucket tables of at most kListMax items each;
//   - filters that match one whole address (destination or source /32) sit
//     in a 256-bucket table keyed on the address's last octet, linked from the
//     walk list with a hash key;
//   - filters that match one firewall mark sit in a table linked with that
//     mark match, filters keyed by a protocol alone in one linked with that
//     protocol match, so a packet passes one filter for the lot;
//   - a run of filters that differ only in one whole address (a group's
//     address range: one filter per address, one after another in the flat
//     order) becomes the fewest prefix matches that hold exactly its
//     addresses, in a table linked with the run's other selectors and the
//     prefix that covers it, when that at least halves its filters;
//   - every other filter stays in the walk list itself.
// The packet's class stays the one the flat layout gives it: the walk order
// is the flat order (priority, then command order), and a filter joins an
// earlier table only when it cannot change the outcome of any filter it
// passes on the way (no packet matches both, or both send to the same class).
// Inside a bucket the filters keep the flat order, and a failed bucket walk
// goes on with the walk list after the link, as the kernel's u32 does.
//
// Every table and filter has an explicit handle: tables T: (hex, 1 to 7ff,
// per device and parent, in order of creation), filters T:B:N with N = 8, 16,
// 24 ... in walk order inside each bucket; the kernel keeps a bucket sorted
// by N, so the order does not depend on the order of the commands.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shaper.h"

namespace shaper {
namespace {

constexpr int kPrio = 1;          // the one priority of the layout's u32 instance
constexpr size_t kListMax = 500;  // knodes in any one list, well below the kernel's ordering limit
constexpr int kNodeStep = 8;      // node ids 8, 16 ... leave room for inserts
constexpr size_t kLookback = 32;  // walk-list items a filter may move past
constexpr size_t kScanMax = 256;  // members of a table compared one by one, at most
constexpr unsigned kTableMax = 0x7ff;

enum Field { Src, Dst, Proto, Sport, Dport, Mark, Other };

struct Key {
  Field field;
  uint32_t value, mask;
};

// One filter of the flat layout.
struct Filter {
  int prio;
  std::vector<std::string> match;  // the words between "u32" and "flowid"
  std::string flow;
  std::vector<Key> keys;
};

// The words of a selector: "match ip dst A[/N]", "match ip protocol V M",
// "match mark V M" ...; appends its key (Other when not understood).
bool number(const std::string& text, uint32_t& v) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, 0);  // tc reads numbers with base 0
  if (*end != '\0' || n > 0xffffffffUL) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

bool prefix(const std::string& text, uint32_t& v, uint32_t& m) {
  size_t slash = text.find('/');
  std::string addr = text.substr(0, slash);
  in_addr a{};
  if (inet_pton(AF_INET, addr.c_str(), &a) != 1) return false;
  int len = 32;
  if (slash != std::string::npos) {
    std::string l = text.substr(slash + 1);
    if (l.empty() || l.size() > 2 || l.find_first_not_of("0123456789") != std::string::npos) return false;
    len = std::atoi(l.c_str());
    if (len > 32) return false;
  }
  m = len == 0 ? 0 : 0xffffffffU << (32 - len);
  v = ntohl(a.s_addr) & m;
  return true;
}

std::vector<Key> keys_of(const std::vector<std::string>& w) {
  std::vector<Key> keys;
  size_t i = 0;
  auto other = [&] { keys.push_back({Other, 0, 0}); };
  while (i < w.size()) {
    if (w[i] != "match") {
      other();
      ++i;
      continue;
    }
    size_t next = i + 1;
    while (next < w.size() && w[next] != "match") ++next;
    std::vector<std::string> s(w.begin() + static_cast<long>(i) + 1, w.begin() + static_cast<long>(next));
    i = next;
    uint32_t v = 0, m = 0;
    if (s.size() == 3 && s[0] == "ip" && (s[1] == "src" || s[1] == "dst") && prefix(s[2], v, m)) {
      keys.push_back({s[1] == "src" ? Src : Dst, v, m});
    } else if (s.size() == 4 && s[0] == "ip" && number(s[2], v) && number(s[3], m)) {
      if (s[1] == "protocol" && m <= 0xff) keys.push_back({Proto, v & m, m});
      else if (s[1] == "sport" && m <= 0xffff) keys.push_back({Sport, v & m, m});
      else if (s[1] == "dport" && m <= 0xffff) keys.push_back({Dport, v & m, m});
      else other();
    } else if (s.size() == 3 && s[0] == "mark" && number(s[1], v) && number(s[2], m)) {
      keys.push_back({Mark, v & m, m});
    } else {
      other();
    }
  }
  return keys;
}

// No packet matches both.
bool disjoint(const Filter& a, const Filter& b) {
  for (const Key& x : a.keys)
    for (const Key& y : b.keys)
      if (x.field == y.field && x.field != Other && ((x.value ^ y.value) & x.mask & y.mask) != 0) return true;
  return false;
}

// Swapping the two changes no packet's class.
bool commute(const Filter& a, const Filter& b) { return a.flow == b.flow || disjoint(a, b); }

const Key* find(const Filter& f, Field field, uint32_t mask) {
  for (const Key& k : f.keys)
    if (k.field == field && k.mask == mask) return &k;
  return nullptr;
}

// What kind of walk-list item a filter goes into.
enum Kind { Plain, ByDst, BySrc, ByMark, ByProto, ByRange };

struct Item {
  Kind kind;
  uint32_t value = 0, mask = 0;     // the mark or protocol of a container
  std::vector<std::vector<const Filter*>> buckets;  // 256 for an address table, else 1
  std::string link_match;           // the selector words of a container's link
  std::vector<Key> link_keys;       // and their keys
  unsigned table = 0;
  size_t members = 0;

  size_t bucket_of(const Filter& f) const {
    if (kind != ByDst && kind != BySrc) return 0;
    return find(f, kind == ByDst ? Dst : Src, 0xffffffffU)->value & 0xff;
  }
};

struct Block {
  std::string dev, parent;
  std::vector<Filter> filters;
};

std::vector<Block> blocks;
bool emitting = false;

Block& block(const std::string& dev, const std::string& parent) {
  for (Block& b : blocks)
    if (b.dev == dev && b.parent == parent) return b;
  blocks.push_back({dev, parent, {}});
  return blocks.back();
}

std::string join(const std::vector<std::string>& w, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += (i > from ? " " : "") + w[i];
  return text;
}

class Layout {
 public:
  Layout(const Block& b) : b_(b) {
    size_t dst = 0, src = 0;
    for (const Filter& f : b.filters) {
      dst += find(f, Dst, 0xffffffffU) != nullptr;
      src += find(f, Src, 0xffffffffU) != nullptr;
    }
    hashed_ = dst >= src ? Dst : Src;
  }

  void place(const Filter& f) {
    order_.push_back(&f);
    Kind kind = kind_of(f);
    uint32_t value = 0, mask = 0;
    if (kind == ByMark || kind == ByProto) {
      const Key& k = *key_of_container(f, kind);
      value = k.value;
      mask = k.mask;
    }
    if (kind != Plain) {
      size_t stop = items_.size() > kLookback ? items_.size() - kLookback : 0;
      for (size_t i = items_.size(); i > stop; --i) {
        Item& it = items_[i - 1];
        if (it.kind == kind && it.value == value && it.mask == mask &&
            it.buckets[it.bucket_of(f)].size() < kListMax) {
          add(it, f);
          return;
        }
        if (!passes(f, it)) break;
      }
    }
    Item it{kind, value, mask, {}, {}, {}, 0, 0};
    it.buckets.resize(kind == ByDst || kind == BySrc ? 256 : 1);
    if (kind == ByMark || kind == ByProto) {
      it.link_match = selector(f, kind);
      it.link_keys = {{kind == ByMark ? Mark : Proto, value, mask}};
    }
    add(it, f);
    items_.push_back(std::move(it));
  }

  // Places the filters from..to of a run (see run_end), merged into prefix
  // matches when that at least halves them; else one by one.
  void place_run(const std::vector<const Filter*>& order, size_t from, size_t to) {
    const Filter& first = *order[from];
    size_t at = address_word(first);
    std::vector<uint32_t> addrs;
    for (size_t i = from; i < to; ++i) addrs.push_back(address_key(*order[i])->value);
    std::sort(addrs.begin(), addrs.end());
    std::vector<std::pair<uint32_t, int>> prefixes = cover(addrs);
    if ((prefixes.size() + 1) * 2 > to - from) {
      for (size_t i = from; i < to; ++i) place(*order[i]);
      return;
    }
    for (size_t i = from; i < to; ++i) order_.push_back(order[i]);
    Item it{ByRange, 0, 0, {{}}, {}, {}, 0, 0};
    for (const auto& [addr, len] : prefixes) {
      Filter f = first;
      f.match[at] = dotted(addr) + (len < 32 ? "/" + std::to_string(len) : "");
      f.keys = keys_of(f.match);
      made_.push_back(std::move(f));
      add(it, made_.back());
    }
    // The link: the run's other selectors and the prefix of all its addresses.
    int len = 32;
    while (len > 0 && (addrs.front() >> (32 - len)) != (addrs.back() >> (32 - len))) --len;
    std::vector<std::string> link = first.match;
    uint32_t m = len == 0 ? 0 : 0xffffffffU << (32 - len);
    link[at] = dotted(addrs.front() & m) + "/" + std::to_string(len);
    it.link_match = join(link, 0, link.size());
    it.link_keys = keys_of(link);
    items_.push_back(std::move(it));
  }

  // The end of the run of filters that starts at order[from]: the same
  // selectors and flow but for one whole address, a different one each.
  static size_t run_end(const std::vector<const Filter*>& order, size_t from) {
    const Filter& a = *order[from];
    size_t at = address_word(a);
    if (at == 0) return from + 1;
    size_t to = from + 1;
    for (; to < order.size(); ++to) {
      const Filter& b = *order[to];
      if (b.flow != a.flow || b.match.size() != a.match.size() || address_word(b) != at ||
          address_key(b)->field != address_key(a)->field)
        break;
      bool same = true;
      for (size_t i = 0; i < a.match.size() && same; ++i) same = i == at || a.match[i] == b.match[i];
      if (!same) break;
      bool seen = false;
      for (size_t i = from; i < to && !seen; ++i) seen = address_key(*order[i])->value == address_key(b)->value;
      if (seen) break;
    }
    return to;
  }

  // Issues the layout; the items are final once emit() starts.
  void emit() {
    const char* dev = b_.dev.c_str();
    const char* parent = b_.parent.c_str();
    size_t chunks = (items_.size() + kListMax - 1) / kListMax;
    unsigned next = 1;
    std::vector<unsigned> main(chunks);
    for (unsigned& t : main) t = next++;
    // A table of one filter would cost a packet two steps for one: the
    // filter stands in the walk list itself.
    for (Item& it : items_)
      if (it.kind != Plain && it.members == 1) {
        for (auto& list : it.buckets)
          if (!list.empty()) it.buckets = {list};
        it.kind = Plain;
      }
    for (Item& it : items_)
      if (it.kind != Plain) it.table = next++;
    if (next - 1 > kTableMax) {
      // More tables than one qdisc can number: this qdisc keeps the flat layout.
      flat();
      return;
    }
    std::vector<std::string> out;
    auto cmd = [&out](const char* format, ...) __attribute__((format(printf, 2, 3))) {
      char text[1024];
      va_list ap;
      va_start(ap, format);
      std::vsnprintf(text, sizeof text, format, ap);
      va_end(ap);
      out.emplace_back(text);
    };
    for (unsigned t : main)
      cmd("filter add dev %s parent %s prio %d handle %x: protocol ip u32 divisor 1", dev, parent, kPrio, t);
    for (const Item& it : items_)
      if (it.kind != Plain)
        cmd("filter add dev %s parent %s prio %d handle %x: protocol ip u32 divisor %zu", dev, parent, kPrio,
              it.table, it.buckets.size());
    for (const Item& it : items_) {
      if (it.kind == Plain) continue;
      for (size_t bkt = 0; bkt < it.buckets.size(); ++bkt) {
        int node = 0;
        for (const Filter* f : it.buckets[bkt]) {
          node += kNodeStep;
          std::string match = join(f->match, 0, f->match.size());
          cmd("filter add dev %s parent %s prio %d handle %x:%zx:%x protocol ip u32 ht %x:%zx: %s flowid %s",
                dev, parent, kPrio, it.table, bkt, node, it.table, bkt, match.c_str(), f->flow.c_str());
        }
      }
    }
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& it = items_[i];
      unsigned t = main[i / kListMax];
      int node = static_cast<int>(i % kListMax + 1) * kNodeStep;
      if (it.kind == Plain) {
        const Filter& f = *it.buckets[0][0];
        std::string match = join(f.match, 0, f.match.size());
        cmd("filter add dev %s parent %s prio %d handle %x:0:%x protocol ip u32 ht %x:0: %s flowid %s", dev,
              parent, kPrio, t, node, t, match.c_str(), f.flow.c_str());
      } else if (it.kind == ByDst || it.kind == BySrc) {
        cmd("filter add dev %s parent %s prio %d handle %x:0:%x protocol ip u32 ht %x:0: "
              "match u32 0 0 link %x: hashkey mask 0x000000ff at %d",
              dev, parent, kPrio, t, node, t, it.table, it.kind == ByDst ? 16 : 12);
      } else {
        cmd("filter add dev %s parent %s prio %d handle %x:0:%x protocol ip u32 ht %x:0: %s link %x:", dev,
              parent, kPrio, t, node, t, it.link_match.c_str(), it.table);
      }
    }
    // The root links last: the layout classifies only once it is whole.
    for (size_t c = 0; c < chunks; ++c)
      cmd("filter add dev %s parent %s prio %d handle ::%zx protocol ip u32 match u32 0 0 link %x:", dev,
          parent, kPrio, c + 1, main[c]);
    // Table ids, handles and links make a command longer than its flat form:
    // where one would be cut at the command limit, this qdisc keeps the flat
    // layout, whose commands came in whole.
    for (const std::string& c : out)
      if (c.size() > kCommandMax - (sizeof kTool - 1)) {
        flat();
        return;
      }
    for (const std::string& c : out) tcrun("%s", c.c_str());
  }

  // Issues the qdisc's filters as they came, in the flat order.
  void flat() const {
    for (const Filter* f : order_) {
      std::string match = join(f->match, 0, f->match.size());
      tcrun("filter add dev %s parent %s prio %d protocol ip u32 %s flowid %s", b_.dev.c_str(), b_.parent.c_str(),
            f->prio, match.c_str(), f->flow.c_str());
    }
  }

 private:
  Kind kind_of(const Filter& f) const {
    Field other = hashed_ == Dst ? Src : Dst;
    if (find(f, hashed_, 0xffffffffU)) return hashed_ == Dst ? ByDst : BySrc;
    if (find(f, other, 0xffffffffU)) return other == Dst ? ByDst : BySrc;
    for (const Key& k : f.keys)
      if (k.field == Mark) return ByMark;
    for (const Key& k : f.keys)
      if (k.field == Proto) return ByProto;
    return Plain;
  }

  // The word index of the one whole address a filter matches, with nothing
  // else it cannot tell (0: none such).
  static size_t address_word(const Filter& f) {
    size_t n = 0;
    for (const Key& k : f.keys) {
      if (k.field == Other) return 0;
      n += k.field == Src || k.field == Dst;
    }
    const Key* k = address_key(f);
    if (n != 1 || !k) return 0;
    const std::vector<std::string>& w = f.match;
    for (size_t i = 0; i + 3 < w.size(); ++i)
      if (w[i] == "match" && w[i + 1] == "ip" && w[i + 2] == (k->field == Dst ? "dst" : "src")) return i + 3;
    return 0;
  }

  static const Key* address_key(const Filter& f) {
    for (const Key& k : f.keys)
      if ((k.field == Src || k.field == Dst) && k.mask == 0xffffffffU) return &k;
    return nullptr;
  }

  static std::string dotted(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff);
    return text;
  }

  // The fewest prefixes that hold exactly the sorted, distinct addresses.
  static std::vector<std::pair<uint32_t, int>> cover(const std::vector<uint32_t>& addrs) {
    std::vector<std::pair<uint32_t, int>> out;
    size_t i = 0;
    while (i < addrs.size()) {
      uint32_t a = addrs[i];
      int len = 32;
      // Widen while the block stays aligned and every address of it is there.
      while (len > 0) {
        uint64_t size = uint64_t{1} << (33 - len);
        if (a % size != 0 || i + size > addrs.size() || addrs[i + size - 1] != a + (size - 1)) break;
        --len;
      }
      out.emplace_back(a, len);
      i += size_t{1} << (32 - len);
    }
    return out;
  }

  static const Key* key_of_container(const Filter& f, Kind kind) {
    for (const Key& k : f.keys)
      if (k.field == (kind == ByMark ? Mark : Proto)) return &k;
    return nullptr;
  }

  // The selector words of the container's key, as the filter wrote them.
  static std::string selector(const Filter& f, Kind kind) {
    const std::vector<std::string>& w = f.match;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] != "match") continue;
      if (kind == ByMark && i + 3 < w.size() && w[i + 1] == "mark") return join(w, i, i + 4);
      if (kind == ByProto && i + 4 < w.size() && w[i + 1] == "ip" && w[i + 2] == "protocol")
        return join(w, i, i + 5);
    }
    return "";
  }

  static void add(Item& it, const Filter& f) {
    it.buckets[it.bucket_of(f)].push_back(&f);
    ++it.members;
  }

  // f may be walked before the item (it came after it in the flat order).
  bool passes(const Filter& f, const Item& it) const {
    if (it.kind == Plain) return commute(f, *it.buckets[0][0]);
    // A container's link selects its members: when f cannot match what the
    // link selects, it passes them all.
    if (!it.link_keys.empty()) {
      Filter link{0, {}, "", it.link_keys};
      if (disjoint(f, link)) return true;
    }
    const std::vector<const Filter*>* only = nullptr;
    if (it.kind == ByDst || it.kind == BySrc) {
      if (const Key* k = find(f, it.kind == ByDst ? Dst : Src, 0xffffffffU)) only = &it.buckets[k->value & 0xff];
    }
    size_t n = only ? only->size() : it.members;
    if (n > kScanMax) return false;
    auto all = [&](const std::vector<const Filter*>& list) {
      for (const Filter* g : list)
        if (!commute(f, *g)) return false;
      return true;
    };
    if (only) return all(*only);
    for (const auto& list : it.buckets)
      if (!all(list)) return false;
    return true;
  }

  const Block& b_;
  Field hashed_;
  std::vector<const Filter*> order_;
  std::vector<Item> items_;
  std::deque<Filter> made_;  // the prefix matches of merged runs
};

}  // namespace

bool hashed_take(const char* cmd) {
  if (!S.hashed || emitting) return false;
  std::vector<std::string> w;
  std::string text = cmd + (sizeof kTool - 1);
  char* cursor = text.data();
  while (*cursor) {
    char* end = std::strchr(cursor, ' ');
    if (end) *end = '\0';
    if (*cursor) w.emplace_back(cursor);
    if (!end) break;
    cursor = end + 1;
  }
  // filter add dev D parent P prio N protocol ip u32 ... flowid F
  if (w.size() < 13 || w[0] != "filter" || w[1] != "add" || w[2] != "dev" || w[4] != "parent" ||
      w[6] != "prio" || w[8] != "protocol" || w[9] != "ip" || w[10] != "u32" || w[w.size() - 2] != "flowid")
    return false;
  uint32_t prio = 0;
  if (!number(w[7], prio) || w[7].find_first_not_of("0123456789") != std::string::npos) return false;
  for (size_t i = 11; i + 2 < w.size(); ++i)
    if (w[i] == "flowid" || w[i] == "link" || w[i] == "ht" || w[i] == "handle" || w[i] == "divisor") return false;
  Filter f;
  f.prio = static_cast<int>(prio);
  f.match.assign(w.begin() + 11, w.end() - 2);
  f.flow = w.back();
  f.keys = keys_of(f.match);
  block(w[3], w[5]).filters.push_back(std::move(f));
  return true;
}

bool hashed_emitting() { return emitting; }

void hashed_flush() {
  std::vector<Block> all;
  all.swap(blocks);
  emitting = true;
  for (Block& b : all) {
    // The flat walk order: priority, then command order.
    std::vector<const Filter*> order;
    for (const Filter& f : b.filters) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const Filter* a, const Filter* c) { return a->prio < c->prio; });
    Layout layout(b);
    for (size_t i = 0; i < order.size();) {
      size_t end = Layout::run_end(order, i);
      if (end - i > 1) layout.place_run(order, i, end);
      else layout.place(*order[i]);
      i = end;
    }
    layout.emit();
  }
  emitting = false;
}

}  // namespace shaper
