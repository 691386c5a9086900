// The query decoder of the apply pages: QUERY_STRING ("+" and %XY escapes)
// into QUERY_STRING2.
#include <cstdlib>

#include "fuzz_util.h"
#include "script_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query = fuzz::c_text(std::string(reinterpret_cast<const char*>(data), size));
  setenv("QUERY_STRING", query.c_str(), 1);
  all2all();
  const char* decoded = std::getenv("QUERY_STRING2");
  if (!decoded || std::strlen(decoded) > query.size()) std::abort();  // decoding never grows
  for (int ch = 0; ch < 256; ++ch) (void)x2i(ch);
  return 0;
}
