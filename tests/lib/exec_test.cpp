// Command execution and output capture in the command-line build: the
// capture file /tmp/ips.<pid>, the 51200-byte buffer, wait statuses, the
// streaming and sending functions and their messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lanshaper.h"
#include "lib_helpers.h"

namespace {

using libtest::capture_stdout;
using libtest::TempDir;
using std::string;

string capture_name() { return "/tmp/ips." + std::to_string(getpid()); }
bool exists(const string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

TEST(LibCapture, ReturnsOutputAndErrorsOfTheCommand) {
  EXPECT_STREQ(readexec("echo hello"), "hello\n");
  EXPECT_EQ(ls::filename, capture_name());
  EXPECT_FALSE(exists(capture_name()));  // readexec removes its file
  const string err = readexec("ls /nonexistent-lslib");
  EXPECT_NE(err.find("No such file"), string::npos) << err;
  // Standard input is /dev/null.
  EXPECT_STREQ(readexec("cat"), "");
}

TEST(LibCapture, VariantsKeepOrRemoveTheFileAndReturnWaitStatus) {
  struct Case {
    const char* cmd;
    int status;
  } cases[] = {{"true", 0}, {"false", 256}, {"exit 3", 768}, {"sh -c 'echo x; exit 7'", 7 * 256}};
  for (const auto& c : cases) {
    int status = -1;
    rreadexec(c.cmd, &status);
    EXPECT_EQ(status, c.status) << c.cmd;
    EXPECT_FALSE(exists(capture_name()));
    EXPECT_EQ(_readexec(c.cmd), c.status) << c.cmd;
    EXPECT_TRUE(exists(capture_name()));  // left in place, not read
  }
  EXPECT_STREQ(readexec_("echo kept"), "kept\n");
  EXPECT_EQ(libtest::slurp(capture_name()), "kept\n");
  unlink(capture_name().c_str());
}

TEST(LibCapture, OutputBeyondTheBufferIsNotRead) {
  TempDir t;
  const string big = libtest::digits(60000);
  const string file = t.write("big", big);
  const char* out = readexec(("cat " + file).c_str());
  EXPECT_EQ(out, ls::buf);
  EXPECT_EQ(std::strlen(out), 51200u);
  EXPECT_EQ(string(out, 51200), big.substr(0, 51200));
}

TEST(LibCapture, APlantedLinkOrStaleFileCannotRedirectTheCapture) {
  TempDir t;
  const string target = t.write("victim", "precious\n");
  ASSERT_EQ(symlink(target.c_str(), capture_name().c_str()), 0);
  EXPECT_STREQ(readexec("echo hi"), "hi\n");
  EXPECT_EQ(t.read("victim"), "precious\n");
  EXPECT_FALSE(exists(capture_name()));

  t.write("stale", "STALE OUTPUT OF ANOTHER RUN\n");
  ASSERT_EQ(rename(t.path("stale").c_str(), capture_name().c_str()), 0);
  EXPECT_STREQ(readexec("echo new"), "new\n");
  EXPECT_FALSE(exists(capture_name()));
}

TEST(LibCapture, ANameThatCannotBeMadeAfreshRunsNothing) {
  TempDir t;
  ASSERT_EQ(mkdir(capture_name().c_str(), 0700), 0);
  const string marker = t.path("ran");
  EXPECT_EQ(_readexec(("touch " + marker).c_str()), -1);
  EXPECT_STREQ(readexec(("touch " + marker).c_str()), "");
  int rc = 0;
  EXPECT_EQ(capture_stdout([&] { rc = _doexec(("touch " + marker).c_str()); }), "");
  EXPECT_EQ(rc, -1);
  rmdir(capture_name().c_str());
  EXPECT_FALSE(t.exists("ran"));
}

TEST(LibOneread, ReadsOnceAndRemovesOrKeeps) {
  TempDir t;
  const string f = t.write("f", "content\n");
  EXPECT_STREQ(oneread_(f.c_str()), "content\n");
  EXPECT_TRUE(t.exists("f"));
  EXPECT_STREQ(oneread(f.c_str()), "content\n");
  EXPECT_FALSE(t.exists("f"));
  // A missing file gives the empty text, whatever the buffer held before.
  EXPECT_STREQ(oneread(f.c_str()), "");
  EXPECT_STREQ(oneread_(f.c_str()), "");
  t.write("empty", "");
  EXPECT_STREQ(oneread(t.path("empty").c_str()), "");
  EXPECT_FALSE(t.exists("empty"));
  // One read of at most 51200 bytes.
  const string big = libtest::digits(51300);
  t.write("big", big);
  EXPECT_EQ(string(oneread_(t.path("big").c_str())), big.substr(0, 51200));
  EXPECT_EQ(ls::buf[51200], '\0');
}

TEST(LibOneread, DescriptorZeroIsAnOpenFile) {
  TempDir t;
  const string f = t.write("f", "read through descriptor 0\n");
  const int saved = dup(0);
  close(0);
  const string got = oneread_(f.c_str());
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(got, "read through descriptor 0\n");
}

TEST(LibOneread, SpVariantBlanksControlAndHighBytes) {
  TempDir t;
  const string f = t.write("f", string("a\tb\nc\x01\x7f\xc3\xa9 d\r\n", 13) + string(1, '\0') + "z");
  EXPECT_EQ(string(oneread_sp(f.c_str())), "a b c \x7f   d   z");
  EXPECT_TRUE(t.exists("f"));
}

TEST(LibDoexec, StreamsEverythingUnchangedToStandardOutput) {
  TempDir t;
  const string big = libtest::digits(120000);
  const string file = t.write("big", big);
  int rc = -1;
  EXPECT_TRUE(capture_stdout([&] { rc = doexec(("cat " + file).c_str()); }) == big);
  EXPECT_EQ(rc, 0);
  const string odd = "100% done \\n %s %d\\\n";
  const string oddf = t.write("odd", odd);
  EXPECT_EQ(capture_stdout([&] { rc = doexec(("cat " + oddf).c_str()); }), odd);
  // The command's failure is not reported; its standard error is not captured.
  EXPECT_EQ(capture_stdout([&] { rc = doexec("exit 4"); }), "");
  EXPECT_EQ(rc, 0);
}

// A command that is one program is the shell's own process (exec): its
// parent is the caller. A list of commands still runs as the shell runs it.
TEST(LibDoexec, ALoneProgramTakesTheShellsPlace) {
  TempDir t;
  const string prog = t.write("ppid.sh", "#!/bin/sh\necho \"$PPID $1\"\n");
  ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
  const string me = std::to_string(getpid());
  EXPECT_EQ(capture_stdout([&] { doexec((prog + " 'a b;c'").c_str()); }), me + " a b;c\n");
  const string list = capture_stdout([&] { doexec((prog + " x; true").c_str()); });
  EXPECT_NE(list, me + " x\n");
  EXPECT_EQ(list.substr(list.find(' ')), " x\n");
  EXPECT_NE(capture_stdout([&] { doexec((prog + " $HOME").c_str()); }), me + " " + getenv("HOME") + "\n");
}

// With no descriptor left popen fails. Runs in the death test's child, which
// sends its standard output to standard error where the test reads it.
[[noreturn]] void doexec_without_descriptors() {
  dup2(2, 1);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  const struct rlimit lim = {3, 3};
  setrlimit(RLIMIT_NOFILE, &lim);
  const int rc = doexec("echo never");
  std::fflush(stdout);
  std::_Exit(rc == EMFILE ? 0 : 1);
}

TEST(LibDoexec, PipeThatCannotOpenIsReported) {
  EXPECT_EXIT(doexec_without_descriptors(), ::testing::ExitedWithCode(0),
              "can't popen echo never errno 24\n");
}

TEST(LibSendone, ReadErrorReturnsTheNumberSilently) {
  TempDir t;
  FILE* dir = std::fopen(t.dir.c_str(), "r");  // opens; every read fails
  ASSERT_NE(dir, nullptr);
  int rc = -1;
  EXPECT_EQ(capture_stdout([&] { rc = sendone(dir, "the dir"); }), "");
  EXPECT_EQ(rc, EISDIR);
  std::fclose(dir);
}

TEST(LibOnesend, TurnsLineFeedsIntoCarriageReturnsAndEndsWithALineFeed) {
  TempDir t;
  const string f = t.write("two", "a\nb\n");
  int rc = -1;
  EXPECT_EQ(capture_stdout([&] { rc = _onesend(f.c_str()); }), "a\rb\r\n");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(t.exists("two"));
  EXPECT_EQ(capture_stdout([&] { rc = onesend(f.c_str()); }), "a\rb\r\n");
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(t.exists("two"));
  // A large file goes out whole, in pieces.
  string big = libtest::digits(120000);
  for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
  t.write("big", big);
  string want = big;
  for (char& c : want) c = c == '\n' ? '\r' : c;
  EXPECT_TRUE(capture_stdout([&] { rc = _onesend(t.path("big").c_str()); }) == want + "\n");
}

TEST(LibOnesend, FailuresKeepTheirLineBreakTags) {
  TempDir t;
  const string missing = t.path("missing");
  int rc = -1;
  EXPECT_EQ(capture_stdout([&] { rc = onesend(missing.c_str()); }), "can't open " + missing + "<br>\n");
  EXPECT_EQ(rc, 1);
  // A directory opens but cannot be read; it is not removed.
  EXPECT_EQ(capture_stdout([&] { rc = onesend(t.dir.c_str()); }), "error reading " + t.dir + "<br>\n");
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(exists(t.dir));
}

TEST(LibDoexec, CapturedVariantSendsTheFileAndReturnsTheStatus) {
  int rc = -1;
  EXPECT_EQ(capture_stdout([&] { rc = _doexec("sh -c 'echo one; echo two; exit 2'"); }), "one\rtwo\r\n");
  EXPECT_EQ(rc, 512);
  EXPECT_EQ(libtest::slurp(capture_name()), "one\ntwo\n");  // the file stays
  unlink(capture_name().c_str());
}

// Whole-file reads never wait: a FIFO without a writer, a device or a
// directory reads as empty at once (or, where failures are reported, as a
// file that cannot be read), and stays where it is for presence tests.
TEST(LibOneread, SpecialFilesReadAsEmptyWithoutWaiting) {
  TempDir t;
  const string fifo = t.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(20);  // a hang ends the test program instead of the run
  for (const string& path : {fifo, t.dir, string("/dev/zero")}) {
    EXPECT_STREQ(oneread_(path.c_str()), "") << path;
    EXPECT_STREQ(oneread_sp(path.c_str()), "") << path;
  }
  int rc = -1;
  EXPECT_EQ(capture_stdout([&] { rc = _onesend(fifo.c_str()); }), "error reading " + fifo + "<br>\n");
  EXPECT_EQ(rc, 1);
  alarm(0);
  EXPECT_TRUE(exists(fifo));
}

TEST(LibOpenRegular, OnlyRegularFilesOpen) {
  TempDir t;
  const string file = t.write("f", "x");
  ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0644), 0);
  struct Case {
    string path;
    bool opens, special;
    int err;
  } const cases[] = {
      {file, true, false, 0},
      {t.path("fifo"), false, true, EINVAL},
      {t.dir, false, true, EISDIR},
      {"/dev/null", false, true, EINVAL},
      {t.path("missing"), false, false, ENOENT},
  };
  for (const Case& c : cases) {
    bool special = !c.special;
    errno = 0;
    const int fd = open_regular(c.path.c_str(), &special);
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    EXPECT_EQ(special, c.special) << c.path;
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "an ordinary descriptor";
      close(fd);
    } else {
      EXPECT_EQ(errno, c.err) << c.path;
    }
    FILE* stream = fopen_regular(c.path.c_str());
    EXPECT_EQ(stream != nullptr, c.opens) << c.path;
    if (stream) std::fclose(stream);
  }
}

}  // namespace
