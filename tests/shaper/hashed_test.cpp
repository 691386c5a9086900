// The hashed classification layout (QOS_HASHED=1): the flat layout's filters,
// each exactly once, in u32 tables with explicit handles, lists kept short.
// That packets land in the same classes is shown on the real kernel by
// tests/kernel/hashed.test.sh; here the layout's shape is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "rich_fixture.h"
#include "shaper_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Words = std::vector<std::string>;

Words words(const std::string& line) {
  Words w;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) w.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return w;
}

std::string join(const Words& w, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += (i > from ? " " : "") + w[i];
  return text;
}

struct Case {
  const char* program;
  bool out;
  int imq;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << (c.out ? " out" : " in") << " IMQ " << c.imq; }

// The runs hand tc their commands in one batch (TC_BATCH=1, the same
// command texts) to a tc that keeps the batch: a thousand commands one at a
// time would take a minute on a busy machine.
void keep_batches(rig::Tree& t) { t.script("ips/tc", "[ \"$1\" = -force ] && cat \"$3\" >>/ips/.batch\nexit 0\n"); }

Lines kept(const rig::Tree& t) { return rig::split_lines(t.read("ips/.batch")); }

// The commands of a rich "--init" run after the resets; hashed: the
// QOS_HASHED value, or nullptr for none.
Lines run_rich(const Case& c, const char* hashed) {
  rig::Tree t;
  shtest::write_rich_fixture(t, c.imq);
  std::string extra = hashed ? std::string("export QOS_HASHED=\"") + hashed + "\"\n" : "";
  t.write("ips/setup/.config", shtest::rich_config(c.imq) + "export TC_BATCH=\"1\"\n" + extra);
  keep_batches(t);
  rig::Run r;
  r.argv = {rig::bin(c.program), "--init"};
  if (c.out) r.name = "." + std::string(c.program) + ".out";
  r.env = {{"DOIT", "1"}};
  rig::Result res = rig::run(t, r);
  EXPECT_EQ(res.status, 0) << res.err;
  return kept(t);
}

bool is_filter(const std::string& line) { return line.rfind("filter add ", 0) == 0; }

// What a flat filter asks for: device, parent, selectors and flow id.
std::string flat_key(const Words& w) {
  return w[3] + " " + w[5] + " | " + join(w, 11, w.size() - 2) + " | " + w.back();
}

