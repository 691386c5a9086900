// strfilter whole, over a private /ips: the settings file and the two
// string lists come from the input; each run is armed (DOIT) or dry, and
// nothing reaches a shell (see shell_oracle.h).
//
// Input: FLAGS <RS> /ips/setup/.config <RS> /ips/ads/sall.in <RS> /ips/ads/sall.out
// A list left out (fewer separators) is absent.
#include "fuzz_util.h"
#include "shell_oracle.h"

int strfilter_main();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t given = 1;
  for (size_t i = 0; i < size; ++i) given += data[i] == fuzz::kSep;
  auto p = fuzz::parts(data, size, 4);
  const unsigned flags = p[0].empty() ? 0 : static_cast<unsigned char>(p[0][0]);
  fuzz::put_file("/ips/setup/.config", p[1]);
  fuzz::put_file("/ips/ads/sall.in", given > 2 ? &p[2] : nullptr);
  fuzz::put_file("/ips/ads/sall.out", given > 3 ? &p[3] : nullptr);
  clearenv();
  if (flags & 1) setenv("DOIT", "1", 1);
  // The program's own messages go nowhere; sanitizer reports still reach
  // the real standard error.
  static FILE* null_err = std::fopen("/dev/null", "w");
  FILE* err = stderr;
  stderr = null_err;
  strfilter_main();
  stderr = err;
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::private_appliance();
  fuzz::make_dirs({"/ips/setup", "/ips/ads"});
  fuzz::quiet_stdout();
  return 0;
}
