// web-hostlist under both names and web-frames end to end: direction from
// the invocation name, the host selector, the frameset's view numbers, widths
// and frame sources.
#include <string>
#include <vector>

#include "admin_a_site.h"

using namespace admina;

namespace {

using Strings = std::vector<std::string>;

// Runs web-hostlist through Site::get with `name` as the invocation name. The default
// "web-hostlist-in" gives the "in" direction to tests that do not care about it, and `env` adds
// variables to the request's GET environment.
rig::Result hostlist(const Site& s, const std::string& query, const std::string& name = "web-hostlist-in",
                     const Env& env = {}) {
  return s.get("web-hostlist", query, env, name);
}

// Collects the value attributes of the option tags in page order. The pattern needs the value to
// be the last attribute, right before ">".
Strings option_values(const std::string& out) { return all(out, "<option[^>]* value=\"([^\"]*)\">"); }
// Collects the visible option texts. Each text stops at the first "<", so a name is matched whole
// only if its "<" reaches the page escaped.
Strings option_texts(const std::string& out) { return all(out, "<option[^>]*>([^<]*)</option>"); }

}  // namespace

TEST(HostListBar, DirectionFromTheInvocationName) {
  struct Case {
    const char* name;
    const char* dir;
    Strings pictures;
  };
  // There are eight images per direction. The "out" set adds a "1" before ".gif" to every name but
  // the last, minihelp.gif, which both directions share.
  const Strings in = {"gr/live_1.gif", "gr/live.gif",   "gr/details.gif", "gr/setup.gif",
                      "gr/report.gif", "gr/all.gif",    "gr/ga.gif",      "gr/minihelp.gif"};
  const Strings out = {"gr/live1_1.gif", "gr/live1.gif", "gr/details1.gif", "gr/setup1.gif",
                       "gr/report1.gif", "gr/all1.gif",  "gr/ga1.gif",      "gr/minihelp.gif"};
  const Case cases[] = {
      {"web-hostlist-in", "in", in},
      {"web-hostlist-out", "out", out},
      {"./web-hostlist-out.wy", "out", out},
      // "in" anywhere in the name counts, a directory's name included.
      {"/srv/cgi-bin/web-hostlist-out", "in", in},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig::Result r = hostlist(s, "lang=en", c.name);
    // ASSERT_EQ returns from the whole test, so a failing run also skips every case after it.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string d = c.dir;
    EXPECT_TRUE(has(r.out, "<title>wy qos_" + d + "</title>\n</head>"));
    EXPECT_TRUE(has(r.out, "<script language=\"JavaScript\" src=\"js/web-hostlist-" + d + ".js\"></script>"));
    EXPECT_TRUE(has(r.out, "<a href=\"javascript:help('web-hostlist-" + d + "')\">"));
    // This is exact equality over every gr/ image in the page, in order, so an extra or missing
    // button picture also fails.
    EXPECT_EQ(all(r.out, "src=\"(gr/[^\"]*)\""), c.pictures);
  }
}

