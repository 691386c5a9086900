// web-settings end to end: which setup scripts run for each section, with
// which arguments, how their output is laid out, and the page-level parts.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "admin_a_site.h"

using namespace admina;

namespace {

using Strings = std::vector<std::string>;

struct SectionCase {
  const char* page;  // the request's page field; nullptr: no field
  Strings calls;     // after setup0.sh
  Strings anchors;   // after the top anchor AUTO
  Strings headings;  // "<name> <label>|<scroll distance>"
};

const SectionCase kSections[] = {
    {"AUTO", {"set.sh"}, {}, {"AUTO _SETTINGS_AUTO|2000"}},
    {"STAT", {"qos9.wy|en"}, {"STAT"}, {}},
    {"MISC",
     {"setup1.sh|TCP_TOUT_EST|_SET_TOUT_EST|1|1", "setup1.sh|CONNTRACK_MAX|_SET_CONNTR_MAX|1|1",
      "setup1.sh|IPS_DAYS|_SET_IPS_DAYS", "setup3.sh|RSY_DAILY|Sync|hourly|daily|off"},
     {"MISC"},
     {"MISC _SETTINGS_MISC|3000"}},
    {"BRO",
     {"setup3.sh|QOS_BRIDGE||router|bridge|||3", "setup2.sh|IPS_LAN2|_SET_IPS_LAN2|1",
      "setup2.sh|IPS_DHCP2|_SET_IPS_DHCP2|1"},
     {"BRO"},
     {"BRO _SETTINGS_BRO|3000"}},
    {"LAN",
     {"setupall.sh", "setup1.sh|SUBNET|Sub'net|3", "setup1.sh|SMASK|_SET_SMASK|1",
      "setup1.sh|OURDEV|_SET_LOC_INT|3", "setup1.sh|ADR|_SET_LOC_ADD|3",
      "setup2.sh|KEEP_DEFAULTROUTE|_SET_KEEP_DROUTE|1|0", "setup1.sh|LANDEV|_SET_LANDEV|3"},
     {"LAN", "ALL", "OURDEV", "ADR", "SMASK", "SUBNET", "LAN2", "KEEP_DEFAULTROUTE", "LANDEV"},
     {"LAN Local network|2000"}},
    {"WAN",
     {"setup1.sh|ANYDEV|_SET_ANY_DEV|3", "setup2.sh|PPP|_SET_PPP_TYP|3",
      "setup1.sh|ANYIP|_SET_ANY_IP|3"},
     {"WAN", "ANYDEV", "ANYIP", "GATEWAY", "PPP"},
     {"WAN _SETTINGS_WAN|2000"}},
    {"LIM",
     {"setup2.sh|TOTAL_LIMITS|Limits|1|0", "setup1.sh|CONNLIMIT_IN|_SET_CONN_IN|1",
      "setup1.sh|CONNLIMIT_OUT|_SET_CONN_OUT|1", "setup1.sh|LIMIT_IN|_SET_LIMIT_IN|1",
      "setup1.sh|LIMIT_OUT|_SET_LIMIT_OUT|1", "setup1.sh|LIMIU_IN|_SET_LIMIU_IN|1",
      "setup1.sh|LIMIU_OUT|_SET_LIMIU_OUT|1"},
     {"LIM"},
     {"LIM _SETTINGS_LIM|3000"}},
    {"SQUID",
     {"setup2.sh|SQUID|_SET_SQUID|3", "setup1.sh|SQUID_PORT|_SET_SQUID_PORT|3",
      "setup1.sh|SQUID_HIT_TOS|_SET_SQUID_HIT_TOS|3"},
     {"SQUID"},
     {"SQUID _SETTINGS_SQUID|2000"}},
    {"IPS",
     {"setup2.sh|IPS_INIT|_SET_IPS|1", "setup2.sh|QOS_INIT|_SET_QOS|2",
      "setup2.sh|QOS_RRD_INIT|_SET_RRD|2", "setup2.sh|QOS_LOG|_SET_LOG_PAC|1",
      "setup1.sh|ADMIN_IP1|_SET_ADMIN_IP1|1", "setup1.sh|BLACK_IP|_SET_BLACK_IP|1",
      "setup2.sh|IMQ|_SET_IMQ|3", "setup2.sh|QOS3|_SET_QOS3|2",
      "setup3.sh|STR_ALG|Matching|Knutt-Pratt-Morris|Boyer-Moore|||1"},
     {"QOS", "IPS"},
     {"IPS _SETTINGS_IPS|2000"}},
    {"QOS",
     {"setup2.sh|QOS_HTB|_SET_QOS_HTB|2", "setup2.sh|QOS_HFSC|_SET_QOS_HFSC|2",
      "setup1.sh|QOS_BAND_IN|_SET_IN_BAND|2", "setup1.sh|QOS_BAND_OUT|_SET_OUT_BAND|2",
      "setup1.sh|QOS_MAX_IN|_SET_IN_MAX|2", "setup1.sh|QOS_MAX_OUT|_SET_OUT_MAX|2",
      "setup1.sh|BAND100|_SET_BAND100"},
     {"QOS", "QOS_LOG", "QOS_HTB", "QOS_HFSC"},
     {"QOS _SETTINGS_QOS|2000"}},
    {"DEF",
     {"setup1.sh|LAN_SYN_FLO|_SET_LAN_SYN|1", "setup1.sh|WAN_SYN_FLO|_SET_WAN_SYN|1",
      "setup1.sh|LAN_PIN_DEA|_SET_LAN_PIN|1", "setup1.sh|WAN_PIN_DEA|_SET_WAN_PIN|1",
      "setup1.sh|LAN_LIM_UDP|_SET_LAN_UDP|1", "setup1.sh|WAN_LIM_UDP|_SET_WAN_UDP|1"},
     {"DEF"},
     {"DEF _SETTINGS_DEF|3000"}},
};

const Strings kMenuNamesCalls = {
    "setup2.sh|MENU_ACTIVE|_SET_MENU_ACTIVE", "setup2.sh|MENU_60|_SET_MENU_60",
    "setup2.sh|MENU_FLAT|_SET_MENU_COMPACT",  "setup2.sh|LOG_SCA|_SET_LOG_SCALE",
    "setup2.sh|QNAMES|_SET_QNAMES",           "setup2.sh|FQNAMES|_SET_FQNAMES",
    "setup1.sh|SMA_RES|_SET_SMA_RES"};

Strings headings(const std::string& out) {
  Strings h = all(out, "class=\"xed\" align=\"center\">([^<]*)</td>");
  Strings up = all(out, "scrollBy\\(0,-(\\d+)\\)");
  for (size_t i = 0; i < h.size() && i < up.size(); ++i) h[i] += "|" + up[i];
  return h;
}

Strings prefixed(const std::string& first, const Strings& rest) {
  Strings v{first};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

void expect_section(const Site& s, const std::string& query, const Strings& calls_after_setup0,
                    const Strings& anchors, const Strings& heads) {
  SCOPED_TRACE(query);
  rig::Result r = s.get("web-settings", query);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(calls(r.out), prefixed("setup0.sh", calls_after_setup0));
  EXPECT_EQ(all(r.out, "<a name=\"([^\"]*)\">"), prefixed("AUTO", anchors));
  EXPECT_EQ(headings(r.out), heads);
  EXPECT_TRUE(r.out.ends_with("</body></html>\n"));
}

}  // namespace

TEST(SettingsPage, EachSectionRunsItsScriptsInOrder) {
  Site s;
  for (const SectionCase& c : kSections)
    expect_section(s, std::string("lang=en&page=") + c.page, c.calls, c.anchors, c.headings);
}

TEST(SettingsPage, MenuAndNamesShowTogether) {
  Site s;
  for (const char* page : {"MENU", "NAMES"})
    expect_section(s, std::string("lang=en&page=") + page, kMenuNamesCalls, {"MENU", "NAMES"},
                   {"MENU _SETTINGS_MENU|3000", "NAMES _SETTINGS_NAMES|3000"});
}

TEST(SettingsPage, NoPageShowsBothLanBlocks) {
  Site s;
  const SectionCase& lan = kSections[4];
  ASSERT_STREQ(lan.page, "LAN");
  expect_section(s, "lang=en", lan.calls, lan.anchors, lan.headings);
  expect_section(s, "lang=en&page=", lan.calls, lan.anchors, lan.headings);
}

// Anything that names no section, a name in other case, and a name with
// more than 7 characters (cut before the comparison) show only the top.
TEST(SettingsPage, UnknownPageShowsOnlyTheTop) {
  Site s;
  for (const char* page : {"lan", "XYZ", "SQUIDXYZ", "LAN%20"}) {
    expect_section(s, std::string("lang=en&page=") + page, {}, {}, {});
  }
  rig::Result r = s.get("web-settings", "lang=en&page=ABCDEFGHIJ");
  EXPECT_TRUE(has(r.out, "<a href=\"javascript:help('setupall','ABCDEFG')\">")) << r.out;
  EXPECT_TRUE(has(r.out, "<b>Settings</b>"));
}

// Each setting's table: alone on its row (spanning it) or beside another,
// its class and its width.
TEST(SettingsPage, SettingTablesAreLaidOutByRow) {
  Site s;
  struct Layout {
    const char* page;
    Strings tables;  // per script run after setup0: "alone|pair class [width]"
  };
  const Layout cases[] = {
      {"MISC", {"pair list", "pair list", "alone list", "alone list 300"}},
      {"BRO", {"alone list 300", "alone list 300", "alone list 300"}},
      {"WAN", {"pair list", "pair list", "alone list"}},
      {"IPS", {"pair list", "pair list", "pair list", "pair list", "pair list", "pair list",
               "pair list", "pair list", "alone list 300"}},
      {"SQUID", {"alone list", "alone list", "alone list"}},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.page);
    rig::Result r = s.get("web-settings", std::string("lang=en&page=") + c.page);
    // The cell and table tags standing right before each script's row.
    Strings found;
    std::regex rx("<td([^>]*)>\n<table class=\"([^\"]*)\"( width=\"(\\d+)\")?[^>]*>\n<tr><td>CALL setup[123]");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), rx); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      std::string d = has(m[1].str(), "colspan=\"2\"") ? "alone " : "pair ";
      d += m[2].str();
      if (m[4].matched) d += " " + m[4].str();
      found.push_back(d);
    }
    EXPECT_EQ(found, c.tables);
  }
}

