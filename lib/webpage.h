// Web page utilities over the web context: the base element, the hidden
// fields that carry the context to the next request, the footer, file
// inclusion, template copying, the referer access list, the output cache of
// script output and the error pages.
#pragma once
#include <cstdio>

namespace webpage {
// The access list AllowOrRedir reads, "/etc/hosts.ref". Tests point it at a
// fixture file; returns the previous path. nullptr restores the default.
const char* set_access_list(const char* path);
// A cache file is fresh while now minus its modification time is at most
// this many seconds.
constexpr long kCacheFreshMax = 86399;
}  // namespace webpage

char* ExtractHttpReferer();  // host (and port) of HTTP_REFERER, in tmp
char* MyReferer();           // base = directory URL of refer
char* MySuperReferer();      // refer cut to its parent directory
char* ShowReferer();
char* MyForceReferer(const char* url);
char* MyPath();
char* MyForcePath(const char* p);
char* MyNewPath(const char* name);
char* MySuperRoot();
void xyz_path2root();
void xyz_root2path();
int xyz_refer();  // writes the base element line; returns the count written
int xyz_path();   // writes the hidden fields referer, root, path
const char* xyz_vell();
int xyz_insert(const char* name, FILE* stream);
// Copies the template file at path into the page with the context injected;
// a filter returning 0 drops a line.
int MyPrintFile(int (*filter)(char* line));
// -1 no access list, 0 refused, 1 allowed, 2 allowed with refer now holding
// the address to send the user to.
int AllowOrRedir();

char* readexecache(const char* cmd, int count, int* flag);
int doexecache(const char* cmd, int count);
int _doexecache(const char* cmd, int count);
// The cache file name of cmd (for tests and the scripts that fill the cache).
const char* cache_path(const char* cmd, int count);

int Exec();
// The error page: the script's path (escaped) and the caller's message. The
// caller escapes whatever request-derived text its message quotes.
void MyPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
