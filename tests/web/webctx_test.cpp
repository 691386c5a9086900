// The web context: root, referer and page path from the form or from the
// server's CGI variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "web_helpers.h"

namespace {

using webtest::EnvGuard;

// One row of the table: the first four fields set up the request, the rest are the results
// expected in the context and in the two CGI variables.
struct RootCase {
  const char* what;
  const char* query;           // the request's form
  const char* referer;         // HTTP_REFERER, nullptr when unset
  const char* script;          // SCRIPT_FILENAME, nullptr when unset
  const char* root;            // expected results
  const char* refer;
  const char* path;
  const char* env_referer;     // HTTP_REFERER afterwards
  const char* env_script;      // SCRIPT_FILENAME afterwards
};

// The second row traces the derivation: SCRIPT_FILENAME "/var/www/cgis/web-menu" loses
// "/cgis/web-menu" to give "/var/www". The page's last name "index.html#top" loses its fragment
// and is joined on, giving "/var/www/index.html". HTTP_REFERER is left without "#top" and
// SCRIPT_FILENAME as "/var/www". Every refused root falls back to "./", as does a missing or empty
// one.
const RootCase kRootCases[] = {
    {"nothing at all", "", nullptr, nullptr, "./", "", "", nullptr, nullptr},
    {"from the CGI variables", "", "http://router/admin/index.html#top", "/var/www/cgis/web-menu", "./",
     "http://router/admin/index.html#top", "/var/www/index.html", "http://router/admin/index.html",
     "/var/www"},
    {"a query stays part of the page name", "", "http://router/a/page.html?x=1", "/srv/w/cgis/p", "./",
     "http://router/a/page.html?x=1", "/srv/w/page.html?x=1", "http://router/a/page.html?x=1", "/srv/w"},
    {"a referer without slash names no page", "", "router", "/srv/w/cgis/p", "./", "router", "/srv/w",
     "router", "/srv/w"},
    {"referer without SCRIPT_FILENAME", "", "http://r/x.html#f", nullptr, "./", "http://r/x.html#f", "",
     "http://r/x.html#f", nullptr},
    {"the form's three fields; the CGI variables are not read",
     "referer=http%3A%2F%2Fr%2Fp.html&path=%2Fvar%2Fwww%2Fp.html&root=sub%2Fdir%2F",
     "http://other/q.html#frag", "/x/cgis/y", "sub/dir/", "http://r/p.html", "/var/www/p.html",
     "http://other/q.html#frag", "/x/cgis/y"},
    {"an empty root field gives ./", "referer=http%3A%2F%2Fr%2F&root=", nullptr, nullptr, "./", "http://r/", "",
     nullptr, nullptr},
    {"an absolute root is refused", "referer=r&root=%2Fetc", nullptr, nullptr, "./", "r", "", nullptr, nullptr},
    {"a root leading upwards is refused", "referer=r&root=..%2Fup", nullptr, nullptr, "./", "r", "", nullptr,
     nullptr},
    {"a .. inside the root is refused", "referer=r&root=a%2F..%2Fb", nullptr, nullptr, "./", "r", "", nullptr,
     nullptr},
    {"a trailing .. is refused", "referer=r&root=a%2F..", nullptr, nullptr, "./", "r", "", nullptr, nullptr},
    {"dots inside a name are no ..", "referer=r&root=a..b%2F.%2Fc", nullptr, nullptr, "a..b/./c", "r", "",
     nullptr, nullptr},
    {"letters, digits, . - _ and / are all a root holds", "referer=r&root=Web_2-x.y%2Fz", nullptr, nullptr,
     "Web_2-x.y/z", "r", "", nullptr, nullptr},
    {"markup in the root is refused", "referer=r&root=%3Cscript%3Ealert(1)%3C%2Fscript%3E", nullptr, nullptr,
     "./", "r", "", nullptr, nullptr},
    {"quotes in the root are refused", "referer=r&root=a%22b", nullptr, nullptr, "./", "r", "", nullptr, nullptr},
    {"a blank in the root is refused", "referer=r&root=a+b", nullptr, nullptr, "./", "r", "", nullptr, nullptr},
    {"shell text in the root is refused", "referer=r&root=a%3Bid%24(x)", nullptr, nullptr, "./", "r", "",
     nullptr, nullptr},
    {"a control character in the root is refused", "referer=r&root=a%0Ab", nullptr, nullptr, "./", "r", "",
     nullptr, nullptr},
};

// A null value unsets the variable, so a row can stand for a server that passes no such variable.
void set_or_unset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The guard restores both variables after each row, and fresh_request empties the context, so no
// row sees state left by an earlier one.
TEST(WebContext, RootRefererAndPath) {
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(c.what);
    EnvGuard env{"HTTP_REFERER", "SCRIPT_FILENAME"};
    webtest::fresh_request();
    webtest::set_form(c.query);
    set_or_unset("HTTP_REFERER", c.referer);
    set_or_unset("SCRIPT_FILENAME", c.script);

    // Pointer equality: MyHttpRoot hands back the context's own root buffer.
    EXPECT_EQ(MyHttpRoot(), webctx::root);
    EXPECT_STREQ(webctx::root, c.root);
    // lib_root must follow webctx::root, whether the root came from the form or from the fallback.
    EXPECT_STREQ(lib_root(), c.root) << "the library composes its file names against the root";
    EXPECT_STREQ(webctx::refer, c.refer);
    EXPECT_STREQ(webctx::path, c.path);
    // "(unset)" stands for absence on both sides, so an unset variable can be compared like a
    // value.
    EXPECT_EQ(libtest::env("HTTP_REFERER").value_or("(unset)"), c.env_referer ? c.env_referer : "(unset)");
    EXPECT_EQ(libtest::env("SCRIPT_FILENAME").value_or("(unset)"), c.env_script ? c.env_script : "(unset)");
  }
}

