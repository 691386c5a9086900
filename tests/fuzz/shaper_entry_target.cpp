// Group entries and ranges of the shapers: "[T|U|I]PORT:ADDRESS[-END]"
// words of a group's client and server lists, the external-address stand-in
// "@", the firewall marks looked up for every position of a range, and the
// filters they make (composed only: the run stays dry).
//
// Input: FLAGS <RS> CLIENT LIST <RS> SERVER LIST <RS> ANYIP <RS> IP_MARKS
//        <RS> ALLMARKS <RS> SUBNET <RS> ADR
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"
#include "shaper_disc.h"

using namespace shaper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = fuzz::parts(data, size, 8);
  const unsigned flags = p[0].empty() ? 0 : static_cast<unsigned char>(p[0][0]);
  S = Settings();
  S.out = flags & 1;
  S.qos3 = (flags >> 1) & 1;
  cut(S.anyip, kDevMax, fuzz::c_text(p[3]).c_str());
  S.ip_marks = fuzz::c_text(p[4]);
  setenv("ALLMARKS", fuzz::c_text(p[5]).c_str(), 1);
  S.subnet = fuzz::c_text(p[6]);
  S.adr = fuzz::c_text(p[7]);
  cut(S.devin, kDevMax, "eth1");
  cut(S.devout, kDevMax, "eth0");
  loadmarks();

  // Each word alone, as the walk hands it over.
  std::string list = fuzz::c_text(p[1]);
  char* cursor = list.data();
  for (int i = 0; i < 64 && *cursor; ++i) {
    const char* word = nextspace(&cursor);
    Entry e;
    parseentry(word, flags & 4, e);
    (void)markofip(e.address.c_str());
    (void)markofipn(e.prefix, num(e.start));
    (void)num(e.end);
  }

  // The whole group through the filter phase, in the chosen direction.
  Host h;
  h.word = "300";
  h.number = 300;
  h.group = true;
  h.group_imq = flags & 4;
  h.level = (flags >> 3) & 3;
  h.client = fuzz::c_text(p[1]);
  h.server = fuzz::c_text(p[2]);
  group_filters(h);
  (void)ismarked(num(S.adr));
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_stdout();
  return 0;
}
