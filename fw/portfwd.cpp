// portfwd: turns the port forwarding table /ips/box/dnat into DNAT rules at
// the head of the nat table's PREROUTING chain, or (ISHTML) lists the table
// as rows of a five-column HTML table.
//
// A table line is P ADDRESS-PORT=TARGET-TARGETPORT with P "T" (tcp) or "U"
// (udp); an empty ADDRESS forwards whatever arrives on the outside device, an
// ADDRESS beginning with "@" stands for the appliance's external address.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lanshaper.h"
#include "runner.h"

namespace {

constexpr const char* kTable = "/ips/box/dnat";
constexpr const char* kExternalAddressFile = "/ip2/IP1";
constexpr int kShortestLine = 3;
constexpr const char* kRule =
    "PREROUTING -t nat %s%s -p %s %s%s --destination-port %s -j DNAT --to-destination %s:%s";
constexpr const char* kRow =
    "<tr><td align=center>%s</td><td align=right>%s</td><td>%s</td>"
    "<td align=right>%s</td><td>%s</td></tr>";

struct Entry {
  const char* proto;
  const char* address;
  const char* port;
  const char* target;
  const char* target_port;
};

// ANYIP, or when it is empty or starts with a blank the content of /ip2/IP1
// without one trailing blank or control character, and without the carriage
// returns then left at its end (a file written with CR LF). Stored back into
// ANYIP so the commands started later see the address used here.
std::string resolve_external_address() {
  std::string ip = Env_("ANYIP");
  if (ip.empty() || ip[0] == ' ') {
    ip = oneread_(kExternalAddressFile);
    if (!ip.empty() && static_cast<unsigned char>(ip.back()) <= ' ') ip.pop_back();
    while (!ip.empty() && ip.back() == '\r') ip.pop_back();
  }
  setenv("ANYIP", ip.c_str(), 1);
  return ip;
}

// Cuts `text` at the first `sep`; returns the text after it, or null.
char* cut_at(char* text, char sep) {
  char* at = std::strchr(text, sep);
  if (!at) return nullptr;
  *at = '\0';
  return at + 1;
}

// Splits a trimmed table line in place; false for comments, short lines,
// unknown protocols and missing separators, which are skipped silently.
bool parse(char* line, const std::string& external, Entry& e) {
  if (line[0] == '#' || std::strlen(line) < static_cast<size_t>(kShortestLine)) return false;
  if (line[0] == 'T')
    e.proto = "tcp";
  else if (line[0] == 'U')
    e.proto = "udp";
  else
    return false;
  char* address = line + 1;
  char* port = cut_at(address, '-');
  char* target = port ? cut_at(port, '=') : nullptr;
  char* target_port = target ? cut_at(target, '-') : nullptr;
  if (!target_port) return false;
  e.address = address[0] == '@' ? external.c_str() : address;
  e.port = port;
  e.target = target;
  e.target_port = target_port;
  return true;
}

// Fields reach a shell command unquoted: only text the shell takes literally
// may pass (letters, digits, . : / - _ , and blanks), plus the carriage
// return that ends a line written with CR LF.
bool shell_safe(const char* field, bool ends_line) {
  for (const char* p = field; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (std::strchr(".:/-_, \t", c)) continue;
    if (ends_line && c == '\r' && p[1] == '\0') continue;
    return false;
  }
  return true;
}

bool shell_safe(const Entry& e) {
  return shell_safe(e.address, false) && shell_safe(e.port, false) &&
         shell_safe(e.target, false) && shell_safe(e.target_port, true);
}

const char* or_label(const char* field, const char* label) { return *field ? field : Env0(label); }

void print_row(const Entry& e) {
  std::printf(kRow, e.proto, or_label(e.address, "_R_ALL"), or_label(e.port, "_R_NONE"),
              or_label(e.target, "_R_NONE"), or_label(e.target_port, "_R_NONE"));
}

// The device fills one word of the rule, so the runner refuses the rule
// when the setting is anything but one plain word.
void issue_rule(const Entry& e, const std::string& anydev, bool doit) {
  const bool by_address = *e.address != '\0';
  const char* dev = by_address ? "" : anydev.c_str();
  fw::run_rule_word(fw::Op::Insert, doit, false, "ANYDEV", dev, kRule, by_address ? "" : "-i ", dev,
                    e.proto, by_address ? "-d " : "", by_address ? e.address : "", e.port, e.target,
                    e.target_port);
}

}  // namespace

int main() {
  setlinelimit(fw::kLineChars);
  // The run flags come from the caller only, never from the settings file.
  const bool listing = fw::env_flag("ISHTML") != 0;
  const bool doit = fw::env_flag("DOIT") != 0;
  fw::load_settings();
  const std::string external = resolve_external_address();
  const std::string anydev = Env_("ANYDEV");

  fw::File file = fw::open_list(kTable);
  if (!file) return 1;
  fw::LineReader reader(file.get());
  while (char* raw = reader.next()) {
    std::array<char, fw::kLineChars + 1> copy;
    std::snprintf(copy.data(), copy.size(), "%s", raw);
    Entry e;
    if (!parse(_trim(copy.data()), external, e)) continue;
    if (!shell_safe(e)) {
      std::fprintf(stderr,
                   "portfwd: %s line %d skipped: it holds characters the shell would interpret\n",
                   kTable, reader.number());
      continue;
    }
    if (listing)
      print_row(e);
    else
      issue_rule(e, anydev, doit);
  }
  file.reset();
  fw::end_pass();
  return 0;
}
