// Command execution and output capture: running commands through the shell
// with their output captured in a file (readexec family), streamed into the
// page (doexec family), and reading or sending whole files. Everything passes
// through the one shared buffer ls::buf.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "diag.h"
#include "lanshaper.h"

namespace ls {
char buf[kBufMax + 1];
char filename[129];
}  // namespace ls

#ifdef LS_WEB
// The page stream is defined here, once, for the whole web build; the CGI
// layer only swaps it with setcgiOut. It is standard output until then.
FILE* cgiOut = stdout;

FILE* setcgiOut(FILE* stream) {
  FILE* old = cgiOut;
  cgiOut = stream;
  return old;
}
#endif

FILE* lib_page() {
#ifdef LS_WEB
  return cgiOut ? cgiOut : stdout;
#else
  return stdout;
#endif
}

namespace {

using ls::buf;
using ls::kBufMax;

#ifdef LS_WEB
constexpr const char* kCaptureName = "/tmp/cgi.%d";
constexpr const char* kPopenFailed = "can't popen %s errno %d<br>\n";
#else
constexpr const char* kCaptureName = "/tmp/ips.%d";
constexpr const char* kPopenFailed = "can't popen %s errno %d\n";
#endif

// A file descriptor closed when it goes out of scope (unless closed first).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now; returns close's result.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// The capture file is made afresh by this process before the shell writes
// into it: a stale file or a link planted under the predictable name is
// removed, and O_EXCL|O_NOFOLLOW refuses anything that reappears in between.
bool fresh_capture_file() {
  ::unlink(ls::filename);
  Fd fd(::open(ls::filename, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  return fd.ok();
}

// Runs cmd with standard output and standard error captured in the capture
// file and stores the shell's wait status. When the capture file cannot be
// made safely the command is not run (as the shell itself would not run it
// when its redirection fails): the status is -1, buf holds the empty text and
// the result is false, so nothing is read from the name either.
bool capture(const char* cmd, int* status) {
  std::snprintf(ls::filename, sizeof ls::filename, kCaptureName, static_cast<int>(::getpid()));
  if (!fresh_capture_file()) {
    buf[0] = '\0';
    *status = -1;
    return false;
  }
  std::snprintf(buf, sizeof buf, "%s 2> %s > %s < /dev/null", cmd, ls::filename, ls::filename);
  *status = std::system(buf);
  return true;
}

// One read of at most kBufMax bytes of path into buf, terminated; an empty
// text when the file does not open or is not a regular file. Returns the
// count of bytes read.
std::size_t read_once(const char* path) {
  std::size_t n = 0;
  Fd fd(open_regular(path));
  if (fd.ok()) {
    const ssize_t got = ::read(fd.get(), buf, kBufMax);
    if (got > 0) n = static_cast<std::size_t>(got);
  }
  buf[n] = '\0';
  return n;
}

// Copies in to out in pieces of at most kBufMax bytes. A read error is
// reported on the page with inname (when report_read), a write error with
// outname (when it is given); both return the error number.
int copy_stream(FILE* in, FILE* out, const char* inname, const char* outname, bool report_read) {
  for (;;) {
    const std::size_t n = std::fread(buf, 1, kBufMax, in);
    if (std::ferror(in)) {
      const int err = errno;
      if (report_read) std::fprintf(lib_page(), "error reading stream/pipe %s errno %d<br>\n",
                                ls::diag(inname).c_str(), err);
      return err;
    }
    if (n == 0) return 0;
    std::fwrite(buf, 1, n, out);
    if (outname && std::ferror(out)) {
      const int err = errno;
      std::fprintf(lib_page(), "error writing file %s errno %d<br>\n", ls::diag(outname).c_str(),
                   err);
      return err;
    }
  }
}

#ifdef LS_WEB
constexpr bool kReportReadError = true;
#else
constexpr bool kReportReadError = false;  // the command-line build only returns the number
#endif

}  // namespace

// ---- opening for reading -------------------------------------------------------

int open_regular(const char* path, bool* special) {
  if (special) *special = false;
  // A stat first, so a device is never opened (opening some has effects);
  // the check after the open covers a name swapped in between.
  struct stat st {};
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (special) *special = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // EINVAL too when fstat failed
    ::close(fd);
    if (special) *special = true;
    errno = err;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // descriptor behaves as an ordinary one wherever it is handed on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* fopen_regular(const char* path, bool* special) {
  const int fd = open_regular(path, special);
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, "r");
  if (!stream) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return stream;
}

// ---- capture ----------------------------------------------------------------

char* readexec(const char* cmd) {
  int status;
  return capture(cmd, &status) ? oneread(ls::filename) : buf;
}

char* readexec_(const char* cmd) {
  int status;
  return capture(cmd, &status) ? oneread_(ls::filename) : buf;
}

char* rreadexec(const char* cmd, int* status) {
  int st;
  const bool ran = capture(cmd, &st);
  if (status) *status = st;
  return ran ? oneread(ls::filename) : buf;
}

int _readexec(const char* cmd) {
  int status;
  capture(cmd, &status);
  return status;
}

// ---- read -------------------------------------------------------------------

char* oneread(const char* path) {
  read_once(path);
  ::unlink(path);
  return buf;
}

char* oneread_(const char* path) {
  read_once(path);
  return buf;
}

#ifdef LS_WEB
char* oneread_nl(const char* path) {
  const std::size_t n = read_once(path);
  if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = '\0';
  return buf;
}

int oneread__(const char* path, FILE* stream) {
  Fd fd(open_regular(path));
  if (!fd.ok()) return 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, kBufMax);
    if (n <= 0) return 0;
    std::fwrite(buf, 1, static_cast<std::size_t>(n), stream);
  }
}
#else
char* oneread_sp(const char* path) {
  const std::size_t n = read_once(path);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(buf[i]);
    if (c < 32 || c >= 128) buf[i] = ' ';
  }
  return buf;
}
#endif