TEST(HostListBar, HeadAndButtons) {
  Site s;
  rig::Result r = hostlist(s, "lang=en");
  EXPECT_TRUE(r.out.starts_with(
      "Content-type: text/html\n\n<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"));
  // The head references appear in this order: the stylesheet, the help script of the request's
  // language "en", the shared help script, the direction's script, then the charset meta.
  EXPECT_EQ(all(r.out, "<(?:link|script|meta) [^>]*(?:href|src|content)=\"([^\"]*)\""),
            (Strings{"styles/style2.css", "en/help.js", "js/help.js", "js/web-hostlist-in.js",
                     "text/html; charset=ISO-8859-1"}));
  // The pattern stops at "(", so help('web-hostlist-in') is listed as "help".
  EXPECT_EQ(all(r.out, "href=\"javascript:([a-z0-9]+)\\("),
            (Strings{"live1", "live", "details", "setup", "print", "all", "mini", "help"}));
  // "Live" and "Help" come from the fixture's QM labels _000 and __001. Every other key has no
  // label in the fixture, so the key itself shows, the select's _002 included.
  EXPECT_EQ(all(r.out, "title=\"([^\"]*)\""),
            (Strings{"Live", "_002", "_003", "_004", "_001", "_MRD", "_XRD", "_MIN", "Help"}));
  // Grey bars after the third, fourth and fifth button.
  EXPECT_TRUE(has(r.out, "setup.gif\" title=\"_001\"></a>\n<font color=\"silver\""));
  EXPECT_TRUE(has(r.out, "all.gif\" title=\"_XRD\"></a>\n<font color=\"silver\""));
  EXPECT_TRUE(has(r.out, "ga.gif\" title=\"_MIN\"></a>\n</td>"));
  EXPECT_EQ(all(r.out, "(<font color=\"silver\")").size(), 3u);
  EXPECT_TRUE(has(r.out, "<select name=\"all\" class=\"sele\" title=\"_002\" onchange=\"selip(this)\">"));
  // sub carries the fixture's SUBNET value. ip starts at "*", the option selected by default, and
  // adr is empty because the fixture sets no ADR.
  EXPECT_TRUE(has(r.out, "var ip='*'; var sub='192.168.1.'; var adr='';"));
  EXPECT_TRUE(r.out.ends_with("</tr></table>\n</form>\n</body></html>\n"));
  // Without HTTP_USER_AGENT there is no spacer cell before the table ends; the MSIE agent below
  // adds a cell 15 wide.
  EXPECT_FALSE(has(r.out, "<td width=\"15\">"));

  r = hostlist(s, "lang=en", "web-hostlist-in", {{"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0)"}});
  EXPECT_TRUE(has(r.out, "</td>\n<td width=\"15\">&nbsp;</td>\n</tr></table>\n</form>"));
}

// The router's number leaves the host list as a whole word, once, and comes
// back as the router option before "*".
TEST(HostListBar, RouterLeavesTheHostList) {
  struct Case {
    const char* config;
    Strings values;
  };
  // Traced: ALL "1 2 10 12" with ADR 1 drops only the word "1", keeping "10" and "12", then lists
  // 1 before "*". "2 1 2" with ADR 2 drops only the first "2". An empty ADR still gives an option
  // with an empty value, and with no ALL only the router and "*" remain.
  const Case cases[] = {
      {"x ALL=1 2 10 12\nx ADR=1\n", {"2", "10", "12", "1", "*"}},
      {"x ALL=1 2 10 12\nx ADR=2\n", {"1", "10", "12", "2", "*"}},
      {"x ALL=12 1 21\nx ADR=1\n", {"12", "21", "1", "*"}},
      {"x ALL=2 1 2\nx ADR=2\n", {"1", "2", "2", "*"}},
      {"x ALL=  3   4\nx ADR=\n", {"3", "4", "", "*"}},
      {"x ADR=5\n", {"5", "*"}},
      // Host numbers have at most four characters; longer words are left out.
      {"x ALL=7 12345 8\nx ADR=7\n", {"8", "7", "*"}},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // config() rewrites .config as the SUBNET line plus these lines, so no case inherits the
    // previous case's ALL or ADR.
    s.config(c.config);
    rig::Result r = hostlist(s, "lang=en");
    EXPECT_EQ(option_values(r.out), c.values);
  }
}

TEST(HostListBar, DisplayNames) {
  Site s;
  s.config("x ALL=1 2 3 4 5\nx ADR=1\n");
  // Names are kept in ips/nam/<host>. Host 4 has no file, so its option shows only its number and
  // a space.
  s.t.write("ips/nam/2", "Alice\tSmith\n");
  s.t.write("ips/nam/3", "<b>\"x\"&");
  s.t.write("ips/nam/5", "a\001\037\177b");
  rig::Result r = hostlist(s, "lang=en");
  // Traced: the tab and the trailing newline of host 2 become spaces, and the HTML specials of
  // host 3 are escaped. Control bytes 001 and 037 become spaces while 177 stays. The router takes
  // the _ROUTER label and "*" the _WSZ label.
  EXPECT_EQ(option_texts(r.out), (Strings{"2 Alice Smith ", "3 &lt;b&gt;&quot;x&quot;&amp;", "4 ",
                                          "5 a  \177b", "1 router", "* all hosts"}));
  EXPECT_TRUE(has(r.out, "<option selected value=\"*\">* all hosts</option>\n</select>"));
  EXPECT_EQ(s.t.read("ips/nam/2"), "Alice\tSmith\n");
}

