// The fourteen script pages run as the web server runs them: in the sample
// web root, with GET and POST requests (the pages that change the appliance
// only with a form posted from the site itself; anything else is refused
// with 403 and runs nothing). Each page's whole output is compared:
// header, document type line, head, script block, body opening, the script's
// output passed through, body closing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_expect.h"
#include "rig.h"

namespace {

using namespace expect;
const std::string kCharset = "ISO-8859-2";  // the sample's .config

const std::string kOpenR =
    "<body onload=\"z()\" background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; "
    "return true\"><Table valign=center width=100% height=95% align=center cellspacing=0 "
    "cellpadding=0 border=0>\n<Tr><Td valign=center align=center>\n<center>\n"
    "<form name=FORM1 action=>\n<table valign=center align=center cellspacing=0 cellpadding=2 "
    "border=0>\n<tr><td colspan=12 class=table11b align=center nowrap>\n";
const std::string kCloseR =
    "</td></tr></table>\n</form>\n</center>\n</Td></Tr></Table>\n\n</body></html>\n";

std::string open_t(const std::string& icon, const std::string& title, const std::string& action) {
  return "<body  background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; return "
         "true\"><br><br>\n\n<table height=40 width=\"90%\" align=center class=list "
         "cellpadding=2 cellspacing=0 border=0>\n<tr class=table11><td colspan=2 "
         "align=center><img align=absmiddle border=0 src=\"" +
         icon + "\"> &nbsp; <b>" + title +
         "</b> </td></tr>\n</table><br>\n\n<form name=form1 action=\"" + action +
         "\">\n\n<table width=\"90%\" class=list align=center cellspacing=0 cellpadding=2 "
         "border=0>\n\n<tr class=table11><td align=right>\n<td align=center>\n";
}
const std::string kCloseT = "</td></tr>\n</table>\n\n</form>\n \n</body></html>\n";

const std::string kOpenP =
    "<body background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; return true\">"
    "<Table valign=center width=100% height=95% align=center cellspacing=0 cellpadding=0 "
    "border=0>\n<Tr><Td valign=center align=center>\n<center>\n<table valign=center "
    "align=center cellspacing=0 cellpadding=2 border=0>\n<tr><td colspan=12 class=table11b "
    "align=left nowrap>\n<pre>";
const std::string kCloseP =
    "</pre></td></tr></table>\n</form>\n</center>\n</Td></Tr></Table>\n\n</body></html>\n";

std::string open_g(const std::string& tag_end, const std::string& columns) {
  return "<body topmargin=\"15\" leftmargin=\"0\" background=\"graphs/bg-vell.gif\" "
         "onmouseout=\"window.status='wy'; return true\"" +
         tag_end +
         ">\n<form name=\"zegar\">\n\n<Table valign=\"center\" width=\"100%\" height=\"95%\" "
         "align=\"center\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n<Tr><Td "
         "valign=\"center\" align=\"center\">\n<center>\n<table class=\"list\" "
         "valign=\"center\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
         "border=\"0\">\n<tr><td colspan=\"" +
         columns + "\" class=\"table10\" align=\"center\" nowrap>";
}
const std::string kCloseG =
    "</td></tr></table>\n</center>\n</Td></Tr></Table>\n</form>\n</body></html>\n";

struct Page {
  const char* program;
  char head;             // 'A', 'a', 'B'
  const char* head_name;
  const char* js;        // page script; nullptr: the language's
  char block;            // 'S', 'Z', 'z', '-'
  const char* script;    // what the page runs
  bool decodes;          // hands the script QUERY_STRING2
  const char* title;     // the page code's "_TITLE" in the sample's pl labels
  std::string open, close;
};

const std::vector<Page>& pages() {
  static const std::vector<Page> kPages = {
      {"web-setup-apply-a", 'B', "setup_do", nullptr, 'Z', "./setup1/snam_do.sh", true,
       "Ustawienia", kOpenR, kCloseR},
      {"web-setup-apply-b", 'B', "setup_do", nullptr, 'Z', "./setup1/slna_do.sh", true,
       "Ustawienia", kOpenR, kCloseR},
      {"web-settings-apply", 'B', "x", nullptr, 'z', "./setupall/x.sh", false, "Ustawienia",
       kOpenR, kCloseR},
      {"web-credential-apply", 'B', "pass", nullptr, '-', "./web-credential-apply.sh", true,
       "Zmiana has\xb3" "a", open_t("./gr/key.gif", "Zmiana has\xb3" "a", "./web-credential-apply.wy"),
       kCloseT},
      {"web-profile-apply", 'B', "load", nullptr, '-', "./web-profile-apply.sh", false,
       "Profile",
       open_t("./gr/load.gif", "Profile", "./web-profile-apply.wy"), kCloseT},
      {"web-update", 'B', "rsyn", nullptr, '-', "./rsyn_do.sh", false,
       "Aktualizacja oprogramowania",
       open_t("./gr/update.gif", "Aktualizacja oprogramowania", "./web-profile-apply.wy"),
       kCloseT},
      {"web-tc-status", 'B', "tc", nullptr, '-', "./tc.sh", false, "Ustawienia", kOpenP, kCloseP},
      {"web-firewall-status", 'B', "iptables_status", nullptr, '-', "./iptables_status.sh", false,
       "Ustawienia", kOpenP, kCloseP},
      {"web-services", 'B', "services", nullptr, '-', "./services.sh", false, "Ustawienia",
       kOpenP, kCloseP},
      {"web-rrd-m", 'A', "rrd2m", "rrd2m", 'S', "./rrd2m.sh", false, "Wykresy ruchu",
       open_g("", "11"), kCloseG},
      {"web-rrd-h", 'A', "rrd2h", "rrd2h", 'S', "./rrd2h.sh", false, "Wykresy ruchu",
       open_g(" ", "10"), kCloseG},
      {"web-rrd-ajax", 'a', "rrd", "arrd", 'S', "./rrd1.sh", false, "Wykresy ruchu",
       open_g(" onunload=\"stopclock();\" onload=\"startclock();\"", "12"), kCloseG},
      {"web-rrd-2", 'A', "rrd2", "rrd2", 'S', "./rrd2.sh", false, "Wykresy ruchu",
       open_g(" onload=\"startclock();\"", "12"), kCloseG},
      {"web-rrd-x", 'B', "xrd", "xrd", 'S', "./xrd.sh", false, "Wykresy ruchu",
       open_g(" ", "12"), kCloseG},
  };
  return kPages;
}

// The sample web root, with every page's script replaced by one that prints
// its name, the decoded query and the page's title label.
struct Site {
  rig::Tree tree;
  Site() {
    tree.copy_from_source("appliance/www", "www");
    tree.copy_from_source("sample/www", "www");
    for (const Page& p : pages())
      tree.script(std::string("www/") + p.script,
                  "printf '[%s|%s|%s]\\n' \"$0\" \"${QUERY_STRING2-unset}\" \"$_TITLE\"\n");
  }
};

rig::Result get(const Site& site, const std::string& program, const std::string& query) {
  return rig::run(site.tree, {.argv = {rig::bin(program)},
                              .env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}},
                              .cwd = "www"});
}

