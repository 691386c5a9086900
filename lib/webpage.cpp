// Web page utilities: context-carrying page fragments, the access list, the
// output cache and the error pages.
#ifdef LS_WEB

#include <sys/stat.h>
#include <strings.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>

#include "diag.h"
#include "lanshaper.h"

// Texts are cut at their limits on purpose.
#pragma GCC diagnostic ignored "-Wformat-truncation"

extern const char kProductName[];
extern const int kProductYear;

namespace {

using namespace webctx;

constexpr const char* kAccessListDefault = "/etc/hosts.ref";
const char* access_list = kAccessListDefault;

// File names of the footer and of inserted files hold at most 128 characters.
constexpr int kShortName = 128;
// A rule pattern shorter than this matches nothing.
constexpr std::size_t kPatternMin = 3;
constexpr int kFreshFlag = 10;
constexpr int kFreshSetuid = 13;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Copies src into one of the context texts, cut to its size.
char* copy_text(char* dst, const char* src) {
  std::snprintf(dst, kTextMax + 1, "%s", src ? src : "");
  return dst;
}

void cut_after_last(char* s, char ch) {
  if (char* at = std::strrchr(s, ch)) at[1] = '\0';
}

void cut_at_first(char* s, const char* what) {
  if (char* at = std::strstr(s, what)) *at = '\0';
}

// The referer's directory for the base element, in tmp: refer cut after its
// last "/" (unless that slash belongs to the scheme's "//"), then at "cgis",
// so a page made by a program in "cgis" resolves its links one level up.
const char* referer_directory() {
  copy_text(tmp, refer);
  if (char* at = std::strrchr(tmp, '/'); at && !(at > tmp && at[-1] == '/')) at[1] = '\0';
  cut_at_first(tmp, "cgis");
  return tmp;
}

// The context texts come from the request, so in attribute values they are
// escaped like the names in messages; ordinary texts read as they are.
int write_base(FILE* out) {
  return std::fprintf(out, "<base href=\"%s\">\n", ls::diag(referer_directory()).c_str());
}

int write_hidden(FILE* out, const char* name, const char* value) {
  return std::fprintf(out, "<input type=\"hidden\" name=\"%s\"  value=\"%s\">\n", name,
                      ls::diag(value).c_str());
}

bool starts_nocase(const char* s, const char* prefix) {
  return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

// A command's cache file and whether it is fresh (st is filled when it exists).
struct Cached {
  const char* file;
  struct stat st;
  bool fresh;
};

Cached look_up(const char* cmd, int count) {
  Cached c{cache_path(cmd, count), {}, false};
  c.fresh = stat(c.file, &c.st) == 0 && dates::now() - c.st.st_mtime <= webpage::kCacheFreshMax;
  return c;
}

}  // namespace

const char* webpage::set_access_list(const char* p) {
  const char* old = access_list;
  access_list = p ? p : kAccessListDefault;
  return old;
}

char* ExtractHttpReferer() {
  copy_text(tmp, std::getenv("HTTP_REFERER"));
  char* start = std::strstr(tmp, "http://") ? tmp + 7 : tmp;
  if (char* slash = std::strchr(start, '/')) *slash = '\0';
  return start;
}

char* MyReferer() {
  copy_text(base, refer);
  cut_after_last(base, '/');
  cut_at_first(base, "cgis");
  return base;
}

char* MySuperReferer() {
  if (char* at = std::strrchr(refer, '/')) *at = '\0';
  cut_after_last(refer, '/');
  return refer;
}

char* ShowReferer() { return refer; }

char* MyForceReferer(const char* url) {
  copy_text(refer, url);
  return base;
}

char* MyPath() { return path; }

char* MyForcePath(const char* p) { return copy_text(path, p); }

char* MyNewPath(const char* name) {
  // A path without "/" is all file name and is replaced whole.
  if (char* at = std::strrchr(path, '/'))
    at[1] = '\0';
  else
    path[0] = '\0';
  std::size_t len = std::strlen(path);
  std::snprintf(path + len, sizeof path - len, "%s", name ? name : "");
  return path;
}

char* MySuperRoot() {
  // A path without "/" names no directory; the root stays as it is.
  if (const char* at = std::strrchr(path, '/')) {
    std::snprintf(root, sizeof root, "%.*s", static_cast<int>(at - path + 1), path);
    root_changed();
  }
  return root;
}

void xyz_path2root() {
  if (root[0] != '\0') return;
  copy_text(root, path);
  if (char* at = std::strrchr(root, '/')) *at = '\0';
  root_changed();
}

void xyz_root2path() {
  if (path[0] != '\0') return;
  copy_text(path, root);
  std::size_t len = std::strlen(path);
  // "some.html" goes into the root's directory: a root not ending in "/"
  // ("./www", or "." alone) gets one first.
  if (len > 0 && path[len - 1] != '/') std::snprintf(path + len, sizeof path - len, "/");
  len = std::strlen(path);
  std::snprintf(path + len, sizeof path - len, "%s", "some.html");
}

int xyz_refer() { return write_base(lib_page()); }

int xyz_path() {
  FILE* out = lib_page();
  int n = write_hidden(out, "referer", refer);
  xyz_path2root();
  n += write_hidden(out, "root", root);
  xyz_root2path();
  n += write_hidden(out, "path", path);
  return n;
}

const char* xyz_vell() {
  static constexpr char kCredit[] = "<a href=\"http://lanshaper.example/\">%s %d</a>&nbsp;&nbsp;";
  static char credit[sizeof kCredit + 64];
  char file[kShortName + 1];
  std::snprintf(file, sizeof file, "%s/bottom.txt", root);
  const char* text = oneread_(file);
  if (text[0] != '\0') return text;
  std::snprintf(credit, sizeof credit, kCredit, kProductName, kProductYear);
  return credit;
}

int xyz_insert(const char* name, FILE* stream) {
  char file[kShortName + 1];
  std::snprintf(file, sizeof file, "%s/%s", root, name ? name : "");
  oneread__(file, stream);
  return 0;
}

int MyPrintFile(int (*filter)(char* line)) {
  File in(fopen_regular(path));
  if (!in) {
    MyPrintError("can't open %s", ls::diag(path).c_str());
    return 1;
  }
  FILE* out = lib_page();
  for (;;) {
    char* line = getsline(in.get());
    if (std::feof(in.get()) || std::ferror(in.get())) break;  // a last line without line feed is dropped
    if (filter && filter(line) == 0) continue;
    std::fprintf(out, "%s\n", line);
    const char* trimmed = _trim(line);  // line itself keeps its leading spaces
    if (starts_nocase(trimmed, "<base ")) {
      std::fprintf(out, "%s", line);
    } else if (starts_nocase(trimmed, "<title>")) {
      write_base(out);
    } else if (starts_nocase(trimmed, "<form ")) {
      write_hidden(out, "referer", refer);
      write_hidden(out, "path", path);
      write_hidden(out, "root", root);
    }
  }
  return 0;
}

int AllowOrRedir() {
  File list(fopen_regular(access_list));
  if (!list) return -1;
  for (;;) {
    char* line = getsline(list.get());
    if (std::feof(list.get()) || std::ferror(list.get())) break;  // the last line needs its line feed
    cut_at_first(line, "#");
    char* target = std::strchr(line, ':');
    if (target) *target++ = '\0';
    const char* pattern = _trim(line);
    if (std::strlen(pattern) < kPatternMin) continue;
    if (std::strcmp(pattern, "ALL") == 0) return 1;
    if (!std::strstr(refer, pattern)) continue;
    if (!target) return 1;
    copy_text(refer, _trim(target));
    return 2;
  }
  return 0;
}

const char* cache_path(const char* cmd, int count) {
  static char file[kTextMax + 1];
  const char* space = std::strchr(cmd, ' ');
  const char* key = space ? space + 1 : cmd;
  xyz_path2root();
  std::snprintf(file, sizeof file, "%s/caches/%s", root, key);
  xtrans(file, ' ', '^');
  // The name holds at least count carets: each unit consumes one already
  // there, the units left over are appended.
  const char* p = file;
  for (; count > 0; --count) {
    p = std::strchr(p, '^');
    if (!p) break;
    ++p;
  }
  for (std::size_t len = std::strlen(file); count > 0 && len < kTextMax; --count) {
    file[len++] = '^';
    file[len] = '\0';
  }
  return file;
}

char* readexecache(const char* cmd, int count, int* flag) {
  Cached cached = look_up(cmd, count);
  *flag = cached.fresh ? kFreshFlag : 0;
  return cached.fresh ? oneread_(cached.file) : readexec_(cmd);
}

int doexecache(const char* cmd, int count) {
  Cached cached = look_up(cmd, count);
  if (!cached.fresh) return doexec(cmd);
  _onesend(cached.file);
  return kFreshFlag;
}

int _doexecache(const char* cmd, int count) {
  Cached cached = look_up(cmd, count);
  // The exit code: the wait status read as a signed 16-bit value, over 256.
  if (!cached.fresh) return static_cast<std::int16_t>(_doexec(cmd)) / 256;
  _onesend(cached.file);
  return (cached.st.st_mode & S_ISUID) ? kFreshSetuid : kFreshFlag;
}

int Exec() {
  int failed = doexec("env");
  FILE* out = lib_page();
  std::fprintf(out, "<br>\n");
  if (failed) {
    std::fprintf(out, "sorry ... failed to exec command<br>\n");
    return 1;
  }
  std::fprintf(out, "ok ... command executed successfully<br>\n");
  return 0;
}

void MyPrintError(const char* format, ...) {
  FILE* out = lib_page();
  std::fprintf(out, "<BODY>\n");
  std::fprintf(out, "<br>error executing script %s<br><br>\n", ls::diag(path).c_str());
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fprintf(out, "<br><br><br>%s %d<br>\n", kProductName, kProductYear);
  std::fprintf(out, "</BODY></HTML>\n");
}

#endif  // LS_WEB
