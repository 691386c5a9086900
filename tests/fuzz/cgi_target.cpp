// The CGI form layer: the request (GET query or POST body) decoded into the
// form, the field lookups with their line-break rule, and the web context the
// pages take from the form and the server's variables.
//
// Input: SELECT <RS> QUERY-OR-BODY <RS> CONTENT_TYPE <RS> CONTENT_LENGTH
//        <RS> FIELD NAMES (blank separated) <RS> HTTP_REFERER <RS> SCRIPT_FILENAME
// The first byte of SELECT picks the method (GET, POST, none, lower case) and
// whether the two server variables are set.
#include <cstdlib>

#include "fuzz_util.h"
#include "lanshaper.h"

namespace {

void set_or_unset(const char* name, const std::string& value, bool set) {
  if (set)
    setenv(name, fuzz::c_text(value).c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = fuzz::parts(data, size, 7);
  const unsigned sel = p[0].empty() ? 0 : static_cast<unsigned char>(p[0][0]);
  static const char* const kMethods[] = {"GET", "POST", "post", "HEAD", nullptr, "get"};
  const char* method = kMethods[sel % 6];

  clearenv();
  if (method) setenv("REQUEST_METHOD", method, 1);
  set_or_unset("QUERY_STRING", p[1], true);
  set_or_unset("CONTENT_TYPE", p[2], !(sel & 0x10));
  set_or_unset("CONTENT_LENGTH", p[3], !(sel & 0x20));
  set_or_unset("HTTP_REFERER", p[5], !(sel & 0x40));
  set_or_unset("SCRIPT_FILENAME", p[6], !(sel & 0x80));
  const std::string body_file = fuzz::scratch() + "/body";
  fuzz::put_file(body_file, p[1]);
  if (!std::freopen(body_file.c_str(), "r", stdin)) return 0;

  static FILE* page = std::fopen("/dev/null", "w");
  setcgiOut(page);
  if (cgi_read_request() == 0) {
    static char value[4097];
    std::string names = fuzz::c_text(p[4]) + " referer path root lang";
    char* cursor = names.data();
    int sizes[] = {1, 2, 7, 4097};
    for (int i = 0; i < 32 && *cursor; ++i) {
      char* name = cursor;
      cursor += std::strcspn(cursor, " ");
      if (*cursor) *cursor++ = '\0';
      cgiFormString(name, value, sizes[i % 4]);
    }
    webctx::reset();
    (void)MyHttpRoot();
    (void)MyHttpPath();
    (void)lang_ok(value);
  }
  webctx::reset();
  return 0;
}
