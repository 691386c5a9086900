// Configuration environment and labels: KEY=value files loaded into the
// process environment, and the two lookups that read them back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "diag.h"
#include "lanshaper.h"

int enved = 0;

namespace {

constexpr std::size_t kRootMax = 4096;  // characters of the root directory
constexpr std::size_t kPathMax = 4096;  // characters of a composed file name

#ifdef LS_WEB
// The web root: "./" until the request's web context names another.
char root_dir[kRootMax + 1] = "./";
#endif

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The names a settings or label file sets: nothing else. The programs and
// the commands they start inherit what the loader sets, and the generators
// run with privilege, so a name that steers the dynamic loader, the C
// library, the shell or a tool (HZ and PROC_NET_PSCHED change tc's bursts,
// TC_LIB_DIR its modules, LD_PRELOAD every program) is never set from a
// file, whatever the file says.
enum class Form {
  whole,   // the name itself
  device,  // the name followed by a network device name (device_name_ok)
};

struct Key {
  std::string_view name;
  Form form = Form::whole;
};

// The one table of the settings' own keys.
constexpr Key kSettingsKeys[] = {
    // The appliance's settings, read by the generators, the pages and the
    // appliance's scripts.
    {"ADMIN_IP1"}, {"ADR"}, {"ALL"}, {"ALLMARKS"}, {"ANYDEV"}, {"ANYIP"}, {"ANYIPS"}, {"BAND100"},
    {"BLACK_IP"}, {"CL_IPP2P"}, {"CL_P2P"}, {"CONNLIMIT_IN"}, {"CONNLIMIT_OUT"}, {"CONNTRACK_MAX"},
    {"DEVIN"}, {"DEVOUT"}, {"DOIT"}, {"FQNAMES"}, {"GATEWAY"}, {"IGRE"}, {"IMQ"}, {"IPOUT"},
    {"IPP2P"}, {"IPS_DAYS"}, {"IPS_DHCP2"}, {"IPS_INIT"}, {"IPS_LAN2"}, {"IP_MARKS"}, {"ISHTML"},
    {"KEEP_DEFAULTROUTE"}, {"LANDEV"}, {"LAN_LIM_UDP"}, {"LAN_PIN_DEA"}, {"LAN_SYN_FLO"},
    {"LIMIT_IN"}, {"LIMIT_OUT"}, {"LIMIU_IN"}, {"LIMIU_OUT"}, {"LOG_SCA"}, {"MENU_60"},
    {"MENU_ACTIVE"}, {"MENU_FLAT"}, {"OURBCAST"}, {"OURDEV"}, {"OURIP"}, {"OURNET"}, {"PPP"},
    {"PRIO255"}, {"QNAMES"}, {"QOS3"}, {"QOS_BAND_IN"}, {"QOS_BAND_OUT"}, {"QOS_BRIDGE"},
    {"QOS_HFSC"}, {"QOS_HTB"}, {"QOS_INIT"}, {"QOS_LOC_MARK"}, {"QOS_LOG"}, {"QOS_MAX_IN"},
    {"QOS_MAX_OUT"}, {"QOS_RRD_INIT"}, {"QVERSION"}, {"RSY_DAILY"}, {"SCAST"}, {"SMASK"},
    {"SMA_RES"}, {"SNET"}, {"SQUID"}, {"SQUID_HIT_TOS"}, {"SQUID_PORT"}, {"STR_ALG"}, {"SUBNET"},
    {"TCP_TOUT_EST"}, {"TOTAL_LIMITS"}, {"VPNS"}, {"WAN_LIM_UDP"}, {"WAN_PIN_DEA"},
    {"WAN_SYN_FLO"},
    // The router's address on a LAN device ("IP_eth0.5").
    {"IP_", Form::device},
    // Settings this appliance adds (off when absent).
    {"QOS_DEFAULT_CEIL_IN"}, {"QOS_DEFAULT_CEIL_OUT"}, {"QOS_DEFAULT_CLASS"},
    {"QOS_DEFAULT_RATE_IN"}, {"QOS_DEFAULT_RATE_OUT"}, {"QOS_HASHED"}, {"QOS_IFB"},
    {"QOS_MARK_COMPAT"}, {"QOS_SHARED_BAND"}, {"SHAPER"}, {"TC_BATCH"},
    // The page programs' own lower-case keys.
    {"charset"}, {"lang"}, {"languages"},
};

// Label keys begin with "_"; names of "_POSIX" steer the standard tools.
constexpr std::string_view kLabelKeysRefused = "_POSIX";

bool setting_key(std::string_view name) {
  for (const Key& k : kSettingsKeys) {
    if (k.form == Form::whole ? name == k.name
                              : name.starts_with(k.name) && device_name_ok(name.substr(k.name.size())))
      return true;
  }
  return false;
}

// "_" and then capitals, digits and underscores, at least one of them not an
// underscore ("_TITLE", "__001").
bool label_key(std::string_view name) {
  if (name.size() < 2 || name[0] != '_' || name.starts_with(kLabelKeysRefused)) return false;
  bool named = false;
  for (char c : name.substr(1)) {
    if (c != '_' && !(c >= 'A' && c <= 'Z') && !is_digit(c)) return false;
    named = named || c != '_';
  }
  return named;
}

// A name the loader sets: a settings key or a label key.
bool settable_name(std::string_view name) { return setting_key(name) || label_key(name); }

// Sets one entry "NAME=value" (already trimmed) into the environment, unless
// the name is not one the loader sets. One double quote is taken off each end
// of the value, each end on its own.
void set_entry(char* entry) {
  char* value = std::strchr(entry, '=');
  if (value) {
    *value++ = '\0';
  } else {
    value = entry + std::strlen(entry);  // no '=': the whole text is the name
  }
  if (!settable_name(entry)) return;
  if (*value == '"') ++value;
  std::size_t len = std::strlen(value);
  if (len > 0 && value[len - 1] == '"') value[len - 1] = '\0';
  setenv(entry, value, 1);
}

// A line is taken unless it is a comment or indented; with a prefix only the
// lines tagged "*" or with a tag beginning with the prefix are taken.
bool line_wanted(const char* line, const char* prefix, std::size_t n) {
  if (line[0] == '#' || line[0] == ' ' || line[0] == '\0') return false;
  if (n > 0 && line[0] != '*' && std::strncmp(line, prefix, n) != 0) return false;
  return true;
}

}  // namespace