// Checks the hashed layout's structure and collects its classifying filters'
// keys (flat_key form).
void check_layout(const Lines& hashed, std::multiset<std::string>& leaves) {
  std::map<std::string, unsigned> divisor;     // "dev parent T" -> divisor
  std::map<std::string, int> hash_at;          // "dev parent T" -> 16 or 12 (address tables)
  std::map<std::string, size_t> list_size;     // "dev parent T:B" -> knodes
  std::set<std::string> handles, linked;
  std::set<std::string> rooted;                // blocks whose root links were issued
  for (const std::string& line : hashed) {
    if (!is_filter(line)) continue;
    Words w = words(line);
    SCOPED_TRACE(line);
    ASSERT_GE(w.size(), 13u);
    ASSERT_EQ(join(w, 0, 3), "filter add dev");
    std::string block = w[3] + " " + w[5];
    ASSERT_EQ(w[6], "prio");
    ASSERT_EQ(w[7], "1");
    ASSERT_EQ(w[8], "handle");
    EXPECT_TRUE(handles.insert(block + " " + w[9]).second) << "handle used twice";
    ASSERT_EQ(join(w, 10, 13), "protocol ip u32");
    const std::string& h = w[9];
    if (h.rfind("::", 0) != 0) {
      EXPECT_EQ(rooted.count(block), 0u) << "issued after the root links";
    }
    if (w.size() == 15 && w[13] == "divisor") {  // a table
      ASSERT_EQ(h.back(), ':');
      unsigned id = std::stoul(h.substr(0, h.size() - 1), nullptr, 16);
      EXPECT_GE(id, 1u);
      EXPECT_LE(id, 0x7ffu);  // below the ids the kernel gives root tables
      divisor[block + " " + h.substr(0, h.size() - 1)] = std::stoul(w[14]);
      continue;
    }
    if (h.rfind("::", 0) == 0) {  // a root link
      ASSERT_EQ(join(w, 13, 17), "match u32 0 0");
      ASSERT_EQ(w[17], "link");
      EXPECT_TRUE(divisor.count(block + " " + w[18].substr(0, w[18].size() - 1)));
      EXPECT_TRUE(linked.insert(block + " " + w[18]).second);
      rooted.insert(block);
      continue;
    }
    // A knode: "ht T:B:" with the handle's own table and bucket.
    ASSERT_EQ(w[13], "ht");
    const std::string& ht = w[14];
    ASSERT_EQ(h.substr(0, ht.size()), ht) << "handle outside its table and bucket";
    size_t colon = ht.find(':');
    std::string table = ht.substr(0, colon);
    unsigned bucket = std::stoul(ht.substr(colon + 1), nullptr, 16);
    ASSERT_TRUE(divisor.count(block + " " + table)) << "table used before it was made";
    EXPECT_LT(bucket, divisor[block + " " + table]);
    size_t n = ++list_size[block + " " + ht];
    EXPECT_LE(n, 500u) << "a list longer than the kernel orders safely";
    Words rest(w.begin() + 15, w.end());
    if (rest.size() >= 2 && rest[rest.size() - 2] == "flowid") {
      leaves.insert(block + " | " + join(rest, 0, rest.size() - 2) + " | " + rest.back());
      auto at = hash_at.find(block + " " + table);
      if (at != hash_at.end()) {  // in an address table: its bucket is the address's last octet
        std::string field = at->second == 16 ? "dst" : "src";
        std::string address;
        for (size_t i = 0; i + 3 < rest.size(); ++i)
          if (rest[i] == "match" && rest[i + 1] == "ip" && rest[i + 2] == field) address = rest[i + 3];
        ASSERT_FALSE(address.empty()) << "an address table member without its address";
        address = address.substr(0, address.find('/'));
        EXPECT_EQ(std::stoul(address.substr(address.rfind('.') + 1)), bucket);
      }
      continue;
    }
    // A link from a walk list to a table: linked once, made before.
    auto link = std::find(rest.begin(), rest.end(), "link");
    ASSERT_NE(link, rest.end());
    ASSERT_NE(link + 1, rest.end());
    std::string target = *(link + 1);
    EXPECT_TRUE(divisor.count(block + " " + target.substr(0, target.size() - 1)));
    EXPECT_TRUE(linked.insert(block + " " + target).second) << "table linked twice";
    if (rest.back() == "16" || rest.back() == "12")
      hash_at[block + " " + target.substr(0, target.size() - 1)] = std::stoi(rest.back());
  }
  // Every table but nothing else hangs in the tree.
  for (const auto& [table, n] : divisor) EXPECT_TRUE(linked.count(table + ":")) << table << " is not linked";
}

