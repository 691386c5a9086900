// Configuration environment and labels: KEY=value files loaded into the
// process environment, and the two lookups that read them back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "diag.h"
#include "lanshaper.h"

int enved = 0;

namespace {

constexpr std::size_t kRootMax = 4096;  // characters of the root directory
constexpr std::size_t kPathMax = 4096;  // characters of a composed file name

#ifdef LS_WEB
// The web root: "./" until the request's web context names another.
char root_dir[kRootMax + 1] = "./";
#endif

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Names a settings file never sets, whatever it says: they steer the dynamic
// loader, the C library, the shell, or the tools the programs start (tc's and
// iptables' extension directories, the iptables adapter's tool), which may
// run with privilege. The one table of them; a name ending in "*" stands for
// every name it begins.
constexpr const char* kRefusedNames[] = {
    "LD_*", "GLIBC_TUNABLES", "MALLOC_*", "GCONV_PATH", "LOCPATH", "NLSPATH",
    "HOSTALIASES", "RES_OPTIONS", "LOCALDOMAIN", "TZDIR", "TMPDIR",
    "PATH", "IFS", "ENV", "BASH_ENV", "BASH_FUNC_*", "BASHOPTS", "SHELLOPTS",
    "POSIXLY_CORRECT", "CDPATH", "GLOBIGNORE", "PS1", "PS2", "PS4", "HOME", "SHELL",
    "IPTABLES_REAL", "XTABLES_LIBDIR", "IPTABLES_LIB_DIR", "IP6TABLES_LIB_DIR",
    "TC_LIB_DIR", "IPROUTE2_*", "RRD_*", "LS_*",
};

bool refused_name(std::string_view name) {
  for (std::string_view r : kRefusedNames) {
    if (r.ends_with('*') ? name.starts_with(r.substr(0, r.size() - 1)) : name == r) return true;
  }
  return false;
}

// A name the loader sets: letters, digits and underscores (beginning with a
// letter or an underscore), and not a refused one.
bool settable_name(std::string_view name) {
  if (name.empty() || (name[0] != '_' && !is_letter(name[0]))) return false;
  for (char c : name) {
    if (c != '_' && !is_letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return !refused_name(name);
}

// Sets one entry "NAME=value" (already trimmed) into the environment, unless
// the name is not one the loader sets. One double quote is taken off each end
// of the value, each end on its own.
void set_entry(char* entry) {
  char* value = std::strchr(entry, '=');
  if (value) {
    *value++ = '\0';
  } else {
    value = entry + std::strlen(entry);  // no '=': the whole text is the name
  }
  if (!settable_name(entry)) return;
  if (*value == '"') ++value;
  std::size_t len = std::strlen(value);
  if (len > 0 && value[len - 1] == '"') value[len - 1] = '\0';
  setenv(entry, value, 1);
}

// A line is taken unless it is a comment or indented; with a prefix only the
// lines tagged "*" or with a tag beginning with the prefix are taken.
bool line_wanted(const char* line, const char* prefix, std::size_t n) {
  if (line[0] == '#' || line[0] == ' ' || line[0] == '\0') return false;
  if (n > 0 && line[0] != '*' && std::strncmp(line, prefix, n) != 0) return false;
  return true;
}

}  // namespace

const char* lib_root() {
#ifdef LS_WEB
  return root_dir;
#else
  return "/";
#endif
}

#ifdef LS_WEB
void lib_set_root(const char* root) {
  std::snprintf(root_dir, sizeof root_dir, "%s", root ? root : "");
}
#endif

int MyEnv(const char* dir, const char* file, const char* prefix, int force) {
  const std::size_t n = prefix ? std::strlen(prefix) : 0;
  if (!force) {
    // The flag is set before the file is opened, so a failed first load
    // still blocks every later non-forced load.
    if (enved) return 2;
    enved = 1;
  }

  const char* root = lib_root();
  const std::size_t root_len = std::strlen(root);
  const char* sep = (root_len > 0 && root[root_len - 1] == '/') ? "" : "/";
  char path[kPathMax + 1];
  // A longer name is cut at kPathMax characters (and then simply fails to open).
  if (std::snprintf(path, sizeof path, "%s%s%s/%s", root, sep, dir ? dir : "", file ? file : "") < 0) {
    path[0] = '\0';
  }

  // Something other than a regular file counts as a file that cannot be
  // opened: a FIFO would hold the program for good.
  File f(fopen_regular(path));
  if (!f) {
#ifdef LS_WEB
    const int err = errno;
    std::fprintf(lib_page(), "can't fopen %s errno %d<br>\n", ls::diag(path).c_str(), err);
#endif
    return 0;
  }

  for (;;) {
    char* line = getline(f.get());
    // The line of a read that met the end of the file is never used, so a
    // last line without its line feed is not loaded.
    if (std::feof(f.get()) || std::ferror(f.get())) break;
    if (!line_wanted(line, prefix, n)) continue;
    char* entry = _trim(getfield(line));
    if (entry[0] != '_' && !is_letter(entry[0])) continue;
    set_entry(entry);
  }
  f.reset();
  enved = 1;
  return 1;
}

const char* Env0(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : name;
}

const char* Env_(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
