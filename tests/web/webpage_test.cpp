// Web page utilities: referer and path derivations, the hidden fields, the
// footer and inserts, template copying, the access list and the output cache.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "web_helpers.h"

namespace {

using webtest::capture_stdout;
using webtest::TempDir;

// The context's texts hold kTextMax characters plus the terminator, so snprintf cuts a longer
// value and always ends it.
void set(char* text, const std::string& value) { std::snprintf(text, webctx::kTextMax + 1, "%s", value.c_str()); }

// root_changed follows the write, so that lib_root() reports the new root, as the checks below
// expect.
void set_root(const std::string& value) {
  set(webctx::root, value);
  webctx::root_changed();
}

// Sets the modification time of a file to the given time.
void touch_at(const std::string& file, std::time_t t) {
  // Both entries, access and modification, get t with zero microseconds; ASSERT stops the test
  // when utimes fails.
  struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(file.c_str(), times), 0);
}

TEST(WebPage, RefererDirectories) {
  struct Case {
    const char* refer;
    const char* base_element;  // directory written by xyz_refer
    const char* my_referer;    // base made by MyReferer
  } const cases[] = {
      {"http://router", "http://router", "http://"},  // the scheme's "//" is no directory
      {"http://router/", "http://router/", "http://router/"},
      {"http://router/admin/page.html", "http://router/admin/", "http://router/admin/"},
      {"http://router/cgis/web-menu", "http://router/", "http://router/"},
      {"http://router/mycgis/x/p.html", "http://router/my", "http://router/my"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refer);
    webtest::fresh_request();
    set(webctx::refer, c.refer);
    int count = 0;
    std::string expected = std::string("<base href=\"") + c.base_element + "\">\n";
    EXPECT_EQ(capture_stdout([&] { count = xyz_refer(); }), expected);
    // xyz_refer returns the count of characters it wrote.
    EXPECT_EQ(count, static_cast<int>(expected.size()));
    EXPECT_STREQ(webctx::refer, c.refer) << "refer itself is not changed";
    // MyReferer returns the context's base buffer, which it fills.
    EXPECT_EQ(MyReferer(), webctx::base);
    EXPECT_STREQ(webctx::base, c.my_referer);
  }
}

TEST(WebPage, RefererEdits) {
  webtest::EnvGuard env{"HTTP_REFERER"};
  webtest::fresh_request();
  set(webctx::refer, "http://r/a/b/page.html");
  EXPECT_STREQ(MySuperReferer(), "http://r/a/");
  EXPECT_EQ(ShowReferer(), webctx::refer);
  // MyForceReferer replaces refer itself and returns the base derived from it.
  EXPECT_EQ(MyForceReferer("http://elsewhere/x"), webctx::base);
  EXPECT_STREQ(webctx::refer, "http://elsewhere/x");

  struct Case {
    const char* referer;
    const char* host;
  } const hosts[] = {{"http://host:8080/a/b", "host:8080"}, {"host/x", "host"}, {"https://h/x", "https:"}, {nullptr, ""}};
  for (const auto& c : hosts) {
    if (c.referer)
      setenv("HTTP_REFERER", c.referer, 1);
    else
      unsetenv("HTTP_REFERER");
    EXPECT_STREQ(ExtractHttpReferer(), c.host) << (c.referer ? c.referer : "(unset)");
  }
}

