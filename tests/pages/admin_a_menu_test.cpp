// web-menu end to end: the list options' checked states against the menu
// defaults, the hidden date, time and operator fields, profile, flags,
// version, and the request values written back into the page.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "admin_a_site.h"

using namespace admina;

namespace {

using Strings = std::vector<std::string>;

// The checked inputs, in page order: "name" for a check box, "name=value"
// for a radio button.
std::string checked(const std::string& out) {
  std::string found;
  std::regex rx("<input type=\"(checkbox|radio)\" name=\"([a-z_]+)\"( value=\"(\\d+)\")?[^>]*?( checked)?>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), rx); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!m[5].matched) continue;
    if (!found.empty()) found += " ";
    found += m[2].str();
    if (m[4].matched) found += "=" + m[4].str();
  }
  return found;
}

std::string hidden(const std::string& out, const std::string& name) {
  return first(out, "<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\">");
}

}  // namespace

TEST(MenuPage, ListOptionsFollowRequestAndDefaults) {
  struct Case {
    const char* query;
    const char* config;
    const char* checked;
  };
  const Case cases[] = {
      // No fields: every option follows the configured defaults.
      {"", "x MENU_FLAT=1\nx MENU_60=1\n", "flatbox rbox=60 flatbox_ rbox_=60"},
      {"", "", "rbox=10 rbox_=10"},
      // 1 turns an option off against its default; the other list keeps it.
      {"lflat=1", "x MENU_FLAT=1\n", "rbox=10 flatbox_ rbox_=10"},
      // A period that is neither 0, 1, 10 nor 60 checks no radio button.
      {"lrefr=5", "", "rbox_=10"},
      {"lactive=2&lpause=2&rrefr=1&rflat=2", "", "allbox refbox rbox=10 flatbox_ rbox_=1"},
      // Numbers read as atoi reads them; anything else is the default.
      {"lflat=2x&lactive=abc", "x MENU_ACTIVE=1\n", "flatbox allbox rbox=10 allbox_ rbox_=10"},
      // A default is on when its value begins with 1.
      {"lactive=1&ractive=3", "x MENU_ACTIVE=10\nx MENU_FLAT=yes\nx MENU_60=01\n",
       "rbox=10 allbox_ rbox_=10"},
      {"rpause=1&lrefr=60&rrefr=10&lpause=3", "x MENU_60=1\n", "rbox=60 rbox_=10"},
      // Five characters at most: 100000 reads as 10000.
      {"lrefr=100000&rpause=200000", "", "rbox_=10"},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.config);
    s.config(c.config);
    rig::Result r = s.get("web-menu", std::string("lang=en&") + c.query);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(checked(r.out), c.checked);
  }
}

// Left inputs reload the left list, right inputs (names with "_") the right.
TEST(MenuPage, OptionInputsCallTheirListsReload) {
  Site s;
  rig::Result r = s.get("web-menu", "lang=en");
  EXPECT_TRUE(has(r.out, "<td nowrap>Flat<br><input type=\"checkbox\" name=\"flatbox\" onclick=\"reload1();\" title=\"_007\"></td>"));
  EXPECT_TRUE(has(r.out, "name=\"refbox\" title=\"_011\">"));
  EXPECT_TRUE(has(r.out, "name=\"rbox_\" value=\"60\" onclick=\"if (checked) reload2();\" title=\"_017\">"));
  EXPECT_EQ(all(r.out, "<input type=\"(?:checkbox|radio)\" name=\"([a-z_]+)\""),
            (Strings{"flatbox", "allbox", "refbox", "rbox", "rbox", "rbox", "flatbox_", "allbox_",
                     "refbox_", "rbox_", "rbox_", "rbox_"}));
  EXPECT_TRUE(has(r.out, "<!-- web-menu.sh -->\n<input type=\"hidden\" name=\"__DATE\""));
  EXPECT_TRUE(has(r.out, "<!-- web-menu.sh eof -->"));
}

// Date and time of the server; the date command's format is the label
// _DATE ("%Y|%m" in the fixture).
TEST(MenuPage, HiddenDateTimeAndOperator) {
  Site s;
  std::time_t before = std::time(nullptr);
  rig::Result r = s.get("web-menu", "lang=en");
  std::time_t after = std::time(nullptr);

  auto fmt = [](std::time_t t, const char* f) {
    char text[32];
    std::strftime(text, sizeof text, f, std::localtime(&t));
    return std::string(text);
  };
  std::string ymd = hidden(r.out, "YEAR") + "." + hidden(r.out, "MONTH") + "." + hidden(r.out, "DAY");
  EXPECT_TRUE(ymd == fmt(before, "%Y.%m.%d") || ymd == fmt(after, "%Y.%m.%d")) << ymd;
  EXPECT_EQ(hidden(r.out, "__DATE"), hidden(r.out, "YEAR") + "|" + hidden(r.out, "MONTH"));
  std::string hms = hidden(r.out, "HOUR") + ":" + hidden(r.out, "MINUTE") + ":" + hidden(r.out, "SECOND");
  ASSERT_TRUE(std::regex_match(hms, std::regex("\\d\\d:\\d\\d:\\d\\d"))) << hms;
  const std::string hour = hidden(r.out, "HOUR");
  EXPECT_TRUE(hour == fmt(before, "%H") || hour == fmt(after, "%H")) << hour;
  EXPECT_EQ(hidden(r.out, "OPERATOR"), "REMOTE_USER");
  EXPECT_EQ(hidden(r.out, "RIGHTS"), "1");

  r = s.get("web-menu", "lang=en", {{"REMOTE_USER", "ann \"a\" <x>"}});
  EXPECT_EQ(hidden(r.out, "OPERATOR"), "ann &quot;a&quot; &lt;x&gt;");
}