// ---- stream and send ----------------------------------------------------------

int sendone(FILE* stream, const char* name) {
  return copy_stream(stream, lib_page(), name, nullptr, kReportReadError);
}

namespace {
struct PipeCloser {
  void operator()(FILE* p) const { ::pclose(p); }  // the exit status is not used
};
}  // namespace

namespace {
// The shell starts a lone program in a process of its own unless told to
// exec it, and the pages start a script per row: "exec" goes before a
// command that is one program named by its path, followed by plain words
// and single-quoted texts. Anything else runs as written.
std::string lone_program(const char* cmd) {
  if (!(cmd[0] == '/' || (cmd[0] == '.' && cmd[1] == '/'))) return cmd;
  bool quoted = false;
  for (const char* p = cmd; *p; ++p) {
    if (*p == '\'') {
      quoted = !quoted;
    } else if (!quoted && !(std::isalnum(static_cast<unsigned char>(*p)) || std::strchr("_./=:,+@%- ", *p))) {
      return cmd;
    }
  }
  return quoted ? std::string(cmd) : "exec " + std::string(cmd);
}
}  // namespace

int doexec(const char* cmd) {
  errno = 0;
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(lone_program(cmd).c_str(), "r"));
  if (!pipe) {
    const int err = errno;
    std::fprintf(lib_page(), kPopenFailed, ls::diag(cmd).c_str(), err);
    return err;
  }
  return sendone(pipe.get(), cmd);
}

#ifdef LS_WEB
int doexecflush(const char* cmd) {
  std::fflush(lib_page());
  errno = 0;
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(cmd, "r"));
  if (!pipe) {
    const int err = errno;
    std::fprintf(lib_page(), kPopenFailed, ls::diag(cmd).c_str(), err);
    return err;
  }
  // Whatever the command has written so far goes on at once: a read takes
  // what the pipe holds, not a full buffer.
  const int fd = ::fileno(pipe.get());
  for (;;) {
    const ssize_t n = ::read(fd, buf, kBufMax);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      std::fprintf(lib_page(), "error reading stream/pipe %s errno %d<br>\n", ls::diag(cmd).c_str(), err);
      return err;
    }
    if (n == 0) return 0;
    std::fwrite(buf, 1, static_cast<std::size_t>(n), lib_page());
    std::fflush(lib_page());
  }
}
#endif

int _onesend(const char* path) {
  FILE* page = lib_page();
  // Something that is not a regular file is reported as a file that cannot
  // be read, as a directory always was.
  bool special = false;
  Fd fd(open_regular(path, &special));
  if (special) {
    std::fprintf(page, "error reading %s<br>\n", ls::diag(path).c_str());
    return 1;
  }
  if (!fd.ok()) {
    std::fprintf(page, "can't open %s<br>\n", ls::diag(path).c_str());
    return 1;
  }
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, kBufMax);
    if (n < 0) {
      std::fprintf(page, "error reading %s<br>\n", ls::diag(path).c_str());
      return 1;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') buf[i] = '\r';
    }
    std::fwrite(buf, 1, static_cast<std::size_t>(n), page);
  }
  std::fputc('\n', page);
  if (fd.close() != 0) std::fprintf(page, "error closing %s<br>\n", ls::diag(path).c_str());
  return 0;
}

int onesend(const char* path) {
  const int r = _onesend(path);
  if (r == 0) ::unlink(path);
  return r;
}

int _doexec(const char* cmd) {
  int status;
  if (capture(cmd, &status)) _onesend(ls::filename);
  return status;
}

#ifdef LS_WEB
int doexecnew(char* cmd) {
  static constexpr char kCache[] = ".cache";
  if (char* p = std::strstr(cmd, kCache)) std::memset(p, ' ', sizeof kCache - 1);
  return doexec(cmd);
}

int sendonenew(FILE* in, FILE* out, const char* inname, const char* outname) {
  return copy_stream(in, out, inname, outname, true);
}
#endif
