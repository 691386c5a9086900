// The settings and label loader: KEY=value files read into the environment,
// whole or only the lines of one label tag. Built against both library builds.
//
// Input: TAG <RS> FILE. An empty tag loads a settings file, any other tag the
// lines of a label file that carry it; the first byte of the tag also picks
// a forced or a once-only load.
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = fuzz::parts(data, size, 2);
  const std::string prefix = fuzz::c_text(p[0]);
  const bool force = prefix.empty() || (prefix[0] & 1);
  const std::string& dir = fuzz::scratch();
  fuzz::put_file(dir + "/en/env", p[1]);

  clearenv();
  enved = 0;
#ifdef LS_WEB
  // The web build reads below its web root and reports an unreadable file
  // into the page.
  static FILE* page = std::fopen("/dev/null", "w");
  setcgiOut(page);
  lib_set_root(dir.c_str());
  MyEnv("en", "env", prefix.c_str(), force);
  MyEnv("en", "missing", prefix.c_str(), 1);
#else
  // The command-line build reads absolute names.
  MyEnv("", (dir + "/en/env").c_str(), prefix.c_str(), force);
#endif
  MyEnv("", "unused", "", 0);  // a second non-forced load is skipped
  // Read back what the loader set, the way the pages and generators do.
  for (char** e = environ; e && *e; ++e) {
    std::string name(*e, std::strcspn(*e, "="));
    (void)Env0(name.c_str());
    (void)Env_(name.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mkdir((fuzz::scratch() + "/en").c_str(), 0755);
  return 0;
}
