// The CGI layer: the process entry run in a child process (it ends the
// process on an unreadable request), and the form lookups in process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "web_helpers.h"

namespace {

using webtest::TempDir;

// The body the entry calls in the child: shows each field as the frame
// would read it, and the invocation name. Written without a flush, so the
// output arrives only when the entry flushes standard output.
int show_form() {
  // Each field gets its own buffer size. "long" gets 6, so at most five characters fit before the
  // terminator.
  struct Field {
    const char* name;
    int size;
  };
  constexpr Field kFields[] = {{"a", 64}, {"b", 64}, {"nl", 64}, {"long", 6}, {"missing", 64}};
  // argv0 is expected to hold the argv[0] that run_entry passes to cgi_run.
  std::printf("argv0=%s\n", argv0);
  for (const Field& f : kFields) {
    char value[64];
    // The 'X' fill shows that cgiFormString always writes a terminated string, even for a missing
    // field ("missing=[] 4").
    std::memset(value, 'X', sizeof value);
    int code = cgiFormString(f.name, value, f.size);
    std::printf("%s=[%s] %d\n", f.name, value, code);
  }
  // Seven is unlike any status the entry produces itself, so status 7 proves the body ran and its
  // return value became the exit status.
  return 7;
}

struct Outcome {
  int status;
  std::string out;
};

// Runs the process entry in a child with a clean environment, the given
// standard input and standard output going to a file.
Outcome run_entry(const std::vector<std::pair<std::string, std::string>>& env, const std::string& input,
                  int (*body)() = show_form) {
  TempDir t;
  const std::string in_file = t.write("in", input);
  const std::string out_file = t.path("out");
  // Flushing before fork keeps the parent's buffered output from being written a second time by
  // the child.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Clearing the environment means only the case's variables reach the entry, never the test
    // process's own.
    clearenv();
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int in = open(in_file.c_str(), O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The entry reads its POST body from descriptor 0 and writes to descriptor 1, so both are
    // redirected to the files.
    dup2(in, 0);
    dup2(out, 1);
    char name[] = "/srv/www/cgis/web-probe";
    char* argv[] = {name, nullptr};
    int result = cgi_run(1, argv, body);
    // Masking keeps the low byte, as a real exit status would. For example, a return of -1 becomes
    // 255, the status the failing cases expect.
    _exit(result & 0xff);  // as main's return would end it, without atexit work
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, so a crash never looks like a
  // normal exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), t.read("out")};
}

// These cases leave every field absent, so each one is empty with code 4.
constexpr const char* kEmptyForm =
    "argv0=/srv/www/cgis/web-probe\n"
    "a=[] 4\nb=[] 4\nnl=[] 4\nlong=[] 4\nmissing=[] 4\n";

struct EntryCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> env;
  std::string input;
  int status;
  std::string out;
};

// Cases show several rules. The first of a repeated name wins. %0D%0A, a lone %0D and a lone %0A
// each become one line feed. A field cut to the buffer gets code 1. Every request the entry
// rejects ends with status 255 and no output at all.
const EntryCase kEntryCases[] = {
    {"GET: first value, decoding, line breaks, cut at size-1",
     {{"REQUEST_METHOD", "GET"},
      {"QUERY_STRING", "a=1&a=2&b=x+y%21%25&nl=l1%0D%0Al2%0Dl3%0Al4%0D%0A%0D%0Al5&long=abcdefghij"}},
     "",
     7,
     "argv0=/srv/www/cgis/web-probe\n"
     "a=[1] 0\nb=[x y!%] 0\nnl=[l1\nl2\nl3\nl4\n\nl5] 0\nlong=[abcde] 1\nmissing=[] 4\n"},
    {"the method is compared without regard to case",
     {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "a=lower"}},
     "",
     7,
     "argv0=/srv/www/cgis/web-probe\na=[lower] 0\nb=[] 4\nnl=[] 4\nlong=[] 4\nmissing=[] 4\n"},
    {"POST urlencoded: the body, not the query string",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", "15"},
      {"QUERY_STRING", "a=query&long=q"}},
     "a=body&b=%41%0a",
     7,
     "argv0=/srv/www/cgis/web-probe\na=[body] 0\nb=[A\n] 0\nnl=[] 4\nlong=[] 4\nmissing=[] 4\n"},
    {"POST urlencoded with a charset parameter",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"},
      {"CONTENT_LENGTH", "3"}},
     "a=z",
     7,
     "argv0=/srv/www/cgis/web-probe\na=[z] 0\nb=[] 4\nnl=[] 4\nlong=[] 4\nmissing=[] 4\n"},
    {"POST body beyond CONTENT_LENGTH is not read",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", "4"}},
     "a=12&b=3",
     7,
     "argv0=/srv/www/cgis/web-probe\na=[12] 0\nb=[] 4\nnl=[] 4\nlong=[] 4\nmissing=[] 4\n"},
    {"POST of another type leaves the form empty",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "text/plain"}, {"CONTENT_LENGTH", "3"}, {"QUERY_STRING", "a=q"}},
     "a=1",
     7,
     kEmptyForm},
    {"POST multipart leaves the form empty",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=x"}, {"CONTENT_LENGTH", "50"}},
     "",
     7,
     kEmptyForm},
    {"no request method: empty form",
     {{"QUERY_STRING", "a=1"}},
     "",
     7,
     kEmptyForm},
    {"POST body shorter than CONTENT_LENGTH: -1 and no output",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", "12"}},
     "a=short",
     255,
     ""},
    {"negative CONTENT_LENGTH: -1 and no output",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", "-1"}},
     "a=1",
     255,
     ""},
    {"POST body of the largest size is read",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", std::to_string(kPostBodyMax)}},
     "long=" + std::string(kPostBodyMax - 5, 'x'),
     7,
     "argv0=/srv/www/cgis/web-probe\na=[] 4\nb=[] 4\nnl=[] 4\nlong=[xxxxx] 1\nmissing=[] 4\n"},
    {"POST body one byte beyond the largest size: -1 and no output, nothing read",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", std::to_string(kPostBodyMax + 1)}},
     "a=1",
     255,
     ""},
    {"POST body far beyond the largest size",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", "99999999999999999999"}},
     "a=1",
     255,
     ""},
};