// Without "lang" the labels stay unloaded: titles show keys, the router and
// "*" options no text after the number or star.
TEST(HostListBar, LabelsLoadOnlyWithALanguageField) {
  Site s;
  s.config("x ADR=1\n");
  rig::Result r = hostlist(s, "", "web-hostlist-out");
  EXPECT_EQ(option_texts(r.out), (Strings{"1 ", "* "}));
  EXPECT_TRUE(has(r.out, "title=\"_000\""));
  // The help script still comes from "pl", the .lang default, even though no labels are loaded.
  EXPECT_TRUE(has(r.out, "src=\"pl/help.js\""));
  r = hostlist(s, "lang=pl", "web-hostlist-out");
  // With lang=pl the pl labels load. Only _ROUTER has a pl label, so "*" still shows nothing after
  // the star.
  EXPECT_EQ(option_texts(r.out), (Strings{"1 ruter", "* "}));
}

namespace {

std::string frame_src(const std::string& out, const std::string& name) {
  return first(out, "<frame name=\"" + name + "\"[^>]* src=\"([^\"]*)\">");
}

}  // namespace

TEST(FramesetPage, ViewNumbers) {
  struct Case {
    const char* query;
    const char* config;
    int left, right;
  };
  // A period field that reads 10 wins over MENU_60=1 (left stays 97), while 5 or no field falls
  // back to the setting (448). A non-number rrefr gives the same 97 as no field.
  const Case cases[] = {
      {"", "", 97, 97},
      {"lrefr=60&lflat=2", "", 960, 97},
      {"lrefr=10", "x MENU_60=1\n", 97, 448},
      {"lrefr=1&ractive=2", "", 69, 105},
      {"lactive=1&rflat=1", "x MENU_ACTIVE=1\nx MENU_FLAT=1\n", 609, 105},
      {"lrefr=5&rrefr=5", "x MENU_60=1\n", 448, 448},
      {"lrefr=5&rrefr=abc", "", 97, 97},
      {"rrefr=60&lflat=3", "x MENU_FLAT=1\n", 609, 960},
      {"lactive=2&lflat=2&lrefr=60&rpause=2", "x MENU_60=0\n", 968, 97},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.config);
    s.config(c.config);
    rig::Result r = s.get("web-frames", std::string("lang=en&") + c.query);
    ASSERT_EQ(r.status, 0) << r.err;
    // The left frame "list" loads qos_in.wy and the right frame "list2" loads qos_out.wy. With no
    // group field the group stays empty.
    EXPECT_EQ(frame_src(r.out, "list"), "qos_in.wy?lang=en&X=" + std::to_string(c.left) + "&group=");
    EXPECT_EQ(frame_src(r.out, "list2"), "qos_out.wy?lang=en&X=" + std::to_string(c.right) + "&group=");
  }
}

TEST(FramesetPage, ColumnWidths) {
  struct Case {
    const char* query;
    const char* cols;
  };
  // Negative, zero or non-numeric widths give 50%,50%. Values such as 120 and 1 pass through as
  // given, unchecked against each other.
  const Case cases[] = {
      {"", "50%,50%"},          {"left=60&right=40", "60%,40%"}, {"left=-5", "50%,50%"},
      {"left=0&right=abc", "50%,50%"}, {"left=120&right=1", "120%,1%"},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    rig::Result r = s.get("web-frames", c.query);
    EXPECT_EQ(all(r.out, "<frameset cols=\"([^\"]*)\" framespacing=\"5\" frameborder=\"1\" border=\"1\">"),
              (Strings{c.cols, c.cols}));
  }
}