// A leaf that merged a run of a range's filters stands for the flat
// filters of each address its prefix holds (written without a length).
std::multiset<std::string> expanded(const std::multiset<std::string>& leaves,
                                    const std::multiset<std::string>& wanted) {
  std::multiset<std::string> out;
  for (const std::string& leaf : leaves) {
    Words w = words(leaf);
    size_t at = 0;
    for (size_t i = 0; i + 3 < w.size(); ++i)
      if (w[i] == "match" && w[i + 1] == "ip" && (w[i + 2] == "dst" || w[i + 2] == "src")) at = i + 3;
    size_t slash = at ? w[at].find('/') : std::string::npos;
    if (wanted.count(leaf) || slash == std::string::npos) {
      out.insert(leaf);
      continue;
    }
    unsigned o[4];
    int len = std::stoi(w[at].substr(slash + 1));
    EXPECT_EQ(std::sscanf(w[at].c_str(), "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]), 4) << leaf;
    uint32_t base = (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
    for (uint64_t a = base; a < base + (uint64_t{1} << (32 - len)); ++a) {
      w[at] = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
              "." + std::to_string(a & 0xff);
      out.insert(join(w, 0, w.size()));
    }
  }
  return out;
}

class Hashed : public ::testing::TestWithParam<Case> {};

TEST_P(Hashed, OffIsTheFlatLayoutAndOnHoldsEveryFilterOnceInTables) {
  const Case& c = GetParam();
  Lines flat = run_rich(c, nullptr);
  ASSERT_GT(flat.size(), 30u);
  EXPECT_EQ(run_rich(c, "0"), flat) << "QOS_HASHED=0 must change nothing";

  Lines hashed = run_rich(c, "1");
  // The classes and queues are untouched, in the same order.
  Lines flat_rest, hashed_rest;
  std::multiset<std::string> wanted;
  for (const std::string& l : flat) is_filter(l) ? (void)wanted.insert(flat_key(words(l))) : flat_rest.push_back(l);
  for (const std::string& l : hashed)
    if (!is_filter(l)) hashed_rest.push_back(l);
  EXPECT_EQ(hashed_rest, flat_rest);
  std::multiset<std::string> leaves;
  check_layout(hashed, leaves);
  EXPECT_EQ(expanded(leaves, wanted), wanted)
      << "the hashed layout must hold each flat filter exactly once, a range's as the prefixes of its addresses";
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const char* p : {"shaper-hfsc", "shaper-htb", "shaper-cbq"})
    for (bool out : {false, true}) all.push_back({p, out, 0});
  for (bool out : {false, true}) all.push_back({"shaper-htb", out, 2});
  return all;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Hashed, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.program + 7;
                           return n + (info.param.out ? "_out" : "_in") + "_imq" + std::to_string(info.param.imq);
                         });

// A group's port-only entry comes before the hosts in the flat walk and
// overlaps them (a UDP packet from port 53 to host 5): the host filters must
// not be hashed ahead of it, while the group's address entries (TCP, which
// the UDP entry never meets) may share a table with them.
TEST(HashedOrder, AnOverlappingFilterKeepsItsPlaceAheadOfTheHosts) {
  shtest::Appliance a;
  a.set("ALL", "5 6 300").set("QOS_HASHED", "1").set("TC_BATCH", "1");
  a.file("gro/s-300", "T80:192.168.1.5-6").file("gro/c-300", "U53");
  keep_batches(a.t);
  a.run("shaper-htb", shtest::In, {"--init"});
  Lines got;
  for (const std::string& l : kept(a.t))
    if (is_filter(l)) got.push_back(l);
  const std::string h = "filter add dev eth1 parent 10: prio 1 handle ";
  Lines expected = {
      h + "1: protocol ip u32 divisor 1",  // the walk list
      h + "2: protocol ip u32 divisor 256",
      h + "3: protocol ip u32 divisor 256",
      h + "4: protocol ip u32 divisor 256",
      // the router's addresses as sources (OURIP, ANYIP), by the source's last octet
      h + "2:1:8 protocol ip u32 ht 2:1: match ip src 192.168.1.1/32 flowid 10:1000",
      h + "2:2:8 protocol ip u32 ht 2:2: match ip src 10.0.0.2/32 flowid 10:1000",
      // the group's range: one filter in each address's bucket
      h + "3:5:8 protocol ip u32 ht 3:5: match ip protocol 6 0xff match ip dport 80 0xffff match ip dst "
          "192.168.1.5 flowid 10:300",
      h + "3:6:8 protocol ip u32 ht 3:6: match ip protocol 6 0xff match ip dport 80 0xffff match ip dst "
          "192.168.1.6 flowid 10:300",
      // the hosts, in a table of their own behind the UDP entry
      h + "4:5:8 protocol ip u32 ht 4:5: match ip dst 192.168.1.5/32 flowid 10:5",
      h + "4:6:8 protocol ip u32 ht 4:6: match ip dst 192.168.1.6/32 flowid 10:6",
      h + "1:0:8 protocol ip u32 ht 1:0: match u32 0 0 link 2: hashkey mask 0x000000ff at 12",
      h + "1:0:10 protocol ip u32 ht 1:0: match u32 0 0 link 3: hashkey mask 0x000000ff at 16",
      h + "1:0:18 protocol ip u32 ht 1:0: match ip protocol 17 0xff match ip sport 53 0xffff flowid 10:300",
      h + "1:0:20 protocol ip u32 ht 1:0: match u32 0 0 link 4: hashkey mask 0x000000ff at 16",
      h + "1:0:28 protocol ip u32 ht 1:0: match ip protocol 0x6 0xff flowid 10:4000",
      h + "::1 protocol ip u32 match u32 0 0 link 1:",
  };
  EXPECT_EQ(got, expected);
}

// A wide range becomes the fewest prefixes that hold exactly its addresses,
// in a table linked with the range's port and the prefix that covers it; a
// host inside the range keeps its own filter in its bucket, behind the group
// as in the flat walk.
TEST(HashedOrder, ARangeBecomesPrefixes) {
  shtest::Appliance a;
  a.set("ALL", "99 300").set("QOS_HASHED", "1").set("TC_BATCH", "1");
  a.file("gro/s-300", "T80:192.168.1.64-130");
  keep_batches(a.t);
  a.run("shaper-htb", shtest::In, {"--init"});
  Lines got;
  for (const std::string& l : kept(a.t))
    if (is_filter(l)) got.push_back(l);
  const std::string h = "filter add dev eth1 parent 10: prio 1 handle ";
  const std::string port = "match ip protocol 6 0xff match ip dport 80 0xffff match ip dst ";
  Lines expected = {
      h + "1: protocol ip u32 divisor 1",
      h + "2: protocol ip u32 divisor 256",
      h + "3: protocol ip u32 divisor 1",
      h + "2:1:8 protocol ip u32 ht 2:1: match ip src 192.168.1.1/32 flowid 10:1000",
      h + "2:2:8 protocol ip u32 ht 2:2: match ip src 10.0.0.2/32 flowid 10:1000",
      // 64-127, 128-129, 130: three filters for 67 addresses
      h + "3:0:8 protocol ip u32 ht 3:0: " + port + "192.168.1.64/26 flowid 10:300",
      h + "3:0:10 protocol ip u32 ht 3:0: " + port + "192.168.1.128/31 flowid 10:300",
      h + "3:0:18 protocol ip u32 ht 3:0: " + port + "192.168.1.130 flowid 10:300",
      h + "1:0:8 protocol ip u32 ht 1:0: match u32 0 0 link 2: hashkey mask 0x000000ff at 12",
      h + "1:0:10 protocol ip u32 ht 1:0: " + port + "192.168.1.0/24 link 3:",
      h + "1:0:18 protocol ip u32 ht 1:0: match ip dst 192.168.1.99/32 flowid 10:99",
      h + "1:0:20 protocol ip u32 ht 1:0: match ip protocol 0x6 0xff flowid 10:4000",
      h + "::1 protocol ip u32 match u32 0 0 link 1:",
  };
  EXPECT_EQ(got, expected);
}

// The hashed commands are longer than the flat ones (handles, tables), and a
// command longer than the limit would be cut. Device names are read to 16
// characters: with every device name that long, ports and addresses at their
// widest, the rich trees' longest commands still fit, and every device keeps
// the hashed layout (a device whose commands did not fit would stay flat).
TEST(HashedOrder, TheLongestCommandsFitTheLimit) {
  const std::string wide = "eth0123456789ab";  // "eth1" becomes 16 characters
  for (int imq : {0, 2})
    for (bool out : {false, true}) {
      rig::Tree t;
      shtest::write_rich_fixture(t, imq);
      std::string config = shtest::rich_config(imq);
      for (size_t at = 0; (at = config.find("eth", at)) != std::string::npos; at += wide.size())
        config.replace(at, 3, wide);
      t.write("ips/setup/.config", config + "export TC_BATCH=\"1\"\nexport QOS_HASHED=\"1\"\n");
      for (const char* rel : {"ip2/DEV1", "ip2/DEV2", "ips/ali/10-dev", "ips/ali/11-dev", "ips/ali/12-dev", "ips/ali/13-dev"})
        t.write(rel, wide + t.read(rel).substr(3));
      t.write("ips/gro/s-313", "T8080:192.168.1.250-260 U65535:255.255.255.254 T65534:192.168.100.100/30\n");
      keep_batches(t);
      rig::Run r;
      r.argv = {rig::bin("shaper-htb"), "--init"};
      if (out) r.name = ".shaper-htb.out";
      r.env = {{"DOIT", "1"}};
      ASSERT_EQ(rig::run(t, r).status, 0);
      size_t longest = 0, filters = 0;
      for (const std::string& l : kept(t)) {
        if (!is_filter(l)) continue;
        ++filters;
        longest = std::max(longest, l.size() + 8);  // with "/ips/tc "
        EXPECT_NE(l.find(" prio 1 handle "), std::string::npos) << "left flat: " << l;
      }
      EXPECT_GT(filters, 20u);
      EXPECT_LE(longest, 255u);
      std::printf("IMQ %d %s: longest hashed command %zu characters\n", imq, out ? "out" : "in", longest);
    }
}

// However many filters share an address or stay in the walk list, no list
// grows past 500: a full bucket or walk list continues in a new table.
TEST(HashedOrder, LongListsAreSplit) {
  shtest::Appliance a;
  std::string same, networks;
  for (int i = 0; i < 520; ++i) {
    same += "T" + std::to_string(1000 + i) + ":192.168.1.5 ";
    networks += std::to_string(2000 + i) + ":10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".0/24 ";
  }
  a.set("ALL", "300 301").set("QOS_HASHED", "1").set("TC_BATCH", "1");
  a.file("gro/s-300", same).file("gro/s-301", networks);
  keep_batches(a.t);
  a.run("shaper-htb", shtest::In, {"--init"});
  Lines got = kept(a.t);
  std::multiset<std::string> leaves;
  check_layout(got, leaves);
  EXPECT_EQ(leaves.size(), 520u * 2 + 2 + 1);  // two router sources, the TCP catch-all
  size_t roots = 0;
  for (const std::string& l : got) roots += l.find(" handle ::") != std::string::npos;
  EXPECT_EQ(roots, 2u) << "the walk list of 520 network filters and the links takes two tables";
}

}  // namespace