// A form posted from the site's own page: the browser names the site in
// Origin (extra: more CGI variables, e.g. another Origin or a Referer).
const std::vector<std::pair<std::string, std::string>> kFromSite = {
    {"HTTP_HOST", "192.168.1.1:8441"}, {"HTTP_ORIGIN", "http://192.168.1.1:8441"}};

rig::Result post(const Site& site, const std::string& program, const std::string& body,
                 const std::vector<std::pair<std::string, std::string>>& extra = kFromSite) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", std::to_string(body.size())}};
  env.insert(env.end(), extra.begin(), extra.end());
  return rig::run(site.tree, {.argv = {rig::bin(program)}, .env = env, .input = body, .cwd = "www"});
}

// The pages that change the appliance.
bool changes(const Page& p) {
  for (const char* name : {"web-setup-apply-a", "web-setup-apply-b", "web-settings-apply",
                           "web-credential-apply", "web-profile-apply", "web-update"})
    if (std::string(name) == p.program) return true;
  return false;
}

// A page as its own site asks for it: a link for a page that shows, the
// form posted from the site for one that changes the appliance.
rig::Result ask(const Site& site, const Page& p, const std::string& query) {
  return changes(p) ? post(site, p.program, query) : get(site, p.program, query);
}

std::string expected(const Page& p, const std::string& lang, const std::string& script_out) {
  return kHeader + kDoctype + head(p.head, p.head_name, lang, p.js ? p.js : lang, kCharset) +
         block(p.block, lang) + p.open + script_out + p.close;
}

void PrintTo(const Page& p, std::ostream* os) { *os << p.program; }

class ScriptPage : public ::testing::TestWithParam<Page> {};

// What the test script prints: its name, QUERY_STRING2 ("unset" when the
// page decodes nothing) and the page's title label.
std::string script_out(const Page& p, const std::string& q2) {
  return std::string("[") + p.script + "|" + (p.decodes ? q2 : "unset") + "|" + p.title + "]\n";
}

