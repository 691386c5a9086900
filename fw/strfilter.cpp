// strfilter: turns the string lists /ips/ads/sall.in and /ips/ads/sall.out
// into packet-filter rules that block web traffic carrying those strings.
//
// The inbound pass appends one REJECT (bridge: DROP) rule per string seen in
// what web servers send back on the outside device. The outbound pass appends
// one rule refusing port-80 traffic on marked connections, then inserts one
// marking rule per string seen in what inner clients send.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lanshaper.h"
#include "runner.h"

namespace {

constexpr int kFilterMark = 4097;   // 0x1001, set by every marking rule
constexpr int kShortestItem = 4;    // shorter items make no rule
constexpr const char* kInList = "/ips/ads/sall.in";
constexpr const char* kOutList = "/ips/ads/sall.out";
constexpr const char* kExclusion = " -m connmark ! --mark %d/0xfffe";
constexpr const char* kOpenTag = "<string>";
constexpr const char* kCloseTag = "</string>";

// The rule texts of one kind of appliance (router or transparent bridge).
struct Variant {
  const char* inbound;  // exclusion, ANYDEV, item, algorithm
  const char* block;    // ANYDEV, filter mark
  const char* marking;  // exclusion, ANYDEV, item, algorithm, filter mark
};

constexpr Variant kRouter = {
    "FORWARD -p tcp --sport 80%s -i %s -m string --string \"%s\" %s -j REJECT",
    "FORWARD -p tcp --dport 80 -i ! %s -m connmark --mark %d -j REJECT",
    "PREROUTING -t mangle%s -i ! %s -m string --string \"%s\" %s -j CONNMARK --set-mark %d",
};
constexpr Variant kBridge = {
    "FORWARD -p tcp --sport 80%s -m physdev --physdev-in %s -m string --string \"%s\" %s -j DROP",
    "FORWARD -p tcp --dport 80 -i ! %s -m connmark --mark %d -j DROP",
    "PREROUTING -t mangle%s -m physdev --physdev-in ! %s -m string --string \"%s\" %s -j CONNMARK --set-mark %d",
};

enum class Pass { In, Out };

struct Settings {
  std::string anydev;
  const char* algo = "--algo kmp";
  const Variant* variant = &kRouter;
  bool doit = false;
  std::array<char, 48> exclusion{};
};

// Settings are read after each forced load, so a key in the file wins over
// the value inherited from the caller.
Settings read_settings() {
  fw::load_settings();
  Settings s;
  s.anydev = Env_("ANYDEV");
  if (std::atoi(Env_("STR_ALG")) != 0) s.algo = "--algo bm";
  if (fw::env_flag("QOS_BRIDGE") != 0) s.variant = &kBridge;
  s.doit = fw::env_flag("DOIT") != 0;
  std::snprintf(s.exclusion.data(), s.exclusion.size(), kExclusion, kFilterMark - 1);
  return s;
}

// Items go between double quotes in a shell command; there the shell still
// interprets ", \, $ and the backquote, so each of them gets a backslash and
// reaches iptables as the literal character.
void escape_for_quotes(const char* item, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = item; *p && n + 1 < size; ++p) {
    if (std::strchr("\"\\$`", *p)) {
      if (n + 2 >= size) break;
      out[n++] = '\\';
    }
    out[n++] = *p;
  }
  out[n] = '\0';
}

void issue_item(const Settings& s, Pass pass, const char* item) {
  if (std::strlen(item) < static_cast<size_t>(kShortestItem)) return;
  std::array<char, 2 * fw::kLineChars + 1> quoted;
  escape_for_quotes(item, quoted.data(), quoted.size());
  // The device fills one word of every rule; the runner refuses the rule
  // unless the setting is one plain word.
  const char* dev = s.anydev.c_str();
  if (pass == Pass::In)
    fw::run_rule_word(fw::Op::Append, s.doit, true, "ANYDEV", dev, s.variant->inbound,
                      s.exclusion.data(), dev, quoted.data(), s.algo);
  else
    fw::run_rule_word(fw::Op::Insert, s.doit, true, "ANYDEV", dev, s.variant->marking,
                      s.exclusion.data(), dev, quoted.data(), s.algo, kFilterMark);
}

// An item opened by `open` runs to the next `close` (or to the end of the
// line), taken exactly; one space after the closing text is skipped.
char* take_delimited(char** cursor, size_t open_len, const char* close) {
  char* item = *cursor + open_len;
  char* end = std::strstr(item, close);
  if (!end) {
    *cursor = item + std::strlen(item);
    return item;
  }
  *end = '\0';
  char* rest = end + std::strlen(close);
  if (*rest == ' ') ++rest;
  *cursor = rest;
  return item;
}

// Splits one list line into its items, left to right: <string>...</string>,
// "...", or a space-separated word.
void issue_line(const Settings& s, Pass pass, char* line) {
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  char* cursor = _trim(line);
  while (*cursor) {
    char* item;
    if (std::strncmp(cursor, kOpenTag, std::strlen(kOpenTag)) == 0)
      item = take_delimited(&cursor, std::strlen(kOpenTag), kCloseTag);
    else if (*cursor == '"')
      item = take_delimited(&cursor, 1, "\"");
    else
      item = _trim(nextspace(&cursor));
    issue_item(s, pass, item);
  }
}

int run_pass(Pass pass) {
  const Settings s = read_settings();
  const char* path = pass == Pass::In ? kInList : kOutList;
  fw::File file = fw::open_list(path);
  if (!file) return 1;
  if (pass == Pass::Out)
    fw::run_rule_word(fw::Op::Append, s.doit, true, "ANYDEV", s.anydev.c_str(), s.variant->block,
                      s.anydev.c_str(), kFilterMark);
  fw::LineReader reader(file.get());
  while (char* line = reader.next()) {
    std::array<char, fw::kLineChars + 1> copy;
    std::snprintf(copy.data(), copy.size(), "%s", line);
    issue_line(s, pass, copy.data());
  }
  file.reset();
  fw::end_pass();
  return 0;
}

}  // namespace

int main() {
  setlinelimit(fw::kLineChars);
  run_pass(Pass::In);
  return run_pass(Pass::Out);
}