const char* lib_root() {
#ifdef LS_WEB
  return root_dir;
#else
  return "/";
#endif
}

#ifdef LS_WEB
void lib_set_root(const char* root) {
  std::snprintf(root_dir, sizeof root_dir, "%s", root ? root : "");
}
#endif

int MyEnv(const char* dir, const char* file, const char* prefix, int force) {
  const std::size_t n = prefix ? std::strlen(prefix) : 0;
  if (!force) {
    // The flag is set before the file is opened, so a failed first load
    // still blocks every later non-forced load.
    if (enved) return 2;
    enved = 1;
  }

  const char* root = lib_root();
  const std::size_t root_len = std::strlen(root);
  const char* sep = (root_len > 0 && root[root_len - 1] == '/') ? "" : "/";
  char path[kPathMax + 1];
  // A longer name is cut at kPathMax characters (and then simply fails to open).
  if (std::snprintf(path, sizeof path, "%s%s%s/%s", root, sep, dir ? dir : "", file ? file : "") < 0) {
    path[0] = '\0';
  }

  // Something other than a regular file counts as a file that cannot be
  // opened: a FIFO would hold the program for good.
  File f(fopen_regular(path));
  if (!f) {
#ifdef LS_WEB
    const int err = errno;
    std::fprintf(lib_page(), "can't fopen %s errno %d<br>\n", ls::diag(path).c_str(), err);
#endif
    return 0;
  }

  for (;;) {
    char* line = getline(f.get());
    // The line of a read that met the end of the file is never used, so a
    // last line without its line feed is not loaded.
    if (std::feof(f.get()) || std::ferror(f.get())) break;
    if (!line_wanted(line, prefix, n)) continue;
    char* entry = _trim(getfield(line));
    if (entry[0] != '_' && !is_letter(entry[0])) continue;
    set_entry(entry);
  }
  f.reset();
  enved = 1;
  return 1;
}

const char* Env0(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : name;
}

const char* Env_(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool device_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 15 || name[0] == '-' || name == "." || name == "..") return false;
  for (char c : name) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '.' && c != '-' && c != '@') return false;
  }
  return true;
}