TEST(CgiEntry, RequestsOfEveryKind) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.what);
    Outcome o = run_entry(c.env, c.input);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
  }
}

// A null body is printed as "(none)", so it can be told apart from an empty one.
int show_body() {
  const char* body = cgi_form_body();
  std::printf("%s", body ? body : "(none)");
  return 0;
}

// The posted body as it came, for the scripts of the apply pages; nothing
// for a GET request or a body of another type.
TEST(CgiEntry, RawBodyOfAPostedForm) {
  // The body's own length is sent as CONTENT_LENGTH. The expected output keeps %26, + and %3C
  // undecoded.
  const std::string body = "lang=pl&P1=a%26b+c&P2=%3C";
  const std::vector<std::pair<std::string, std::string>> post = {
      {"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", std::to_string(body.size())}};
  EXPECT_EQ(run_entry(post, body, show_body).out, body);
  EXPECT_EQ(run_entry({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1"}}, "", show_body).out, "(none)");
  EXPECT_EQ(run_entry({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "text/plain"}, {"CONTENT_LENGTH", "3"}},
                      "a=1", show_body)
                .out,
            "(none)");
}

// The form here is set within the process, so no child process is needed.
TEST(CgiForm, CutAndLineBreaksAtTheLimit) {
  webtest::set_form("f=ab%0D%0Acd&e=&one=x");
  struct Case {
    const char* name;
    int size;
    const char* text;
    int code;
  } const cases[] = {
      {"f", 64, "ab\ncd", cgiFormSuccess},
      {"f", 4, "ab\n", cgiFormTruncated},  // the line break counts as one byte
      {"f", 3, "ab", cgiFormTruncated},
      {"f", 1, "", cgiFormTruncated},
      {"e", 8, "", cgiFormEmpty},
      {"one", 2, "x", cgiFormSuccess},
      {"F", 8, "", cgiFormNotFound},  // names are compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    char value[80];
    std::memset(value, 'X', sizeof value);
    EXPECT_EQ(cgiFormString(c.name, value, c.size), c.code);
    EXPECT_STREQ(value, c.text);
    // The byte at index size must still be 'X': at most size bytes, terminator included, may be
    // written. For example, size 4 holds "ab\n" plus the terminator.
    EXPECT_EQ(value[c.size], 'X') << "wrote beyond the size";
  }
}

TEST(CgiHeader, ContentTypeAndTwoLineFeeds) {
  EXPECT_EQ(webtest::capture_stdout([] { cgiHeaderContentType("text/html"); }),
            "Content-type: text/html\n\n");
}

}  // namespace
