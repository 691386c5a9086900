// The shapers' entry: run flags, settings, direction, run mode, devices and
// addresses, LAN devices, the reset of the roots, and the phases in order.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {

Settings S;

int num(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  unsigned long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
  if (negative) v = 0 - v;
  return static_cast<int>(static_cast<unsigned>(v));  // wraps like the C int it replaces
}

void cut(char* dst, int max, const char* src) {
  std::snprintf(dst, static_cast<size_t>(max) + 1, "%s", src);
}

const char* rooted(const char* path) {
  static std::string full;
  if (S.root.empty()) return path;
  full = S.root + path;
  return full.c_str();
}

int p2p_fixed() { return 257; }
int p2p_from_setting() { return num(Env_("CL_IPP2P")); }

namespace {

// Reads an environment flag; an unset variable is 0.
int flag(const char* name) {
  const char* v = std::getenv(name);
  return v ? num(v) : 0;
}

const char* env_or_null(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(null)";
}

// A /ip2/ file read whole, control characters turned into spaces.
std::string ip2_file(const char* path, bool drop_last_blank) {
  std::string text = oneread_sp(rooted(path));
  if (drop_last_blank && !text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.pop_back();
  return text;
}

// ANYIP and ANYDEV: the setting, unless it is empty or starts with a space.
std::string external(const char* key, const char* file) {
  std::string v = Env_(key);
  if (v.empty() || v[0] == ' ') v = ip2_file(file, true);
  return v;
}

void setdevs() {
  std::string anyip = external("ANYIP", "/ip2/IP1");
  cut(S.anyip, kDevMax, anyip.c_str());
  setenv("ANYIP", S.anyip, 1);
  std::string anydev = external("ANYDEV", "/ip2/DEV1");
  cut(S.anydev, kDevMax, anydev.c_str());
  setenv("ANYDEV", anydev.c_str(), 1);

  S.ourdev = Env_("OURDEV");
  S.adr = Env_("ADR");
  S.subnet = Env_("SUBNET");

  std::string devin = S.ourdev == "ppp+" ? ip2_file("/ip2/DEV2", false) : S.ourdev;
  cut(S.devin, kDevMax, devin.c_str());
  setenv("DEVIN", S.devin, 1);
  std::string devout = std::strcmp(S.anydev, "ppp+") == 0 ? ip2_file("/ip2/DEV1", false)
                                                          : std::string(S.anydev);
  cut(S.devout, kDevMax, devout.c_str());
  setenv("DEVOUT", S.devout, 1);

  cut(S.ourip, kOurIpMax, (S.subnet + S.adr).c_str());
  setenv("OURIP", S.ourip, 1);
  std::string net = S.subnet + Env_("SNET") + "/" + Env_("SMASK");
  cut(S.ournet, kNetMax, net.c_str());
  setenv("OURNET", S.ournet, 1);
  cut(S.ourbcast, kNetMax, (S.subnet + Env_("SCAST")).c_str());
  setenv("OURBCAST", S.ourbcast, 1);
  S.all = Env_("ALL");
  setenv("IPOUT", S.anyip, 1);

  // The IMQ devices replace the shaped device; the scripts keep the real ones.
  if (S.out && S.imq == 2) cut(S.devout, kDevMax, "imq1");
  if (!S.out && S.imq != 0) cut(S.devin, kDevMax, "imq0");

  if (S.doit) return;
  std::printf("devout (%s) (%s)\n", S.devout, env_or_null("DEVOUT"));
  std::printf("devin (%s) (%s)\n", S.devin, env_or_null("DEVIN"));
  std::printf("ourip (%s) (%s)\n", S.ourip, env_or_null("OURIP"));
  std::printf("anyip (%s) (%s)\n", S.anyip, env_or_null("ANYIP"));
  std::printf("anydev (%s) (%s)\n", S.anydev, env_or_null("ANYDEV"));
  std::printf("ourdev (%s) (%s)\n", S.ourdev.c_str(), env_or_null("OURDEV"));
  std::printf("ipout (%s) (%s)\n", S.anyip, env_or_null("IPOUT"));
  std::printf("ournet (%s) (%s)\n", S.ournet, env_or_null("OURNET"));
  std::printf("ourbcast (%s) (%s)\n", S.ourbcast, env_or_null("OURBCAST"));
  std::printf("all (%s)\n", S.all.c_str());
}

void set_mode(int argc, char** argv, const char* mode) {
  auto arg = [&](int i) -> const char* { return i < argc && argv[i][0] ? argv[i] : nullptr; };
  if (std::strcmp(mode, "--init") == 0) {
    S.init = S.apply = true;
  } else if (std::strcmp(mode, "--reset") == 0) {
    S.reset = true;
  } else if (std::strcmp(mode, "--set") == 0) {
    S.apply = true;
    if (arg(2)) {
      S.onlyip = arg(2);
      if (arg(3)) S.forcemode = arg(3);
    }
  } else if (std::strcmp(mode, "--check") == 0) {
    S.check = true;
    if (arg(2)) S.onlyip = arg(2);
  }
}

void list_lan_devices() {
  if (S.imq != 0) return;
  std::string landev = Env_("LANDEV");
  char* cursor = landev.data();
  while (*cursor && S.lan.size() < kLanMax) {
    const char* word = nextspace(&cursor);
    if (!*word) continue;
    S.lan.emplace_back(word);
    std::printf("next lan dev %d %s\n", static_cast<int>(S.lan.size()), word);
  }
}

void reset_device(const char* dev) {
  std::printf("resetting %s\n", dev);
  tcrun("qdisc del root dev %s 2> /dev/null", dev);
  std::printf("deleting ingress for %s\n", dev);
  tcrun("qdisc del dev %s ingress 2> /dev/null", dev);
  mark_form_reset(dev);
}

}  // namespace

// The imq device of the direction is reset whatever the IMQ mode, so a
// switch of mode leaves no stale tree behind.
void reset_roots() {
  std::printf("\n# resetting\n");
  int imq = S.out ? 1 : 0;
  std::printf("resetting imq%d\n", imq);
  tcrun("qdisc del root dev imq%d 2> /dev/null", imq);
  if (S.out) {
    reset_device(S.devout);
    return;
  }
  reset_device(S.devin);
  for (const std::string& dev : S.lan) reset_device(dev.c_str());
}

int shaper_main(int argc, char** argv, const Discipline& d) {
  S.doit = flag("DOIT");  // before the settings: only the caller can arm a run
  // Likewise only the caller lists a dry run's commands or names another tree.
  S.list = flag("TC_LIST") != 0;
  if (const char* root = std::getenv("LS_ROOT"); root && root[0] == '/') S.root = root;
  const char* mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
  if (std::strstr(mode, "-?") || std::strstr(mode, "-h")) {
    std::fprintf(stderr, "usage : %s [ --init | --reset | --set | --check ] [onlyip forcemode]\n",
                 argv[0]);
    std::fprintf(stderr, "usage : %s  -? | -h | --help\n", argv[0]);
    return 0;
  }
  MyEnv("", rooted("/ips/setup/.config"), "", 1);
  MyEnv("", rooted("/ips/setup/.version"), "", 1);
  S.bridge = flag("QOS_BRIDGE");
  S.qos3 = flag("QOS3");
  S.imq = flag("IMQ");
  S.prio255 = flag("PRIO255");
  S.batch = flag("TC_BATCH") != 0;
  S.default_class = flag("QOS_DEFAULT_CLASS") != 0;
  S.mark_compat = flag("QOS_MARK_COMPAT") != 0;
  const char* form = std::getenv("LS_MARK_FORM");
  S.mark_classify = form && std::strcmp(form, "classify") == 0;
  S.hashed = flag("QOS_HASHED") != 0;

  const char* base = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  base = base ? base + 1 : (argc > 0 ? argv[0] : "");
  S.out = std::strcmp(base, d.out_name) == 0;
  S.dirdir = S.out ? "qos.out" : "qos.in";
  S.default_limit = S.out ? "5" : "10";

  setdevs();
  set_mode(argc, argv, mode);
  S.ip_marks = Env_("IP_MARKS");
  list_lan_devices();
  // A band or default class the discipline cannot carry stops the run
  // before anything is reset.
  if (!reckon_rates(d)) return 1;

  if (S.init || S.reset) {
    reset_roots();
    if (S.reset && d.exits_after_reset) return 0;
  }
  // The reset's deletions above ran one by one; everything after them may
  // go to tc as one batch.
  bool batch = S.doit != 0 && S.batch;
  if (batch) batch_open();
  if (S.init) setroot(d);
  sethosts(d);
  std::printf("\n");
  if (S.init) setfinal(d);
  hashed_flush();
  std::printf("\n");
  std::fflush(stdout);
  if (batch) batch_close();
  mark_form_finish();
  return 0;
}

}  // namespace shaper
