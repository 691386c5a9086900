// The host and group model: host test, per-host files, limit and curve lines,
// firewall marks and group entries.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {
namespace {

// Indexed by host number from 0 to kHostMax; loadmarks fills it from ALLMARKS and ismarked reads
// it, so loadmarks must run before any host's mark is asked for.
bool marks[kHostMax + 1];

// A file that stat cannot rule out (any error but a missing file) counts as
// present; reading it then gives whatever oneread_sp manages, maybe nothing.
bool present(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 || errno != ENOENT;
}

// The file read whole, control characters as spaces (the shared buffer).
char* content(const char* path) { return oneread_sp(path); }

// Host numbers run from 1 to 254 and from 256 to kHostMax, so 0 and 255 are rejected, as is
// anything past kHostMax.
bool is_host_number(int n) { return (n >= 1 && n <= 254) || (n >= 256 && n <= kHostMax); }

// Finds "_key_" in IP_MARKS and reads the number right after it.
int mark_of_key(const char* format, const char* text, int number) {
  char key[18];  // the key is cut to 17 characters
  std::snprintf(key, sizeof key, format, text, number);
  const char* hit = std::strstr(S.ip_marks.c_str(), key);
  // Unmatched keys give 0, so an address missing from IP_MARKS counts as unmarked; markofipn("ab",
  // 12) looks for "_ab12_".
  return hit ? num(hit + std::strlen(key)) : 0;
}

// Copies the run of decimal digits at text, at most 3 of them.
void digits3(char (&dst)[4], const char* text) {
  int n = 0;
  while (n < 3 && text[n] >= '0' && text[n] <= '9') ++n;
  // Only counted digits are copied, so "12x" gives "12", "1234" gives "123" and a leading
  // non-digit gives "".
  std::memcpy(dst, text, static_cast<size_t>(n));
  dst[n] = '\0';
}

void read_files(const Discipline& d, Host& h) {
  const char* w = h.word.c_str();
  // The name is cut at its limit before any LS_ROOT goes in front of it.
  char cut_name[kPathMax + 1];
  std::string path_text;
  const char* path = nullptr;
  // Each call both returns the path and leaves path pointing at it, so the content(path) after a
  // present(name(...)) reads that same file.
  auto name = [&](const char* format, const char* a, const char* b = nullptr) {
    std::snprintf(cut_name, sizeof cut_name, format, a, b);
    path_text = rooted(cut_name);
    path = path_text.c_str();
    return path;
  };

  if (present(name("/ips/ali/%s-ip", w))) cut(h.alias, kDevMax, _trim(content(path)));
  if (S.imq != 0) {
    cut(h.device, kDevMax, "imq0");
  } else if (!S.lan.empty() && present(name("/ips/ali/%s-dev", w))) {
    cut(h.device, kDevMax, _trim(content(path)));
  }
  if (S.imq == 0 && h.device[0]) {
    // The device's 1-based place in S.lan becomes idx, and the loop stops at the first match.
    for (size_t i = 0; i < S.lan.size() && h.idx == 0; ++i)
      if (S.lan[i] == h.device) h.idx = static_cast<int>(i) + 1;
  }
  if (present(name("/ips/pri/%s", w))) h.prio = num(content(path));
  if (present(name("/ips/gro/c-%s", w))) {
    h.group = true;
    h.client = content(path);
  }
  if (present(name("/ips/gro/s-%s", w))) {
    h.group = true;
    h.server = content(path);
  }
  if (present(name("/ips/ind/%s", w))) {
    // A group host takes its level from the file, and any other host with the file gets 1; values
    // outside 0 to 3 become 0, so "5" gives 0.
    int level = h.group ? num(content(path)) : 1;
    h.level = level >= 0 && level <= 3 ? level : 0;
  }
  if (h.group) h.group_imq = present(name("/ips/imq/%s", w));
  // Only hosts outside a group are marked: an alias is looked up in IP_MARKS, otherwise the host
  // number in the marks table.
  if (!h.group) h.marked = h.alias[0] ? markofip(h.alias) : ismarked(h.number);

  if (d.reads_curve && present(name("/ips/%s/%s+", S.dirdir, w))) {
    h.has_curve = true;
    char line[kLineMax + 1];
    cut(line, kLineMax, _trim(content(path)));
    char* cursor = line;
    for (Rate& n : h.curve) n = num64(nextspace(&cursor));
  }

  if (!S.forcemode.empty()) {
    std::string force = S.forcemode;
    cut(h.limit, kLineMax, _trim(force.data()));
  } else if (present(name("/ips/%s/%s", S.dirdir, w))) {
    cut(h.limit, kLineMax, _trim(content(path)));
  }
  // The default limit applies only without forcemode and when the per-host file gave no text.
  if (S.forcemode.empty() && !h.limit[0]) cut(h.limit, kLineMax, S.default_limit);
}

void read_limit(const Discipline& d, Host& h) {
  char line[kLineMax + 1];
  cut(line, kLineMax, h.limit);
  char* cursor = line;
  Rate rate = num64(nextspace(&cursor));
  h.kbytes = rate < 1 ? 1 : rate;
  h.bounded = std::strcmp(nextspace(&cursor), "B") == 0;
  h.isolated = std::strcmp(nextspace(&cursor), "I") == 0;
  h.word4 = num64(nextspace(&cursor));
  h.rate = scaled(h.kbytes, d.rate_factor);
  // An unbounded host may use the whole band of its direction.
  h.ceil = h.bounded ? h.rate : (S.out ? S.band_out : S.band_in);
}

}  // namespace