// The six limit tables follow TOTAL_LIMITS read as a number; the table of
// TOTAL_LIMITS itself is always "list".
TEST(SettingsPage, LimitTablesFollowTotalLimits) {
  struct Case {
    const char* config;
    const char* cls;
  };
  const Case cases[] = {
      {"", "listw"}, {"x TOTAL_LIMITS=0\n", "listw"}, {"x TOTAL_LIMITS=abc\n", "listw"},
      {"x TOTAL_LIMITS=8\n", "list"}, {"x TOTAL_LIMITS=3kb\n", "list"},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    s.config(c.config);
    rig::Result r = s.get("web-settings", "lang=en&page=LIM");
    Strings classes = all(r.out, "<table class=\"([^\"]*)\"[^>]*>\n<tr><td>CALL setup[12]");
    ASSERT_EQ(classes.size(), 7u) << r.out;
    EXPECT_EQ(classes[0], "list");
    for (size_t i = 1; i < classes.size(); ++i) EXPECT_EQ(classes[i], c.cls) << i;
  }
}

// Without "lang" the forced load of ".lang" blocks the labels: every label
// shows its key, in the page and in the command lines alike.
TEST(SettingsPage, LabelsLoadOnlyWhenTheRequestNamesTheLanguage) {
  Site s;
  rig::Result r = s.get("web-settings", "page=LAN");
  EXPECT_EQ(calls(r.out)[2], "setup1.sh|SUBNET|_SET_SUBNET|3");
  EXPECT_TRUE(has(r.out, "LAN _SETTINGS_LAN</td>"));
  EXPECT_TRUE(has(r.out, "src=\"pl/help.js\""));

  r = s.get("web-settings", "lang=pl&page=LAN");
  EXPECT_EQ(calls(r.out)[2], "setup1.sh|SUBNET|_SET_SUBNET|3");
  EXPECT_TRUE(has(r.out, "LAN Siec lokalna</td>"));
}