// MyHttpReferer answers with a marker text naming the first CGI variable that is missing; refer is
// already filled when only SCRIPT_FILENAME is missing.
TEST(WebContext, DiagnosticsAndPathOnly) {
  EnvGuard env{"HTTP_REFERER", "SCRIPT_FILENAME"};
  webtest::fresh_request();
  EXPECT_STREQ(MyHttpReferer(), "HTTP_REFERER_is_empty");
  setenv("HTTP_REFERER", "http://r/p.html", 1);
  EXPECT_STREQ(MyHttpReferer(), "SCRIPT_FILENAME_is_empty");
  EXPECT_STREQ(webctx::refer, "http://r/p.html");

  // MyHttpPath leaves the root as the form gave it.
  setenv("SCRIPT_FILENAME", "/w/cgis/x", 1);
  webtest::fresh_request();
  EXPECT_STREQ(MyHttpPath(), "/w/p.html");
  EXPECT_STREQ(webctx::root, "");
}

TEST(WebContext, TextsAreCutAtTheirSize) {
  EnvGuard env{"HTTP_REFERER", "SCRIPT_FILENAME"};
  webtest::fresh_request();
  // 5000 characters is well over the context's size, so the cut shows.
  std::string longest(5000, 'r');
  setenv("HTTP_REFERER", longest.c_str(), 1);
  setenv("SCRIPT_FILENAME", ("/" + std::string(5000, 'd') + "/cgis/x").c_str(), 1);
  MyHttpRoot();
  EXPECT_EQ(std::string(webctx::refer), longest.substr(0, 4096));
  // Texts taken from the CGI variables keep 4096 characters, one more than a form field.
  EXPECT_EQ(std::strlen(webctx::path), 4096u);

  webtest::fresh_request();
  webtest::set_form("referer=" + longest);
  // OldReferer takes the referer from the form, whose fields are read with room for 4095
  // characters.
  OldReferer();
  EXPECT_EQ(std::string(webctx::refer), longest.substr(0, 4095)) << "form fields hold 4095 characters";
}

// Only letters pass, in either case and with up to three of them shown ("deu"). The empty code
// passes too. A digit, a dot, a quote, a semicolon, a slash or a byte above 127 fails.
TEST(WebContext, LanguageCodes) {
  struct Case {
    const char* code;
    bool ok;
  } const cases[] = {{"pl", true}, {"en", true}, {"EN", true}, {"deu", true}, {"", true},
                     {"p1", false}, {"..", false}, {"p'", false}, {"p;", false}, {"e/", false}, {"\xE9n", false}};
  for (const Case& c : cases) EXPECT_EQ(lang_ok(c.code), c.ok) << c.code;
}

}  // namespace