TEST_P(ScriptPage, OrdinaryRequest) {
  const Page& p = GetParam();
  Site site;
  auto r = ask(site, p, "lang=pl&opt=3&a=b+c%41");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected(p, "pl", script_out(p, "lang=pl&opt=3&a=b cA")));
}

TEST_P(ScriptPage, PostRequest) {
  const Page& p = GetParam();
  Site site;
  auto r = post(site, p.program, "opt=1&lang=pl");
  EXPECT_EQ(r.status, 0) << r.err;
  // A posted form reaches the script as the query: decoded like one.
  EXPECT_EQ(r.out, expected(p, "pl", script_out(p, "opt=1&lang=pl")));
}

INSTANTIATE_TEST_SUITE_P(Pages, ScriptPage, ::testing::ValuesIn(pages()),
                         [](const auto& info) {
                           std::string name = info.param.program;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The query decoder, seen through QUERY_STRING2 of an apply page.
TEST(QueryDecoding, Cases) {
  struct Case {
    std::string query, decoded;
  };
  const std::string k1030(1030, 'q');
  const std::vector<Case> cases = {
      {"a=b+c&d=%41%42", "a=b c&d=AB"},
      {"x=1%4", "x=1"},            // an escape cut short is dropped
      {"x=1%", "x=1"},
      {"x=%4G%G1!", "x=@\x01!"},   // a non-hex digit counts as 0
      {"x=%6a%6A", "x=jj"},
      {"x=%7e%2B%25s", "x=~+%s"},
      {"", ""},
      {k1030 + "%41", std::string(1024, 'q')},  // the first 1024 characters only
      {std::string(1022, 'q') + "%41", std::string(1022, 'q')},
      {std::string(1021, 'q') + "%41", std::string(1021, 'q') + "A"},
  };
  Site site;
  site.tree.script("www/setup1/snam_do.sh", "printf '%s' \"$QUERY_STRING2\"\n");
  for (const Case& c : cases) {
    auto r = post(site, "web-setup-apply-a", c.query);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find(kOpenR);
    ASSERT_NE(at, std::string::npos) << c.query;
    std::string got = r.out.substr(at + kOpenR.size());
    ASSERT_GE(got.size(), kCloseR.size());
    EXPECT_EQ(got.substr(0, got.size() - kCloseR.size()), c.decoded) << c.query;
  }
}

// The apply pages hand their script a posted form as they hand it a query:
// the body, as it came, in QUERY_STRING, and decoded (with the same limit) in
// QUERY_STRING2 where the page decodes. The page itself reads the same.
TEST(PostedForm, ReachesTheScriptAsTheQuery) {
  struct Case {
    const char* program;
    const char* script;
    std::string body, decoded;  // decoded: "unset" where the page decodes nothing
  };
  const std::string longest = "x=" + std::string(1100, 'q');
  const Case cases[] = {
      {"web-credential-apply", "web-credential-apply.sh", "lang=pl&P1=a%26b+c&P2=%3C", "lang=pl&P1=a&b c&P2=<"},
      {"web-credential-apply", "web-credential-apply.sh", longest, longest.substr(0, 1024)},
      {"web-setup-apply-a", "setup1/snam_do.sh", "lang=pl&name=big+box", "lang=pl&name=big box"},
      {"web-setup-apply-b", "setup1/slna_do.sh", "lang=pl&del=5", "lang=pl&del=5"},
      {"web-settings-apply", "setupall/x.sh", "lang=pl&WAN=eth1", "unset"},
      {"web-profile-apply", "web-profile-apply.sh", "lang=pl&NAME=p1", "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Site site;
    site.tree.script(std::string("www/") + c.script,
                     "printf '[%s|%s]\\n' \"$QUERY_STRING\" \"${QUERY_STRING2-unset}\"\n");
    auto posted = post(site, c.program, c.body);
    EXPECT_EQ(posted.status, 0) << posted.err;
    EXPECT_NE(posted.out.find("[" + c.body + "|" + c.decoded + "]\n"), std::string::npos) << posted.out;
    // The same form sent as a query (a link) is refused.
    auto got = get(site, c.program, c.body);
    EXPECT_EQ(got.out.rfind("Status: 403 Forbidden\n", 0), 0u) << got.out;
  }
  // A body too long for a program's environment is not handed on: the
  // script still runs and sees the server's (empty) query.
  Site site;
  site.tree.script("www/web-credential-apply.sh",
                   "printf '[%s|%s]\\n' \"$QUERY_STRING\" \"${QUERY_STRING2-unset}\"\n");
  auto r = rig::run(site.tree, {.argv = {rig::bin("web-credential-apply")},
                                .env = {{"REQUEST_METHOD", "POST"},
                                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                        {"CONTENT_LENGTH", "200000"},
                                        {"QUERY_STRING", ""},
                                        kFromSite[0], kFromSite[1]},
                                .input = "lang=pl&x=" + std::string(200000 - 10, 'q'),
                                .cwd = "www"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<b>Zmiana has\xb3" "a</b>"), std::string::npos);
  EXPECT_NE(r.out.find("\n[|]\n"), std::string::npos) << r.out.substr(0, 2000);
}

// The script's output reaches the page byte for byte: percent signs and
// conversions, backslashes, and output far beyond one 51200-byte piece.
TEST(ScriptOutput, PassesThroughUnchanged) {
  Site site;
  std::string odd = "100% done %s %d %n \\n \\\\ \x01 \xe9\n";
  site.tree.write("www/odd.txt", odd);
  site.tree.script("www/tc.sh", "cat odd.txt\n");
  auto r = get(site, "web-tc-status", "lang=pl");
  EXPECT_EQ(r.out, expected(pages()[6], "pl", odd));

  site.tree.script("www/rrd2.sh", "i=0; while [ $i -lt 4000 ]; do echo \"line $i of the long "
                                  "report, padded to about fifty\"; i=$((i+1)); done\n");
  std::string long_out;
  for (int i = 0; i < 4000; ++i)
    long_out += "line " + std::to_string(i) + " of the long report, padded to about fifty\n";
  ASSERT_GT(long_out.size(), 3u * 51200);
  auto g = get(site, "web-rrd-2", "lang=pl");
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, expected(pages()[12], "pl", long_out));
}

// A missing script: the page is still whole, opening and closing around
// nothing, and the shell's complaint goes to standard error (the server log).
TEST(ScriptOutput, MissingScriptLeavesOpeningAndClosing) {
  Site site;
  std::remove(site.tree.path("www/services.sh").c_str());
  auto r = get(site, "web-services", "lang=pl");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected(pages()[8], "pl", ""));
  EXPECT_NE(r.err.find("services.sh"), std::string::npos) << r.err;
}

// The scripts inherit the request, the settings and the page code's labels.
TEST(ScriptOutput, SampleScriptSeesRequestSettingsAndLabels) {
  rig::Tree tree;
  tree.copy_from_source("appliance/www", "www");
  tree.copy_from_source("sample/www", "www");
  // The shipped script does its work; this one shows what it would see.
  tree.script("www/web-credential-apply.sh",
              "printf 'script %s \\n' \"$0\"\nenv | sed -e 's/&/\\&amp;/g' -e 's/</\\&lt;/g'\n");
  const std::string body = "lang=en&pass1=a%3Cb";
  auto r = rig::run(tree, {.argv = {rig::bin("web-credential-apply")},
                           .env = {{"REQUEST_METHOD", "POST"},
                                   {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                   {"CONTENT_LENGTH", std::to_string(body.size())},
                                   kFromSite[0], kFromSite[1]},
                           .input = body,
                           .cwd = "www"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"script ./web-credential-apply.sh \n", "QUERY_STRING2=lang=en&amp;pass1=a&lt;b\n",
                           "REQUEST_METHOD=POST\n", "_TITLE=Password change\n",
                           "_PRODUCT=traffic manager\n", "charset=ISO-8859-2\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(r.out.find("_SETTINGS_LAN"), std::string::npos) << "another page code's label";
}

// Asked without a language, the page takes the default of ".lang", whose
// load leaves the labels unloaded: the title shows its key.
TEST(ScriptOutput, TitleShowsItsKeyWithoutLabels) {
  Site site;
  auto r = post(site, "web-profile-apply", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kHeader + kDoctype + head('B', "load", "en", "en", kCharset) +
                       open_t("./gr/load.gif", "_TITLE", "./web-profile-apply.wy") +
                       "[./web-profile-apply.sh|unset|]\n" + kCloseT);
}

// A page that changes the appliance takes only a POST whose Origin (or, with
// no Origin, Referer) names the site the request went to: scheme, host and
// port. Anything else is answered 403 before the script runs.
TEST(ForgedRequest, RefusedWithNothingRun) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env host = {{"HTTP_HOST", "192.168.1.1:8441"}};
  auto with = [&](Env extra) {
    Env e = host;
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  };
  struct Case {
    const char* what;
    Env env;
    bool accepted;
  };
  const Case cases[] = {
      {"no Origin, no Referer", host, false},
      {"another site", with({{"HTTP_ORIGIN", "http://evil.example"}}), false},
      {"another port of the router", with({{"HTTP_ORIGIN", "http://192.168.1.1"}}), false},
      {"another port, written", with({{"HTTP_ORIGIN", "http://192.168.1.1:80"}}), false},
      {"another scheme", with({{"HTTP_ORIGIN", "https://192.168.1.1:8441"}}), false},
      {"a sandboxed frame (null)", with({{"HTTP_ORIGIN", "null"}}), false},
      {"a longer host", with({{"HTTP_ORIGIN", "http://192.168.1.1:84410"}}), false},
      {"the site's name inside another's", with({{"HTTP_ORIGIN", "http://192.168.1.1:8441.evil.example"}}), false},
      {"user info", with({{"HTTP_ORIGIN", "http://192.168.1.1:8441@evil.example"}}), false},
      {"Referer of another site", with({{"HTTP_REFERER", "http://evil.example/?http://192.168.1.1:8441/"}}), false},
      {"Origin wins over Referer", with({{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_REFERER", "http://192.168.1.1:8441/web-settings.wy"}}), false},
      {"no Host", {{"HTTP_ORIGIN", "http://192.168.1.1:8441"}}, false},
      {"the site", with({{"HTTP_ORIGIN", "http://192.168.1.1:8441"}}), true},
      {"the site, upper case", with({{"HTTP_ORIGIN", "HTTP://192.168.1.1:8441"}}), true},
      {"Referer of the site", with({{"HTTP_REFERER", "http://192.168.1.1:8441/web-settings.wy?page=LAN"}}), true},
      {"default port", {{"HTTP_HOST", "router"}, {"HTTP_ORIGIN", "http://Router:80"}}, true},
      {"TLS", {{"HTTP_HOST", "router"}, {"HTTPS", "on"}, {"HTTP_ORIGIN", "https://router"}}, true},
      {"plain origin on TLS", {{"HTTP_HOST", "router"}, {"HTTPS", "on"}, {"HTTP_ORIGIN", "http://router"}}, false},
      {"IPv6", {{"HTTP_HOST", "[fd00::1]:8441"}, {"HTTP_ORIGIN", "http://[FD00::1]:8441"}}, true},
  };
  Site site;
  for (const Page& p : pages()) {
    if (!changes(p)) continue;
    site.tree.script(std::string("www/") + p.script, "echo ran >>/ips/ran\necho SCRIPT-RAN\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(site.tree.path("ips/ran").c_str());
    auto r = post(site, "web-setup-apply-a", "lang=pl&name=x", c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.accepted) {
      EXPECT_EQ(r.out.rfind(kHeader, 0), 0u) << r.out;
      EXPECT_EQ(site.tree.read("ips/ran"), "ran\n");
    } else {
      EXPECT_EQ(r.out.rfind("Status: 403 Forbidden\nContent-type: text/html\n\n", 0), 0u) << r.out;
      EXPECT_EQ(r.out.find("SCRIPT-RAN"), std::string::npos) << r.out;
      EXPECT_FALSE(site.tree.exists("ips/ran"));
    }
  }
  // Every page that changes the appliance: a link (GET) and a form of
  // another site are refused; the pages that only show take GET as ever.
  for (const Page& p : pages()) {
    SCOPED_TRACE(p.program);
    std::remove(site.tree.path("ips/ran").c_str());
    auto link = get(site, p.program, "lang=pl&act=load&NAME=p1");
    auto foreign = post(site, p.program, "lang=pl&act=load&NAME=p1",
                        with({{"HTTP_ORIGIN", "http://evil.example"}}));
    if (changes(p)) {
      EXPECT_EQ(link.out.rfind("Status: 403 Forbidden\n", 0), 0u) << link.out;
      EXPECT_EQ(foreign.out.rfind("Status: 403 Forbidden\n", 0), 0u) << foreign.out;
      EXPECT_FALSE(site.tree.exists("ips/ran"));
    } else {
      EXPECT_EQ(link.out.rfind(kHeader, 0), 0u) << link.out;
    }
  }
}

// A request that cannot be read ends the page program without any output.
TEST(ScriptPageRequest, UnreadablePostGivesNoOutput) {
  Site site;
  auto r = rig::run(site.tree, {.argv = {rig::bin("web-tc-status")},
                                .env = {{"REQUEST_METHOD", "POST"},
                                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                        {"CONTENT_LENGTH", "100"}},
                                .input = "lang=pl",
                                .cwd = "www"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
}

}  // namespace