TEST(WebPage, PathAndRootDerivations) {
  webtest::fresh_request();
  set(webctx::path, "/var/www/a.html");
  // MyNewPath keeps the path's directory and swaps only the last name.
  EXPECT_STREQ(MyNewPath("b.html"), "/var/www/b.html");
  EXPECT_EQ(MyPath(), webctx::path);
  // MySuperRoot sets the root to the path's directory with its slash, and the library's root
  // follows.
  EXPECT_STREQ(MySuperRoot(), "/var/www/");
  EXPECT_STREQ(lib_root(), "/var/www/");
  set(webctx::path, "a.html");
  EXPECT_STREQ(MyNewPath("b.html"), "b.html");
  // The root "/var/www/" from the first path stays, because "a.html" has no directory to give.
  EXPECT_STREQ(MySuperRoot(), "/var/www/") << "a path without a directory leaves the root";

  std::string longest(5000, 'p');
  // A forced path is cut to 4096 characters, like the other texts.
  EXPECT_EQ(std::string(MyForcePath(longest.c_str())), longest.substr(0, 4096));

  // xyz_path2root fills only an empty root, from the path's directory without its slash:
  // "/var/www/x.html" gives "/var/www". xyz_root2path fills only an empty path with the root and
  // "some.html", adding a slash unless the root ends in one: "/srv/www" gives
  // "/srv/www/some.html". A non-empty value is kept in both.
  struct Case {
    const char* root;
    const char* path;
    const char* root_after;  // xyz_path2root
    const char* path_after;  // then xyz_root2path
  } const cases[] = {
      {"", "/var/www/x.html", "/var/www", "/var/www/x.html"},
      {"./", "", "./", "./some.html"},
      {"/srv/www", "", "/srv/www", "/srv/www/some.html"},
      {".", "", ".", "./some.html"},
      {"./keep/", "/other/y.html", "./keep/", "/other/y.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " | " + c.path);
    webtest::fresh_request();
    set_root(c.root);
    set(webctx::path, c.path);
    xyz_path2root();
    EXPECT_STREQ(webctx::root, c.root_after);
    EXPECT_STREQ(lib_root(), c.root_after);
    xyz_root2path();
    EXPECT_STREQ(webctx::path, c.path_after);
  }
}

TEST(WebPage, HiddenFieldsWithTheirFallbacks) {
  webtest::fresh_request();
  set(webctx::refer, "http://r/p.html");
  set(webctx::path, "/w/p.html");
  // The root field shows "/w", derived from the path even though the context's root is empty. The
  // two blanks before value are part of the expected text.
  EXPECT_EQ(capture_stdout([] { xyz_path(); }),
            "<input type=\"hidden\" name=\"referer\"  value=\"http://r/p.html\">\n"
            "<input type=\"hidden\" name=\"root\"  value=\"/w\">\n"
            "<input type=\"hidden\" name=\"path\"  value=\"/w/p.html\">\n");

  webtest::fresh_request();
  set_root("./");
  // With no path, the path field shows the root joined with "some.html".
  EXPECT_EQ(capture_stdout([] { xyz_path(); }),
            "<input type=\"hidden\" name=\"referer\"  value=\"\">\n"
            "<input type=\"hidden\" name=\"root\"  value=\"./\">\n"
            "<input type=\"hidden\" name=\"path\"  value=\"./some.html\">\n");
}

TEST(WebPage, FooterAndInserts) {
  TempDir t;
  webtest::fresh_request();
  set_root(t.dir);
  // With no bottom.txt under the root, xyz_vell gives a default credit: a link that ends in two
  // non-breaking spaces.
  std::string credit = xyz_vell();
  EXPECT_EQ(credit.rfind("<a href=", 0), 0u);
  EXPECT_NE(credit.find("Lanshaper 2026</a>"), std::string::npos);
  EXPECT_EQ(credit.substr(credit.size() - 12), "&nbsp;&nbsp;");
  t.write("bottom.txt", "");
  EXPECT_EQ(std::string(xyz_vell()), credit) << "an empty footer file gives the default";
  t.write("bottom.txt", "<i>our footer</i>\n");
  EXPECT_STREQ(xyz_vell(), "<i>our footer</i>\n");

  // "%" and the backslash are plain text, so they show that the file is copied byte for byte and
  // not used as a format.
  t.write("part.html", "50% <b>\\n</b>\n");
  FILE* out = std::tmpfile();
  EXPECT_EQ(xyz_insert("part.html", out), 0);
  // A missing file also gives 0 and writes nothing; the read below holds only the first file.
  EXPECT_EQ(xyz_insert("missing.html", out), 0);
  std::rewind(out);
  char got[64] = "";
  // fread's count places the terminator; the buffer keeps one byte for it.
  got[std::fread(got, 1, sizeof got - 1, out)] = '\0';
  std::fclose(out);
  EXPECT_STREQ(got, "50% <b>\\n</b>\n");
}

// The template filter: 0 leaves the line out of the copy and 1 keeps it.
int drop_marked(char* line) { return std::strstr(line, "dropme") ? 0 : 1; }

TEST(WebPage, TemplateCopyInjectsTheContext) {
  TempDir t;
  webtest::fresh_request();
  set(webctx::refer, "http://r/d/cgis/x");
  set(webctx::path, t.write("tpl.html",
                            "<html>\n"
                            "  <BASE href=\"x\">   \n"
                            "<Title>T</title>\n"
                            "dropme <title>\n"
                            " <FORM action=\"a\">\n"
                            "<formal>\n"
                            "last line without line feed"));
  set_root("./");
  int result = -1;
  // From the expected text: the BASE line is copied and then written again without its trailing
  // blanks and line feed, just in front of the title line. After the title comes a base for the
  // referer's directory above cgis. The "dropme" line is filtered out. The FORM opening is matched
  // without regard to case and gets hidden referer, path and root fields, but "<formal>" gets
  // none. The last line, which has no line feed, is not copied.
  EXPECT_EQ(capture_stdout([&] { result = MyPrintFile(drop_marked); }),
            "<html>\n"
            "  <BASE href=\"x\">   \n"
            "  <BASE href=\"x\">"
            "<Title>T</title>\n"
            "<base href=\"http://r/d/\">\n"
            " <FORM action=\"a\">\n"
            "<input type=\"hidden\" name=\"referer\"  value=\"http://r/d/cgis/x\">\n"
            "<input type=\"hidden\" name=\"path\"  value=\"" + t.path("tpl.html") + "\">\n"
            "<input type=\"hidden\" name=\"root\"  value=\"./\">\n"
            "<formal>\n");
  EXPECT_EQ(result, 0);

  set(webctx::path, "/nonexistent/tpl.html");
  // A missing template gives an error page naming the file and the result 1; a null filter is
  // accepted.
  EXPECT_EQ(capture_stdout([&] { result = MyPrintFile(nullptr); }),
            "<BODY>\n"
            "<br>error executing script /nonexistent/tpl.html<br><br>\n"
            "can't open /nonexistent/tpl.html"
            "<br><br><br>Lanshaper 2026<br>\n"
            "</BODY></HTML>\n");
  EXPECT_EQ(result, 1);
}

TEST(WebPage, AccessList) {
  TempDir t;
  const std::string list = t.path("hosts.ref");
  // set_access_list returns the list in use before, which is put back at the end.
  const char* old = webpage::set_access_list(list.c_str());
  struct Case {
    const char* what;
    const char* rules;  // nullptr: no list
    int result;
    const char* refer_after;
  } const cases[] = {
      {"no access list", nullptr, -1, "http://router/p"},
      {"a two-character pattern matches nothing", "ro\n", 0, "http://router/p"},
      {"ALL allows every referer, target ignored", "  ALL  :http://x # everyone\n", 1, "http://router/p"},
      {"pattern without target", "other:x\nrouter # ours\n", 1, "http://router/p"},
      {"pattern with target", "ro:x\nrouter:  http://go/there  \n", 2, "http://go/there"},
      {"pattern with an empty target", "router:\n", 2, ""},
      {"commented out", "#router\n  # ALL\n", 0, "http://router/p"},
      {"the last line needs its line feed", "nomatch\nrouter", 0, "http://router/p"},
      {"no rule matches", "elsewhere\n\n", 0, "http://router/p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is removed before each row, so a "no list" row never sees an earlier row's file.
    std::remove(list.c_str());
    if (c.rules) t.write("hosts.ref", c.rules);
    webtest::fresh_request();
    set(webctx::refer, "http://router/p");
    // From the rows: -1 when there is no list, 0 when no rule matches, and 1 for ALL or a matching
    // pattern without a target. A matching pattern with a target gives 2, and the target, trimmed
    // of blanks, replaces refer, even when it is empty. "#" starts a comment, a pattern of two
    // characters matches nothing, and a last line without its line feed is not read.
    EXPECT_EQ(AllowOrRedir(), c.result);
    EXPECT_STREQ(webctx::refer, c.refer_after);
  }
  webpage::set_access_list(old);
}

TEST(WebPage, CacheFileNames) {
  struct Case {
    const char* root;
    const char* cmd;
    int count;
    // From the rows: the name is the command with its first word dropped (when there is a blank)
    // and blanks turned into carets, under root + "/caches/". Carets are then appended until the
    // whole name holds count of them. "a b" with 2 has one and gains one, giving "a^b^". "a b c"
    // with 1 already has more. In "/sp^ace/caches/a" the root's caret counts, so one is added.
    const char* name;  // after the root
  } const cases[] = {
      {"/c", "./rrd.sh a b", 2, "/c/caches/a^b^"},
      {"/c", "./rrd.sh a", 2, "/c/caches/a^^"},
      {"/c", "./rrd.sh a b c", 1, "/c/caches/a^b^c"},
      {"/c", "noargs", 1, "/c/caches/noargs^"},
      {"/c", "./rrd.sh a b", 0, "/c/caches/a^b"},
      {"/sp ace", "./rrd.sh a", 2, "/sp^ace/caches/a^"},  // the root's carets count too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    webtest::fresh_request();
    set_root(c.root);
    EXPECT_STREQ(cache_path(c.cmd, c.count), c.name);
  }
  webtest::fresh_request();
  set(webctx::path, "/from/path/p.html");
  // With an empty root, the root comes from the path's directory, "/from/path"; from "x k" only
  // "k" is left.
  EXPECT_STREQ(cache_path("x k", 0), "/from/path/caches/k") << "the root is derived from the path first";
}

TEST(WebPage, CacheIsFreshForLessThanADay) {
  webtest::FixedClock clock(webtest::kSunday);
  TempDir t;
  webtest::fresh_request();
  set_root(t.dir);
  const std::string cached = t.write("caches/key^", "cached\nlines\n");

  // Under the fixed clock the file is 86399 seconds old, one second short of a day, so the cache
  // counts as fresh.
  touch_at(cached, webtest::kSunday - 86399);
  int flag = -1;
  EXPECT_STREQ(readexecache("echo key", 1, &flag), "cached\nlines\n");
  // 10 marks an answer taken from the cache.
  EXPECT_EQ(flag, 10);
  EXPECT_TRUE(t.exists("caches/key^"));
  int status = -1;
  // doexecache prints the cached text with each line feed turned into a carriage return and one
  // line feed added at the end.
  EXPECT_EQ(capture_stdout([&] { status = doexecache("echo key", 1); }), "cached\rlines\r\n");
  EXPECT_EQ(status, 10);
  EXPECT_EQ(capture_stdout([&] { status = _doexecache("echo key", 1); }), "cached\rlines\r\n");
  EXPECT_EQ(status, 10);
  // With the set-user-ID bit on the cache file, _doexecache gives 13.
  chmod(cached.c_str(), 04644);
  capture_stdout([&] { status = _doexecache("echo key", 1); });
  EXPECT_EQ(status, 13);

  // At exactly 86400 seconds the cache is stale: the command runs and its own output is used, with
  // flag 0.
  touch_at(cached, webtest::kSunday - 86400);
  EXPECT_STREQ(readexecache("echo key", 1, &flag), "key\n");
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(capture_stdout([&] { status = doexecache("echo key", 1); }), "key\n");
  EXPECT_EQ(status, 0);
  // _doexecache turns the command's line feed into "\r\n" and returns the command's exit status,
  // 3.
  EXPECT_EQ(capture_stdout([&] { status = _doexecache("sh -c 'echo key; exit 3'", 1); }), "key\r\n");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(t.read("caches/key^"), "cached\nlines\n") << "the cache is never written";
}

TEST(WebPage, ExecShowsTheEnvironment) {
  webtest::EnvGuard env{"LS_EXEC_PROBE"};
  setenv("LS_EXEC_PROBE", "here", 1);
  int result = -1;
  // Exec lists the environment as NAME=value lines, so the probe set above must appear among them.
  std::string out = capture_stdout([&] { result = Exec(); });
  EXPECT_NE(out.find("LS_EXEC_PROBE=here\n"), std::string::npos);
  const std::string verdict = "<br>\nok ... command executed successfully<br>\n";
  ASSERT_GE(out.size(), verdict.size());
  // The output must end with the success verdict, and the result is 0.
  EXPECT_EQ(out.substr(out.size() - verdict.size()), verdict);
  EXPECT_EQ(result, 0);
}

}  // namespace
