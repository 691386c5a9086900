// portfwd whole, over a private /ips and /ip2: the settings file, the
// forwarding table and the external address file come from the input; each
// run lists the table (ISHTML), applies it armed (DOIT) or dry, and nothing
// reaches a shell (see shell_oracle.h).
//
// Input: FLAGS <RS> /ips/setup/.config <RS> /ips/box/dnat <RS> /ip2/IP1
// A file left out (fewer separators) is absent.
#include "fuzz_util.h"
#include "shell_oracle.h"

int portfwd_main();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t given = 1;
  for (size_t i = 0; i < size; ++i) given += data[i] == fuzz::kSep;
  auto p = fuzz::parts(data, size, 4);
  const unsigned flags = p[0].empty() ? 0 : static_cast<unsigned char>(p[0][0]);
  fuzz::put_file("/ips/setup/.config", p[1]);
  fuzz::put_file("/ips/box/dnat", given > 2 ? &p[2] : nullptr);
  fuzz::put_file("/ip2/IP1", given > 3 ? &p[3] : nullptr);
  clearenv();
  if (flags & 1) setenv("DOIT", "1", 1);
  if (flags & 2) setenv("ISHTML", "1", 1);
  static FILE* null_err = std::fopen("/dev/null", "w");
  FILE* err = stderr;
  stderr = null_err;
  portfwd_main();
  stderr = err;
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::private_appliance();
  fuzz::make_dirs({"/ips/setup", "/ips/box"});
  fuzz::quiet_stdout();
  return 0;
}
