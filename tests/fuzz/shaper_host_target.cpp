// A host's files, as the shapers read them: alias address and device, class
// priority, group lists, individual level, IMQ flag, curve and limit lines;
// then the host's filters (composed only: the run stays dry). The files are
// written into a private tmpfs over /ips, never the machine's own.
//
// Input: FLAGS <RS> HOST WORD <RS> SETTINGS (SUBNET ADR LANDEV... on one line)
//        <RS> ali/W-ip <RS> ali/W-dev <RS> pri/W <RS> gro/c-W <RS> gro/s-W
//        <RS> ind/W <RS> imq/W <RS> qos.*/W+ <RS> qos.*/W
// A part left out (fewer separators) leaves its file absent.
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"
#include "shaper_disc.h"

using namespace shaper;

namespace {

constexpr int kParts = 12;

// The word names files: it stays one file name (no "/", no NUL, not empty).
std::string host_word(const std::string& raw) {
  std::string w;
  for (char c : raw.substr(0, 20))
    if (c != '/' && c != '\0') w += c;
  if (w.empty() || w == "." || w == "..") w = "7";
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Count the parts first: an absent part means an absent file.
  size_t given = 1;
  for (size_t i = 0; i < size; ++i) given += data[i] == fuzz::kSep;
  auto p = fuzz::parts(data, size, kParts);
  auto part = [&](size_t i) -> const std::string* { return i < given ? &p[i] : nullptr; };
  const unsigned flags = p[0].empty() ? 0 : static_cast<unsigned char>(p[0][0]);

  S = Settings();
  S.out = flags & 1;
  S.imq = (flags >> 1) & 3;
  S.qos3 = (flags >> 3) & 1;
  S.dirdir = S.out ? "qos.out" : "qos.in";
  S.default_limit = S.out ? "5" : "10";
  if (flags & 0x20) S.forcemode = "20 B I 5";
  std::string settings = fuzz::c_text(p[2]);
  char* cursor = settings.data();
  S.subnet = nextspace(&cursor);
  S.adr = nextspace(&cursor);
  for (int i = 0; i < kLanMax && *cursor; ++i) {
    const char* dev = nextspace(&cursor);
    if (*dev) S.lan.emplace_back(dev);
  }
  S.ip_marks = "_192.168.1.40_40 _192.168.2.11_11";
  cut(S.devin, kDevMax, "eth1");
  cut(S.devout, kDevMax, "eth0");
  cut(S.anyip, kDevMax, "10.0.0.1");
  setenv("ALLMARKS", "40 11", 1);
  loadmarks();

  const std::string w = host_word(p[1]);
  const std::string dir = S.dirdir;
  const std::string files[] = {"/ips/ali/" + w + "-ip", "/ips/ali/" + w + "-dev",
                               "/ips/pri/" + w,        "/ips/gro/c-" + w,
                               "/ips/gro/s-" + w,      "/ips/ind/" + w,
                               "/ips/imq/" + w,        "/ips/" + dir + "/" + w + "+",
                               "/ips/" + dir + "/" + w};
  for (size_t i = 0; i < std::size(files); ++i) fuzz::put_file(files[i], part(i + 3));

  const Discipline d = fuzz::discipline(flags & 0x40, flags & 0x80);
  Host h;
  if (load_host(d, w.c_str(), h)) {
    if (h.group)
      group_filters(h);
    else
      host_filters(d, h, 257, 256);
  }
  for (const std::string& f : files) unlink(f.c_str());
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::private_appliance();
  fuzz::make_dirs({"/ips/ali", "/ips/pri", "/ips/gro", "/ips/ind", "/ips/imq", "/ips/qos.in",
                   "/ips/qos.out"});
  fuzz::quiet_stdout();
  return 0;
}