// The menu gets the option fields as received (as numbers), the bars the
// language, the lists the language, their view number and the group.
TEST(FramesetPage, FrameSources) {
  Site s;
  rig::Result r = s.get("web-frames",
                        "lang=pl&lflat=7&lrefr=abc&lactive=2&lpause=-1&rflat=1&rrefr=60&ractive=3&"
                        "rpause=2&group=g1&opt=3");
  EXPECT_EQ(all(r.out, "<frame name=\"([a-z0-9]+)\""), (Strings{"topek", "imenu", "omenu", "list", "list2"}));
  // Traced: lrefr=abc reaches the menu as 0, while 7, -1 and the other numbers pass as typed. opt
  // is not passed on, and group ends the list.
  EXPECT_EQ(frame_src(r.out, "topek"),
            "web-menu.wy?lang=pl&lflat=7&lrefr=0&lactive=2&lpause=-1&rflat=1&rrefr=60&ractive=3&"
            "rpause=2&group=g1");
  EXPECT_EQ(frame_src(r.out, "imenu"), "web-hostlist-in.wy?lang=pl");
  EXPECT_EQ(frame_src(r.out, "omenu"), "web-hostlist-out.wy?lang=pl");
  // Each list adds its view number and the group; these fields give 105 and 448.
  EXPECT_EQ(frame_src(r.out, "list"), "qos_in.wy?lang=pl&X=105&group=g1");
  EXPECT_EQ(frame_src(r.out, "list2"), "qos_out.wy?lang=pl&X=448&group=g1");
  EXPECT_EQ(all(r.out, "scrolling=\"([a-z]+)\""), (Strings{"no", "no", "no", "auto", "auto"}));

  // Without "lang" the default of ".lang" travels on.
  r = s.get("web-frames", "");
  EXPECT_EQ(frame_src(r.out, "topek"),
            "web-menu.wy?lang=pl&lflat=0&lrefr=0&lactive=0&lpause=0&rflat=0&rrefr=0&ractive=0&"
            "rpause=0&group=");
  EXPECT_TRUE(has(r.out, "<input type=\"hidden\" name=\"lang\" value=\"pl\">"));
}

// A group that would end the URL or the attribute is percent-encoded.
TEST(FramesetPage, GroupIsEncodedInFrameSources) {
  Site s;
  // The query's group decodes to a&b"c'<%, and the frame source re-encodes it to exactly the text
  // that was sent.
  rig::Result r = s.get("web-frames", "lang=en&group=a%26b%22c%27%3C%25");
  EXPECT_EQ(frame_src(r.out, "list"), "qos_in.wy?lang=en&X=97&group=a%26b%22c%27%3C%25");
  EXPECT_TRUE(frame_src(r.out, "topek").ends_with("&group=a%26b%22c%27%3C%25"));
}

TEST(FramesetPage, DocumentParts) {
  Site s;
  rig::Result r = s.get("web-frames", "lang=en");
  EXPECT_TRUE(r.out.starts_with("Content-type: text/html\n\n<!DOCTYPE HTML PUBLIC"));
  EXPECT_TRUE(has(r.out, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\" />\n"
                         "<title>wy qos</title>\n</head>"));
  EXPECT_TRUE(has(r.out, "<form name=\"FORM1\" method=\"POST\">\n"
                         "<input type=\"hidden\" name=\"busy\" value=\"0\">\n"
                         "<input type=\"hidden\" name=\"book\" value=\"\">\n"
                         "<input type=\"hidden\" name=\"TIMER\" value=\"3\">\n"
                         "<input type=\"hidden\" name=\"lang\" value=\"en\">\n</form>"));
  EXPECT_TRUE(has(r.out, "<frameset rows=\"93,40,*\" frameborder=\"0\" border=\"0\">"));
  EXPECT_TRUE(has(r.out, "<p>This page uses frames, but your browser doesn't support them.</p>"));
  EXPECT_TRUE(r.out.ends_with("</noframes>\n</frameset>\n</html>\n"));
  EXPECT_FALSE(has(r.out, "<script"));
  EXPECT_FALSE(has(r.out, "stylesheet"));

  // A charset setting in .config replaces the ISO-8859-1 default in the meta tag.
  s.t.write("www/.config", "x charset=UTF-8\n");
  r = s.get("web-frames", "lang=en");
  EXPECT_TRUE(has(r.out, "charset=UTF-8\" />"));
}
