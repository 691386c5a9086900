// The support library shared by every program of the appliance.
//
// One body of code, two builds: the command-line build (shapers, firewall
// generators) and the web build (page programs; compiled with LS_WEB).
// Functions keep C-style interfaces over NUL-terminated byte strings; a
// function that hands back a static buffer overwrites it on its next call.
#pragma once

#include <cstdio>
#include <string_view>

// ---- configuration environment and labels --------------------------------

// Set once the environment has been loaded; a non-forced MyEnv after that
// returns 2 without reading.
extern int enved;

// Loads KEY=value lines of root/dir/file into the process environment.
// Returns 0 when the file did not open, 1 when read, 2 when skipped.
int MyEnv(const char* dir, const char* file, const char* prefix, int force);
// Value of a label, or the key itself when it is not set.
const char* Env0(const char* name);
// Value of a setting, or the empty text when it is not set.
const char* Env_(const char* name);
// A network device name as the kernel takes it and a command can carry as
// one word: 1 to 15 letters, digits, "_", ".", "-" and "@", not beginning
// with "-", and not "." or "..". The loader sets the settings key of such a
// device ("IP_eth0.5"); no other name outside its settings and label keys.
bool device_name_ok(std::string_view name);
// The directory file names are composed against: "/" in the command-line
// build, the web root in the web build.
const char* lib_root();
#ifdef LS_WEB
// Sets the web root (cut to 4096 characters); the web context calls it at
// the start of every request. Until then the root is "./".
void lib_set_root(const char* root);
#endif

// ---- text and line utilities ----------------------------------------------

// Line limit of the readers (characters per read). The web build reads 2047;
// the command-line build reads 4096 unless the program sets another limit
// (the firewall generators read 1023). Returns the previous limit.
int setlinelimit(int chars);

char* getsline(FILE* stream);
char* getline(FILE* stream);  // not the C library's getline
char* getfield(const char* line);
char* ltrim(char* s);
char* rtrim(char* s);
char* _trim(char* s);
char* xtrans(char* s, char from, char to);

#ifdef LS_WEB
char* getsline0(FILE* stream);
char* getline0(FILE* stream);
char* _xtrim(char* s);
char* xtrim(char* s);
char* _strcpy(char* dst, char* src, int n);
char* nextword(char** cursor, char ch);
char* nexttag(char** cursor, const char* open, const char* close);
const char* real_currency(const char* code);
#else
char* nextspace(char** cursor);
char* nexttrim(char** cursor, char ch);
double str2num(const char* text);
char* num2str(double value, int width, int decimals);
double roundnum(double value, int width, int decimals);
#endif

// ---- command execution and output capture --------------------------------

namespace ls {
constexpr int kBufMax = 51200;        // captured or read output, bytes
extern char buf[kBufMax + 1];         // the shared output buffer
extern char filename[129];            // capture file of this process
}  // namespace ls

#ifdef LS_WEB
// The page stream; standard output unless a program swaps it.
extern FILE* cgiOut;
FILE* setcgiOut(FILE* stream);
#endif
// Where messages and streamed output go: cgiOut (web) or standard output.
FILE* lib_page();

char* readexec(const char* cmd);
char* readexec_(const char* cmd);
char* rreadexec(const char* cmd, int* status);
int _readexec(const char* cmd);

// Opens path for reading without ever waiting on it: only a regular file is
// opened. Something else (a FIFO, whose open or read would wait for a writer,
// a device, a directory) is not opened at all: the result is -1 with errno
// EISDIR for a directory and EINVAL otherwise, and *special (when given) is
// set. Every whole-file read of the library opens this way.
int open_regular(const char* path, bool* special = nullptr);
// The same as a stream (fopen mode "r"); null when open_regular fails.
FILE* fopen_regular(const char* path, bool* special = nullptr);

char* oneread(const char* path);
char* oneread_(const char* path);
#ifdef LS_WEB
char* oneread_nl(const char* path);
int oneread__(const char* path, FILE* stream);
#else
char* oneread_sp(const char* path);
#endif

int doexec(const char* cmd);
int sendone(FILE* stream, const char* name);
int _onesend(const char* path);
int onesend(const char* path);
int _doexec(const char* cmd);
#ifdef LS_WEB
// doexec for a command that runs long: its output reaches the page as it
// comes (each read passed on and flushed), not a buffer at a time.
int doexecflush(const char* cmd);
int doexecnew(char* cmd);
int sendonenew(FILE* in, FILE* out, const char* inname, const char* outname);
#endif

#ifdef LS_WEB
#include "cgic.h"
#include "dates.h"
#include "webctx.h"
#include "webpage.h"
#else
#include "dates.h"
#endif
