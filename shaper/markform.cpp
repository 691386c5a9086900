// Mark filters on a kernel whose u32 classifier cannot match marks: such a
// kernel accepts "match mark" and drops the key, so the filter takes every
// packet. With QOS_MARK_COMPAT on and the apply's word that the kernel needs it
// (LS_MARK_FORM=classify), the runner keeps every u32 mark filter away from
// tc and the end of the run moves it into the firewall: iptables' CLASSIFY in
// mangle POSTROUTING names the packet's class before the qdisc's filters run.
//
// To keep each mark filter at its place in the classification order, a
// device's chain follows the order tc would try its filters in (priority,
// then the order they were added) up to its last mark filter: a filter
// before a mark filter becomes a RETURN rule with the same matches (its
// packets go on to tc's filters, which still hold it), a mark filter becomes
// CLASSIFY and RETURN. So a packet gets the class the first filter matching
// it names, as it would with a kernel that matches marks. A filter whose
// matches the firewall cannot express makes the mark filters after it
// refused, each with a message, rather than moved to a wrong place.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shaper.h"

extern char** environ;

namespace shaper {
namespace {

constexpr char kIptables[] = "/ips/iptables";

// One u32 filter as issued: device, priority, the order it came in, its
// match words and its flow id.
struct Filter {
  std::string dev, flowid, text;
  int prio = 0;
  int seq = 0;
  std::vector<std::string> matches;  // "ip src 10.0.0.1/32", "mark 40 0xffff", ...
  std::string mark;                   // the mark's text, empty without one
};

std::vector<Filter> filters;
int seq = 0;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> w;
  std::istringstream in(text);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Runs /ips/iptables with the words of args, without a shell (a value can
// only ever be one word of the rule); reports a failure like the tc runner.
void ipt(const std::string& args, bool quiet = false) {
  std::string cmd = std::string(kIptables) + " " + args;
  if (S.doit == 0) {  // TC_LIST shows the rules with the tree's commands
    if (S.list) std::printf("%s\n", cmd.c_str());
    return;
  }
  std::vector<std::string> w = words(cmd);
  std::vector<char*> argv;
  for (std::string& s : w) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int status = -1;
  if (posix_spawn(&pid, kIptables, &fa, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  if (status != 0 && !quiet) std::fprintf(stderr, "%s : %s\n", "error executing", cmd.c_str());
}

std::string chain(const std::string& dev) { return "lsmark-" + dev; }

// The firewall's words for one u32 match; empty when it has none.
std::string rule_match(const std::vector<std::string>& m, int proto) {
  // m: "ip" KIND VALUE [MASK] or "mark" VALUE MASK
  if (m[0] == "ip" && (m[1] == "src" || m[1] == "dst") && m.size() == 3)
    return (m[1] == "src" ? "-s " : "-d ") + m[2];
  if (m[0] == "ip" && m[1] == "protocol" && m.size() == 4 && std::strtol(m[3].c_str(), nullptr, 0) == 0xff)
    return "-p " + std::to_string(std::strtol(m[2].c_str(), nullptr, 0));
  if (m[0] == "ip" && (m[1] == "sport" || m[1] == "dport") && m.size() == 4 &&
      std::strtol(m[3].c_str(), nullptr, 0) == 0xffff) {
    long port = std::strtol(m[2].c_str(), nullptr, 0);
    if (proto == 6 || proto == 17)
      return std::string(proto == 6 ? "-m tcp --" : "-m udp --") + m[1] + " " + std::to_string(port);
    // Without a protocol u32 reads the 16 bits at that place of any packet.
    char text[64];
    std::snprintf(text, sizeof text, "-m u32 --u32 20%s&0xFFFF=%ld", m[1] == "sport" ? ">>16" : "", port);
    return text;
  }
  if (m[0] == "mark" && m.size() == 3) return "-m mark --mark " + m[1] + "/" + m[2];
  return "";
}

// The firewall's matches for a filter; false when one of them has no
// firewall form. The protocol comes first so that the port matches can use it.
bool rule_matches(const Filter& f, std::string& out) {
  int proto = 0;
  std::vector<std::vector<std::string>> ms;
  for (const std::string& text : f.matches) {
    std::vector<std::string> m = words(text);
    if (m.size() >= 4 && m[0] == "ip" && m[1] == "protocol") proto = static_cast<int>(std::strtol(m[2].c_str(), nullptr, 0));
    ms.push_back(m);
  }
  std::stable_sort(ms.begin(), ms.end(), [](const auto& a, const auto& b) {
    return (a.size() > 1 && a[1] == "protocol") > (b.size() > 1 && b[1] == "protocol");
  });
  out.clear();
  for (const auto& m : ms) {
    std::string r = rule_match(m, proto);
    if (r.empty()) return false;
    out += " " + r;
  }
  return true;
}

}  // namespace

bool mark_form_classify() { return S.mark_compat && S.mark_classify; }

// Takes a finished tc command; true when it is a mark filter kept from tc.
bool mark_form_take(const char* cmd) {
  if (!mark_form_classify()) return false;
  static const std::string head = std::string(kTool) + "filter add dev ";
  if (std::strncmp(cmd, head.c_str(), head.size()) != 0) return false;
  std::vector<std::string> w = words(cmd + head.size());
  Filter f;
  f.text = cmd;
  f.seq = seq++;
  if (w.empty()) return false;
  f.dev = w[0];
  std::string cur;
  bool in_match = false;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i] == "prio" && i + 1 < w.size()) f.prio = std::atoi(w[i + 1].c_str());
    if (w[i] == "flowid" && i + 1 < w.size()) f.flowid = w[i + 1];
    if (w[i] == "match" || w[i] == "flowid") {
      if (in_match && !cur.empty()) f.matches.push_back(cur);
      cur.clear();
      in_match = w[i] == "match";
      continue;
    }
    if (in_match) {
      cur += (cur.empty() ? "" : " ") + w[i];
      if (cur.rfind("mark ", 0) == 0 && f.mark.empty()) f.mark = w[i];
    }
  }
  if (in_match && !cur.empty()) f.matches.push_back(cur);
  filters.push_back(f);
  return !f.mark.empty();
}

void mark_form_reset(const char* dev) {
  if (!S.mark_compat) return;
  std::string c = chain(dev);
  ipt("-t mangle -D POSTROUTING -o " + std::string(dev) + " -j " + c, true);
  ipt("-t mangle -F " + c, true);
  ipt("-t mangle -X " + c, true);
}

void mark_form_finish() {
  if (!mark_form_classify()) return;
  std::map<std::string, std::vector<const Filter*>> by_dev;
  for (const Filter& f : filters) by_dev[f.dev].push_back(&f);
  for (auto& [dev, list] : by_dev) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Filter* a, const Filter* b) { return a->prio < b->prio; });
    size_t last = list.size();
    for (size_t i = 0; i < list.size(); ++i)
      if (!list[i]->mark.empty()) last = i;
    if (last == list.size()) continue;
    // An IMQ device gets its packets from another device's ingress or
    // egress, where the firewall's POSTROUTING cannot reach them first.
    bool imq = dev.rfind("imq", 0) == 0;
    std::string c = chain(dev);
    if (!imq) {
      ipt("-t mangle -N " + c);
      ipt("-t mangle -A POSTROUTING -o " + dev + " -j " + c);
    }
    const Filter* blocker = imq ? list[0] : nullptr;
    for (size_t i = 0; i <= last; ++i) {
      const Filter& f = *list[i];
      std::string m;
      if (!blocker && !rule_matches(f, m)) blocker = &f;
      if (blocker) {
        if (!f.mark.empty()) {
          std::fflush(stdout);
          if (imq)
            std::fprintf(stderr, "refused, mark filter on an IMQ device without u32 mark matching : %s\n",
                         f.text.c_str());
          else
            std::fprintf(stderr,
                         "refused, mark filter cannot keep its place behind a filter the firewall "
                         "cannot express (%s) : %s\n",
                         blocker->text.c_str(), f.text.c_str());
        }
        continue;
      }
      if (!f.mark.empty()) ipt("-t mangle -A " + c + m + " -j CLASSIFY --set-class " + f.flowid);
      ipt("-t mangle -A " + c + m + " -j RETURN");
    }
  }
  filters.clear();
}

}  // namespace shaper
