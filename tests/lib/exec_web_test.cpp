// Command execution and output capture in the web build: everything goes to
// the page stream cgiOut, messages carry "<br>", the capture file is
// /tmp/cgi.<pid>, and the web-only readers and copiers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lanshaper.h"
#include "lib_helpers.h"

namespace {

using libtest::capture_page;
using libtest::capture_stdout;
using libtest::TempDir;
using std::string;

// Until a test swaps it, cgiOut is the process's standard output. Once capture_page points it at a
// file, doexec's command output lands in that file and nothing reaches descriptor 1. So the
// command's output passes through the page stream and the child does not just inherit stdout.
TEST(LibWebPage, IsStandardOutputUntilSwapped) {
  EXPECT_EQ(cgiOut, stdout);
  EXPECT_EQ(lib_page(), stdout);
  EXPECT_EQ(capture_stdout([] { doexec("echo to stdout"); }), "to stdout\n");
  string out;
  const string page = capture_page([&] { out = capture_stdout([] { doexec("echo to page"); }); });
  EXPECT_EQ(page, "to page\n");
  EXPECT_EQ(out, "");
  // capture_page puts the previous stream back after its body, so later tests see stdout again.
  EXPECT_EQ(cgiOut, stdout);  // put back
}

TEST(LibWebCapture, UsesTheCgiCaptureFile) {
  EXPECT_STREQ(readexec("echo hello"), "hello\n");
  // The capture file is named after this process's pid: pid 4242 gives /tmp/cgi.4242.
  EXPECT_EQ(ls::filename, "/tmp/cgi." + std::to_string(getpid()));
  // readexec has removed the capture file by the time it returns.
  EXPECT_NE(access(ls::filename, F_OK), 0);
  int status = 0;
  EXPECT_STREQ(rreadexec("sh -c 'echo out; exit 3'", &status), "out\n");
  // The status is the raw wait status, with the exit code in the high byte: exit 3 gives 3 << 8 =
  // 768.
  EXPECT_EQ(status, 768);

  TempDir t;
  const string victim = t.write("victim", "precious\n");
  // A symbolic link sits where the capture file goes and points at another file; readexec_ must
  // not write through it.
  ASSERT_EQ(symlink(victim.c_str(), ls::filename), 0);
  EXPECT_STREQ(readexec_("echo safe"), "safe\n");
  EXPECT_EQ(t.read("victim"), "precious\n");
  unlink(ls::filename);
}

TEST(LibWebDoexec, StreamsLongOutputWhole) {
  TempDir t;
  const string big = libtest::digits(120000) + "%s %d \\n\n";
  const string f = t.write("big", big);
  int rc = -1;
  // The "%s %d \n" tail shows the text is copied as data, not used as a format. Comparing with ==
  // inside EXPECT_TRUE keeps a failure from printing two 120 000-byte texts.
  EXPECT_TRUE(capture_page([&] { rc = doexec(("cat " + f).c_str()); }) == big);
  EXPECT_EQ(rc, 0);
}

// Runs in the death test's child. It closes every descriptor above 2 and caps the process at
// three, so popen cannot get a pipe. The exit code reports whether doexec returned EMFILE.
[[noreturn]] void web_doexec_without_descriptors() {
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  // A FILE stream already open on descriptor 2 needs no new descriptor.
  setcgiOut(stderr);  // the death test reads standard error
  const struct rlimit lim = {3, 3};
  setrlimit(RLIMIT_NOFILE, &lim);
  const int rc = doexec("echo never");
  std::_Exit(rc == EMFILE ? 0 : 1);
}

TEST(LibWebDoexec, PipeThatCannotOpenIsReportedWithALineBreakTag) {
  EXPECT_EXIT(web_doexec_without_descriptors(), ::testing::ExitedWithCode(0),
              "can't popen echo never errno 24<br>\n");
}

// After the first ".cache" turns into spaces, the shell splits "x" from ".cache", so echo prints
// the three words with single spaces.
TEST(LibWebDoexec, NewVariantBlanksTheFirstCacheSuffix) {
  // Only the first ".cache" becomes six spaces, in the caller's own text.
  string text = "echo x.cache.cache y";
  const string page = capture_page([&] { EXPECT_EQ(doexecnew(text.data()), 0); });
  EXPECT_EQ(text, "echo x      .cache y");
  EXPECT_EQ(page, "x .cache y\n");
  string plain = "echo plain";
  EXPECT_EQ(capture_page([&] { doexecnew(plain.data()); }), "plain\n");
}

// On Linux, fopen of a directory for reading succeeds, and the first read fails with EISDIR (21).
// sendone prints that errno and also returns it.
TEST(LibWebSendone, ReadErrorIsReported) {
  TempDir t;
  FILE* dir = std::fopen(t.dir.c_str(), "r");
  ASSERT_NE(dir, nullptr);
  int rc = -1;
  EXPECT_EQ(capture_page([&] { rc = sendone(dir, "the dir"); }),
            "error reading stream/pipe the dir errno 21<br>\n");
  EXPECT_EQ(rc, EISDIR);
  std::fclose(dir);
}

TEST(LibWebSendonenew, CopiesStreamsAndReportsEitherSide) {
  TempDir t;
  const string big = libtest::digits(70000);
  FILE* in = std::fopen(t.write("in", big).c_str(), "r");
  FILE* out = std::fopen(t.path("out").c_str(), "w");
  int rc = -1;
  // A clean copy prints nothing to the page and returns 0; 70 000 bytes is more than one read
  // chunk in common stdio setups.
  EXPECT_EQ(capture_page([&] { rc = sendonenew(in, out, "in", "out"); }), "");
  EXPECT_EQ(rc, 0);
  std::fclose(in);
  std::fclose(out);
  EXPECT_TRUE(t.read("out") == big);

  in = std::fopen(t.path("in").c_str(), "r");
  // Every write to /dev/full fails with ENOSPC (28); the message names the output side and rc is
  // that errno.
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);  // the failed write shows at once
  EXPECT_EQ(capture_page([&] { rc = sendonenew(in, full, "in", "full"); }),
            "error writing file full errno 28<br>\n");
  EXPECT_EQ(rc, ENOSPC);
  std::fclose(full);
  std::fclose(in);