// Labels go between single quotes: whatever they hold reaches the script as
// one argument, and nothing of them reaches the shell.
TEST(SettingsPage, LabelsReachTheScriptsWhole) {
  Site s;
  s.t.write("www/en/env",
            "SE _SET_SUBNET=it's $(touch never) `x` \"q\" \\ ;\nSE _RSY_OFF='\n");
  rig::Result r = s.get("web-settings", "lang=en&page=LAN");
  EXPECT_EQ(calls(r.out)[2], "setup1.sh|SUBNET|it's $(touch never) `x` \"q\" \\ ;|3");
  EXPECT_FALSE(s.t.exists("www/never"));
  r = s.get("web-settings", "lang=en&page=MISC");
  EXPECT_EQ(calls(r.out)[4], "setup3.sh|RSY_DAILY|_SET_RSY_DAILY|_RSY_HOURLY|_RSY_DAILY|'");
}

TEST(SettingsPage, StatisticsFollowTheRequestLanguage) {
  Site s;
  rig::Result r = s.get("web-settings", "lang=pl&page=STAT");
  EXPECT_EQ(calls(r.out), (Strings{"setup0.sh", "qos9.wy|pl"}));
  // Straight into the page, not inside a table of its own.
  EXPECT_TRUE(has(r.out, "<a name=\"STAT\"></a>\n<tr><td>CALL qos9.wy")) << r.out;
}