// The _DATE label stands inside double quotes in a shell command: what it
// holds is passed to date as text, never run.
TEST(MenuPage, DateLabelReachesDateAsText) {
  Site s;
  s.t.write("www/en/env", "QT _DATE=a\"b $HOME \\c `touch never` <&\n");
  rig::Result r = s.get("web-menu", "lang=en");
  EXPECT_EQ(hidden(r.out, "__DATE"), "a&quot;b $HOME \\c `touch never` &lt;&amp;");
  EXPECT_FALSE(s.t.exists("www/never"));

  // Without the label, date prints the key.
  r = s.get("web-menu", "lang=pl");
  EXPECT_EQ(hidden(r.out, "__DATE"), "_DATE");
}

TEST(MenuPage, ProfileFlagsAndVersion) {
  Site s;
  s.t.write("ips/sch/cur", "Office <A>\n");
  rig::Result r = s.get("web-menu", "lang=en");
  EXPECT_TRUE(has(r.out, "<input type=\"text\" name=\"profile\" size=\"12\" value=\"Office &lt;A&gt;\" readonly>"));
  EXPECT_EQ(s.t.read("ips/sch/cur"), "Office <A>\n");
  EXPECT_TRUE(has(r.out,
                  "&nbsp;<a href=\"javascript:langie('en')\"><img border=0 src=\"flags/en.gif\"></a>&nbsp;"
                  "&nbsp;<a href=\"javascript:langie('pl')\"><img border=0 src=\"flags/pl.gif\"></a>&nbsp;</td>"));
  // The version text is written as it is.
  EXPECT_TRUE(has(r.out, ">7.1 <b></td>"));
  EXPECT_TRUE(has(r.out, "name=\"buzia\" size=\"12\" value=\" \" readonly>"));
  EXPECT_TRUE(has(r.out, "name=\"buzia0\" size=\"12\" value=\" \" readonly>"));

  std::remove(s.t.path("ips/sch/cur").c_str());
  std::remove(s.t.path("www/.version").c_str());
  s.t.write("www/.lang", "x lang=pl\n");
  r = s.get("web-menu", "lang=en");
  EXPECT_TRUE(has(r.out, "name=\"profile\" size=\"12\" value=\"\" readonly>"));
  EXPECT_FALSE(has(r.out, "flags/"));
  EXPECT_TRUE(has(r.out, "nowrap></td></tr>"));
  EXPECT_TRUE(r.out.starts_with("Content-type: text/html\n\ncan't fopen .//.version errno 2<br>\n"))
      << r.out.substr(0, 200);
}

// The menu loads its labels even after the forced load of ".lang".
TEST(MenuPage, LabelsLoadWithoutALanguageField) {
  Site s;
  rig::Result r = s.get("web-menu", "");
  EXPECT_TRUE(has(r.out, "<td nowrap>Plaski<br>"));
  EXPECT_TRUE(has(r.out, "flags/en.gif"));
}

TEST(MenuPage, ToolbarAndHelpTitle) {
  Site s;
  rig::Result r = s.get("web-menu", "lang=en", {{"HTTP_USER_AGENT", "Mozilla/5.0 <\"x\">"}});
  EXPECT_EQ(all(r.out, "<img name=\"(img[a-z]+)\""),
            (Strings{"imgsetup", "imgretup", "imgdetup", "imgiptables", "imgtc", "imgservices",
                     "imgpass", "imgload", "imgsave", "imgsche", "imgupdate", "imgrel", "imghelp"}));
  EXPECT_TRUE(has(r.out, "<a href=\"javascript:setupall()\" onmouseover=\"changeIt('imgsetup', "
                         "'gr/tool2_.gif');\" onmouseout=\"changeIt('imgsetup', 'gr/tool2.gif');\">"
                         "<img name=\"imgsetup\" src=\"gr/tool2.gif\" border=\"0\" title=\"_001\"></a>"));
  EXPECT_TRUE(has(r.out, "src=\"gr/maxhelp.gif\" border=\"0\" title=\"Help Mozilla/5.0 &lt;&quot;x&quot;&gt;\">"));
  EXPECT_TRUE(has(r.out, "<a href=\"javascript:lrplus('60','40')\" title=\"66%,33%\"><b>2:1</b></a> | "));

  r = s.get("web-menu", "lang=en");
  EXPECT_TRUE(has(r.out, "title=\"Help \">"));
}

// The group goes back into the load action as a script string.
TEST(MenuPage, GroupReachesTheLoadAction) {
  Site s;
  rig::Result r = s.get("web-menu", "lang=en&group=lan1");
  EXPECT_TRUE(has(r.out, "<body background=\"graphs/bg-vell.gif\" onmouseout=\"parent.window.status='wy'; "
                         "return true;\" onload=\"initgroup('lan1');initclock();startclock();\">\n"
                         "<form name=\"zegar\" onSubmit=\"0\">"));
  r = s.get("web-menu", "lang=en&group=x%27y%22%3C%5C%26");
  EXPECT_TRUE(has(r.out, "onload=\"initgroup('x\\x27y\\x22\\x3c\\x5c\\x26');")) << r.out;
  EXPECT_TRUE(r.out.ends_with("</form>\n</body></html>\n"));
}