  // A read failure names the input side with the same wording sendone uses.
  FILE* dir = std::fopen(t.dir.c_str(), "r");
  out = std::fopen(t.path("out").c_str(), "w");
  EXPECT_EQ(capture_page([&] { rc = sendonenew(dir, out, "dir", "out"); }),
            "error reading stream/pipe dir errno 21<br>\n");
  std::fclose(dir);
  std::fclose(out);
}

// Only one trailing line feed is removed ("a\n\n" keeps one), and the file is left in place after
// reading.
TEST(LibWebOneread, NlVariantCutsOneFinalLineFeed) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {{"line\n", "line"}, {"a\n\n", "a\n"}, {"x", "x"}, {"", ""}, {"\n", ""}};
  TempDir t;
  for (const auto& c : cases) {
    const string f = t.write("f", c.content);
    EXPECT_STREQ(oneread_nl(f.c_str()), c.text) << c.content;
    EXPECT_TRUE(t.exists("f"));
  }
  // A file that cannot be opened reads as empty text.
  EXPECT_STREQ(oneread_nl(t.path("missing").c_str()), "");
}

TEST(LibWebOneread, StreamVariantCopiesTheWholeFile) {
  TempDir t;
  const string big = libtest::digits(120000);
  const string f = t.write("big", big);
  FILE* out = std::tmpfile();
  // The whole 120 000 bytes reach out, as ftell shows. A missing file still returns 0 and adds
  // nothing.
  EXPECT_EQ(oneread__(f.c_str(), out), 0);
  EXPECT_EQ(std::ftell(out), 120000);
  EXPECT_EQ(oneread__(t.path("missing").c_str(), out), 0);
  EXPECT_EQ(std::ftell(out), 120000);
  std::fclose(out);
}

TEST(LibWebOnesend, SameMessagesAsTheCommandLine) {
  TempDir t;
  int rc = -1;
  const string f = t.write("two", "a\nb\n");
  // Each line feed in the file comes out as a carriage return, and one line feed ends the page
  // output. onesend also deletes the file.
  EXPECT_EQ(capture_page([&] { rc = onesend(f.c_str()); }), "a\rb\r\n");
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(t.exists("two"));
  // The file is already gone here, so _onesend reports it with a trailing "<br>" and returns 1.
  EXPECT_EQ(capture_page([&] { rc = _onesend(f.c_str()); }), "can't open " + f + "<br>\n");
  EXPECT_EQ(rc, 1);
}

// Names in the page's messages show as text; a FIFO is copied as nothing.
TEST(LibWebOnesend, NamesInMessagesAreEscapedAndSpecialFilesNotRead) {
  TempDir t;
  int rc = -1;
  const string odd = t.path("<b>&'\"");
  EXPECT_EQ(capture_page([&] { rc = _onesend(odd.c_str()); }),
            "can't open " + t.dir + "/&lt;b&gt;&amp;&#39;&quot;<br>\n");
  EXPECT_EQ(rc, 1);
  const string fifo = t.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(20);  // a hang ends the test program instead of the run
  FILE* out = std::tmpfile();
  // Reading a FIFO copies nothing, and oneread_nl gives empty text, with no wait for a writer.
  EXPECT_EQ(oneread__(fifo.c_str(), out), 0);
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
  EXPECT_STREQ(oneread_nl(fifo.c_str()), "");
  alarm(0);
}

}  // namespace