// STAT is offered last, after SQUID and a separator, only while the
// statistics program exists.
TEST(SettingsPage, SectionBarOffersStatisticsWhenInstalled) {
  Site s;
  const std::string squid = "<a href=\"javascript:page2('SQUID')\"> SQUID </a>";
  rig::Result r = s.get("web-settings", "lang=en");
  EXPECT_TRUE(has(r.out, "<a href=\"javascript:page2('DEF')\"> DEF </a>&nbsp; l &nbsp;" + squid +
                             "</td>"));
  EXPECT_FALSE(has(r.out, "page2('STAT')"));
  Strings bar = all(r.out, "javascript:page2\\('([A-Z]+)'\\)");
  EXPECT_EQ(bar, (Strings{"BRO", "AUTO", "LAN", "WAN", "IPS", "QOS", "MENU", "NAMES", "MISC", "LIM",
                          "DEF", "SQUID"}));

  s.t.write("ips/qos/wy/qos9.wy", "");
  r = s.get("web-settings", "lang=en");
  EXPECT_TRUE(has(r.out, squid + "&nbsp; l &nbsp;<a href=\"javascript:page2('STAT')\"> STAT </a></td>"));
}

// The name left by the last change shows once: reading the file removes it.
TEST(SettingsPage, LastNameIsShownOnce) {
  Site s;
  s.t.write("ips/tmp/NAM", "Bob \"the\" <b>&");
  rig::Result r = s.get("web-settings", "lang=en");
  EXPECT_TRUE(has(r.out, "<input type=\"hidden\" name=\"lastname\" value=\"Bob &quot;the&quot; &lt;b&gt;&amp;\">"));
  EXPECT_TRUE(has(r.out, "<input type=\"hidden\" name=\"ile\" value=\"0\">"));
  EXPECT_FALSE(s.t.exists("ips/tmp/NAM"));
  r = s.get("web-settings", "lang=en");
  EXPECT_TRUE(has(r.out, "name=\"lastname\" value=\"\">"));
}

// The name file read whole by the setup pages: a FIFO there (or anything
// else that is not a regular file) reads as empty at once.
TEST(SettingsPage, NameFileThatIsAFifoDoesNotHoldThePage) {
  for (const char* page : {"web-settings", "web-router", "web-filters"}) {
    Site s;
    std::filesystem::create_directories(s.t.path("ips/tmp"));
    ASSERT_EQ(mkfifo(s.t.path("ips/tmp/NAM").c_str(), 0644), 0);
    rig::Run run;
    run.argv = {"/usr/bin/timeout", "20", rig::bin(page)};
    run.cwd = "www";
    run.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "lang=en"}};
    rig::Result r = rig::run(s.t, run);
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_TRUE(r.out.ends_with("</html>\n")) << page << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
  }
}

// A page value that would end the help link's script string is escaped.
TEST(SettingsPage, PageFieldIsEscapedInTheHelpLink) {
  Site s;
  rig::Result r = s.get("web-settings", "lang=en&page=a%27)%22%3C");
  EXPECT_TRUE(has(r.out, "javascript:help('setupall','a\\x27)\\x22\\x3c')")) << r.out;
  EXPECT_EQ(calls(r.out), (Strings{"setup0.sh"}));
}

// Scripts that are missing or fail leave the page whole.
TEST(SettingsPage, MissingScriptsLeaveThePageWhole) {
  Site s;
  s.t.script("www/setupall/setup1.sh", "exit 3\n");
  std::remove(s.t.path("www/setupall/setup0.sh").c_str());
  rig::Result r = s.get("web-settings", "lang=en&page=WAN");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(r.out), (Strings{"setup2.sh|PPP|_SET_PPP_TYP|3"}));
  EXPECT_TRUE(r.out.ends_with("</form>\n</center>\n</td></tr>\n</table>\n</body></html>\n"));
}

// A command line longer than its buffer is cut there: with four labels of
// 2000 characters the choice setting's command breaks off inside a quote, so
// the shell runs nothing for it, and the page goes on with the next setting.
TEST(SettingsPage, OverlongCommandIsCut) {
  Site s;
  const std::string x(2000, 'x');
  s.t.write("www/en/env", "SE _SET_RSY_DAILY=" + x + "\nSE _RSY_HOURLY=" + x + "\nSE _RSY_DAILY=" + x +
                              "\nSE _RSY_OFF=" + x + "\nSE _SET_IPS_DAYS=" + x + "\n");
  rig::Result r = s.get("web-settings", "lang=en&page=MISC");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(r.out), (Strings{"setup0.sh", "setup1.sh|TCP_TOUT_EST|_SET_TOUT_EST|1|1",
                                   "setup1.sh|CONNTRACK_MAX|_SET_CONNTR_MAX|1|1",
                                   "setup1.sh|IPS_DAYS|" + x}));
  EXPECT_TRUE(r.out.ends_with("</body></html>\n"));
}
