// The web context of a page request.
#ifdef LS_WEB

#include <cstdlib>
#include <cstring>
#include <string>

#include "lanshaper.h"

namespace webctx {
char refer[kTextMax + 1];
char path[kTextMax + 1];
char root[kTextMax + 1];
char base[kTextMax + 1];
char tmp[kTextMax + 1];

void root_changed() { lib_set_root(root); }

void reset() {
  refer[0] = path[0] = root[0] = base[0] = tmp[0] = '\0';
  root_changed();
}
}  // namespace webctx

namespace {

using namespace webctx;

// A form field is read with at most 4095 characters.
constexpr int kFieldSize = kTextMax;

bool root_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '-' || c == '_' || c == '/';
}

// The root a request may choose is a relative path with no ".." component:
// settings, labels and commands are looked up below it, so it must not lead
// out of the web tree. It also lands in file names the page shows and in
// commands, so it holds nothing but letters, digits, ".", "-", "_" and "/".
bool root_acceptable(const char* r) {
  if (r[0] == '/') return false;
  for (const char* p = r; *p; ++p)
    if (!root_char(*p)) return false;
  for (const char* p = r; *p;) {
    const char* end = std::strchr(p, '/');
    std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// Cuts the environment variable's value at the last occurrence of ch (the
// variable keeps its name; commands started later see the cut value).
void cut_env_at_last(const char* name, char ch, int times) {
  const char* value = std::getenv(name);
  if (!value) return;
  std::string v = value;
  for (int i = 0; i < times; ++i) {
    std::size_t at = v.rfind(ch);
    if (at == std::string::npos) break;
    v.erase(at);
  }
  setenv(name, v.c_str(), 1);
}

}  // namespace

char* OldReferer() {
  cgiFormString("referer", refer, kFieldSize);
  cgiFormString("path", path, kFieldSize);
  cgiFormString("root", root, kFieldSize);
  if (!root_acceptable(root)) root[0] = '\0';
  root_changed();
  return refer;
}

char* MyHttpReferer() {
  static char no_referer[] = "HTTP_REFERER_is_empty";
  static char no_script[] = "SCRIPT_FILENAME_is_empty";
  path[0] = refer[0] = '\0';
  const char* referer = std::getenv("HTTP_REFERER");
  if (!referer) return no_referer;
  std::snprintf(refer, sizeof refer, "%s", referer);
  if (!std::getenv("SCRIPT_FILENAME")) return no_script;

  // The referer loses its fragment in the environment too; refer keeps it.
  cut_env_at_last("HTTP_REFERER", '#', 1);
  std::string page = std::getenv("HTTP_REFERER");
  std::size_t slash = page.rfind('/');
  page = slash == std::string::npos ? std::string() : page.substr(slash);

  // Two levels above the program: the document directory when the programs
  // live one directory below it.
  cut_env_at_last("SCRIPT_FILENAME", '/', 2);
  std::snprintf(path, sizeof path, "%s%s", std::getenv("SCRIPT_FILENAME"), page.c_str());
  return refer;
}

char* MyHttpRoot() {
  OldReferer();
  if (refer[0] == '\0') MyHttpReferer();
  if (root[0] == '\0') std::snprintf(root, sizeof root, "%s", "./");
  root_changed();
  return root;
}

char* MyHttpPath() {
  OldReferer();
  if (refer[0] == '\0') MyHttpReferer();
  return path;
}

bool lang_ok(const char* code) {
  for (const char* p = code; p && *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  return true;
}

#endif  // LS_WEB