void loadmarks() {
  std::memset(marks, 0, sizeof marks);
  int own = num(S.adr);
  std::string list = Env_("ALLMARKS");
  char* cursor = list.data();
  for (;;) {
    const char* word = nextspace(&cursor);
    if (!*word) break;
    int v = num(word);
    // A host's own number is never marked, and if S.adr is not a valid host number, nothing is
    // marked at all.
    if (v != own && own >= 1 && own <= kHostMax && v >= 0 && v <= kHostMax) marks[v] = true;
  }
}

int ismarked(int number) { return number >= 0 && number <= kHostMax && marks[number] ? 1 : 0; }

int markofip(const char* address) { return mark_of_key("_%s_", address, 0); }

int markofipn(const char* prefix, int number) { return mark_of_key("_%s%d_", prefix, number); }

void parseentry(const char* entry, bool group_imq, Entry& e) {
  e = Entry();
  if (!*entry) return;
  switch (*entry) {
    case 'T': e.proto = 6, e.proto_match = "match ip protocol 6 0xff"; break;
    case 'U': e.proto = 17, e.proto_match = "match ip protocol 17 0xff"; break;
    case 'I': e.proto = 1, e.proto_match = "match ip protocol 1 0xff"; break;
  }
  if (e.proto) ++entry;
  const char* colon = std::strchr(entry, ':');
  e.port.assign(entry, colon ? static_cast<size_t>(colon - entry) : std::strlen(entry));
  if (colon) e.address = colon + 1;

  if (e.address == "@" || (e.address.empty() && group_imq && S.qos3)) {
    char anyip[kOurIpMax + 1];
    cut(anyip, kOurIpMax, S.anyip);
    e.address = anyip;
  }
  size_t dash = e.address.rfind('-');
  if (dash != std::string::npos) {
    digits3(e.end, e.address.c_str() + dash + 1);
    e.address.resize(dash);
  }
  size_t dot = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    dot = e.address.find('.', dot == std::string::npos ? 0 : dot + 1);
    // With fewer than three dots the prefix and start stay empty.
    if (dot == std::string::npos) return;
  }
  cut(e.prefix, sizeof e.prefix - 1, e.address.substr(0, dot + 1).c_str());
  digits3(e.start, e.address.c_str() + dot + 1);
}

bool load_host(const Discipline& d, const char* word, Host& h) {
  int n = num(word);
  // A word equal to the router's own address number is skipped, like empty words and invalid host
  // numbers.
  if (!*word || S.adr == word || !is_host_number(n)) return false;
  char address[kOurIpMax + 1];
  cut(address, kOurIpMax, (S.subnet + word).c_str());
  if (!S.onlyip.empty() && S.onlyip != address) return false;

  h = Host();
  h.word = word;
  h.number = n;
  std::memcpy(h.address, address, sizeof address);
  read_files(d, h);
  // read_limit parses h.limit, which read_files sets, so this order is required.
  read_limit(d, h);
  return true;
}

}  // namespace shaper
