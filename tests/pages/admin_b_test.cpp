// The live details page and the router and filter setup pages, run as the web
// server runs them, against a fixture web root whose scripts echo their
// command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_b_site.h"

using namespace adminb;

namespace {

// ---- web-live ----------------------------------------------------------------

// What web-live's reporting script printed: the content cell after its <br>.
std::string live_content(const std::string& out) {
  // between returns "<no ...>" when the cell marker is missing, so a page without the content cell
  // fails the equality with a readable value instead of an empty string.
  return between(out, "class=\"table11c\" align=\"left\" nowrap><br>\n", "</td></tr>");
}

TEST(WebLive, CommandFollowsClassGroupAndHostRules) {
  // One web-live run. what names the trace, query is added after lang=en, files are created empty
  // under ips/, and command is the expected echo line.
  struct Case {
    const char* what;
    std::string query;
    std::vector<std::string> files;  // per-host files under ips/
    std::string command;             // the script's echo of its command line
  };
  const std::vector<Case> cases = {
      {"host address, in", "X=192.168.1.12&Y=in", {}, "[qos2_last_minute.sh <-i> <192.168.1.12>]"},
      {"host address, out: empty argument first", "X=192.168.1.12&Y=out", {},
       "[qos2_last_minute.sh <-o> <> <192.168.1.12>]"},
      {"IN in capitals is outgoing", "X=192.168.1.12&Y=IN", {},
       "[qos2_last_minute.sh <-o> <> <192.168.1.12>]"},
      {"no direction is outgoing", "X=12", {}, "[qos2_last_minute.sh <-o> <> <12>]"},
      {"above 254 is a group", "X=300&Y=in", {}, "[qos3_last_minute.sh <-i> <300>]"},
      {"group with an alias address is a host", "X=300&Y=out", {"ali/300-ip"},
       "[qos2_last_minute.sh <-o> <> <300>]"},
      {"client group file, number after the last dot", "X=192.168.1.12&Y=out", {"gro/c-12"},
       "[qos3_last_minute.sh <-o> <12>]"},
      {"server group file", "X=13&Y=in", {"gro/s-13"}, "[qos3_last_minute.sh <-i> <13>]"},
      {"group file and alias address", "X=13&Y=in", {"gro/s-13", "ali/13-ip"},
       "[qos2_last_minute.sh <-i> <13>]"},
      {"CL_P2P class beats the group files", "X=250&Y=in", {"gro/c-250"},
       "[qos4_last_minute.sh <-i> <250>]"},
      {"CL_P2P class, out, from an address", "X=192.168.1.250&Y=out", {},
       "[qos4_last_minute.sh <-o> <250>]"},
      {"dot at the end: number 0, never a class", "X=192.168.1.&Y=in", {},
       "[qos2_last_minute.sh <-i> <192.168.1.>]"},
      {"empty object", "Y=in", {}, "[qos2_last_minute.sh <-i> <>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    // Replaces the fixture settings so that only the two class numbers are set; 250 is the CL_P2P
    // class used in the table.
    site.t.write("www/.config", "x CL_P2P=250\nx CL_IPP2P=0\n");
    // Only the presence of these files matters, so they are written empty.
    for (const auto& f : c.files) site.t.write("ips/" + f, "");
    auto r = site.get("web-live", "lang=en&" + c.query);
    EXPECT_EQ(r.status, 0);
    // The fixture script's echo ends with a newline, hence the added "\n".
    EXPECT_EQ(live_content(r.out), c.command + "\n");
    EXPECT_TRUE(r.out.ends_with("</body></html>\n"));
  }
}

// A match on CL_IPP2P also selects qos4, and the unrelated Z parameter leaves the command
// unchanged.
TEST(WebLive, CL_IPP2PSelectsTheClassScriptToo) {
  Site site;
  site.t.write("www/.config", "x CL_IPP2P=77\n");
  auto r = site.get("web-live", "lang=en&X=77&Y=in&Z=whatever");
  EXPECT_EQ(live_content(r.out), "[qos4_last_minute.sh <-i> <77>]\n");
}

TEST(WebLive, ObjectOtherThanDigitsAndDotsRunsNoScript) {
  // Each value, once decoded, holds something other than digits and dots: a quote and semicolon,
  // $(, a plus sign, letters, or backquotes.
  for (const char* x : {"1%22%3Bid%3B%22", "%24(id)", "1+2", "a.b.c.d", "1%60id%60"}) {
    SCOPED_TRACE(x);
    Site site;
    // The host script is replaced by one that leaves a marker when run, so the missing ips/ran
    // shows the script was never started.
    site.t.write("www/qos2_last_minute.sh", "#!/bin/sh\necho ran > /ips/ran\n", 0755);
    auto r = site.get("web-live", std::string("lang=en&Y=in&X=") + x);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(site.t.exists("ips/ran"));
    EXPECT_EQ(live_content(r.out), "invalid object<br>\n");
    // The page prints its message in the content cell and still closes every table, the form and
    // the body.
    EXPECT_TRUE(r.out.ends_with("</td></tr>\n</table>\n</form>\n</center>\n</td></tr></table>\n"
                                "</body></html>\n"));
  }
}

TEST(WebLive, HeaderBarCarriesViewsRefreshAndLabels) {
  Site site;
  auto r = site.get("web-live", "lang=en&X=12");
  // body() drops the head, so starts_with checks the body tag itself.
  std::string b = body(r.out);
  EXPECT_TRUE(b.starts_with("<body onload=\"startclock();\" topmargin=\"15\" leftmargin=\"0\" "
                            "background=\"graphs/bg-vell.gif\" "
                            "onmouseout=\"window.status='wy'; return true\">"));
  EXPECT_TRUE(has(b, "<form name=\"FORM1\">"));
  EXPECT_TRUE(has(b, "<table class=\"list\" width=\"95%\""));
  // Labels come from the DE lines of en/env. _SHOW gives the clock title, _10S and _LAST_10S the
  // ten-second link, _ANY and _ANY_PERIOD the any-period link, and _REF, _PAU and __001 the
  // refresh, pause and help texts.
  EXPECT_TRUE(has(b, "<td colspan=\"12\" class=\"table11\" align=\"center\"><span class=\"list\">"
                     "<img align=\"absmiddle\" border=\"0\" src=\"gi/midiclock.gif\" "
                     "title=\"Clock\">"));
  EXPECT_TRUE(has(b, "<a href=\"javascript:refbox0();location.replace('details10.wy' + "
                     "document.location.search );\" title=\"Last ten\">Ten</a>"));
  EXPECT_TRUE(has(b, "<a href=\"javascript:refbox0();location.replace('detailsx.wy' + "
                     "document.location.search );\" title=\"Any period\">Any</a></span>"));
  EXPECT_TRUE(has(b, "<a href=\"javascript:refbox0();reload1()\"><img align=\"absmiddle\" "
                     "border=\"0\" src=\"gr/refresh.gif\" title=\"Refresh\"></a> Pause "
                     "<input type=\"checkbox\" name=\"refbox\" checked>"));
  EXPECT_TRUE(has(b, "<td class=\"table11\" align=\"right\"><a href=\"javascript:help('details')\">"
                     "<img border=\"0\" src=\"gr/minihelp.gif\" title=\"Help\"></a></td>"));
  // The content cell spans one column more than the header bar above it: 13 against 12.
  EXPECT_TRUE(has(b, "<td colspan=\"13\" class=\"table11c\" align=\"left\" nowrap><br>\n"));
  // The frame: head "details", the version settings loaded for the scripts.
  EXPECT_TRUE(has(r.out, "<title>wy details</title>\n"));
  EXPECT_TRUE(has(r.out, "<script language=\"JavaScript\" src=\"js/details.js\"></script>\n"));
  EXPECT_TRUE(has(r.out, "var lang='en';\n"));
}

TEST(WebLive, WithoutLangTheLabelsAreNotLoaded) {
  Site site;
  // The replacement script prints the QVERSION variable that it inherits from the page's
  // environment.
  site.t.write("www/qos2_last_minute.sh", "#!/bin/sh\necho \"[$QVERSION]\"\n", 0755);
  // Without lang, the script variable falls back to pl from www/.lang, but no labels are loaded,
  // not even pl/env's DE _SHOW. Titles and link texts therefore show their keys.
  auto r = site.get("web-live", "X=12");
  EXPECT_TRUE(has(r.out, "var lang='pl';\n"));
  EXPECT_TRUE(has(r.out, "title=\"_SHOW\""));
  EXPECT_TRUE(has(r.out, "title=\"_LAST_10S\">_10S</a>"));
  // ".version" is loaded all the same, and the script inherits it.
  EXPECT_EQ(live_content(r.out), "[13.2 beta]\n");
}

TEST(WebLive, ScriptThatCannotRunLeavesThePageComplete) {
  Site site;
  // Mode 0644 leaves the file without execute permission, so the script cannot start. The content
  // cell stays empty and the status is still 0.
  site.t.write("www/qos2_last_minute.sh", "not a script\n", 0644);
  auto r = site.get("web-live", "lang=en&X=12");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(live_content(r.out), "");
  EXPECT_TRUE(r.out.ends_with("</body></html>\n"));
}

// ---- web-router and web-filters ----------------------------------------------

struct SectionCase {
  const char* prog;
  std::string page;                   // "page" field ("" = absent)
  std::string title;                  // bold title text
  std::string help;                   // help link
  std::vector<std::string> sections;  // anchor, form and action of each section shown
  std::string output;                 // the scripts' echoes, in order
};

TEST(SetupPages, SectionsFollowThePageField) {
  // Router: no page shows CLI, SER and DNAT show their own sections, and lowercase "cli" matches
  // none, so nothing runs, though the help link still carries it. Filters: no page shows the black
  // list with help('detup'), "strings" shows the IN and OUT sections running ssall.sh with in then
  // out, and any other page shows none under the String lists title.
  const std::vector<SectionCase> cases = {
      {"web-router", "", "Settings - Router", "javascript:help('retup','CLI')",
       {"<a name=\"xCLI\"></a>\n<form name=\"FORM1\" action=\"javascript:setcli();\">"},
       "[setup1/scli.sh]\n"},
      {"web-router", "SER", "Settings - Router", "javascript:help('retup','SER')",
       {"<a name=\"xSER\"></a>\n<form name=\"FORM2\" action=\"javascript:setser();\">"},
       "[setup1/sser.sh]\n"},
      {"web-router", "DNAT", "Settings - Router", "javascript:help('retup','DNAT')",
       {"<a name=\"DNAT\"></a>\n<form name=\"FORM3\" action=\"javascript:setdnat();\">"},
       "[setup1/sdnat.sh]\n"},
      {"web-router", "cli", "Settings - Router", "javascript:help('retup','cli')", {}, ""},
      {"web-filters", "", "Settings - Black list", "javascript:help('detup')",
       {"<a name=\"RALL\"></a>\n<form name=\"FORM1\" action=\"javascript:setrall();\">"},
       "[setup1/srall.sh]\n"},
      {"web-filters", "strings", "Settings - String lists", "javascript:help('strings')",
       {"<a name=\"SALLIN\"></a>\n<form name=\"FORM1in\" action=\"javascript:setsall(1);\">",
        "<a name=\"SALLOUT\"></a>\n<form name=\"FORM1out\" action=\"javascript:setsall(0);\">"},
       "[setup1/ssall.sh <in>]\n[setup1/ssall.sh <out>]\n"},
      {"web-filters", "CLI", "Settings - String lists", "javascript:help('CLI')", {}, ""},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(std::string(c.prog) + " page=" + c.page);
    Site site;
    // The page field is sent only when set, so the empty cases test a request with no page
    // parameter at all.
    auto r = site.get(c.prog, "lang=en" + (c.page.empty() ? "" : "&page=" + c.page));
    EXPECT_EQ(r.status, 0);
    std::string b = body(r.out);
    EXPECT_TRUE(has(b, "<b>" + c.title + "</b>"));
    EXPECT_TRUE(has(b, "<a href=\"" + c.help + "\"><img name=\"imghelp\" border=\"0\" "
                       "src=\"gr/minihelp.gif\"></a>"));
    // Each section opens with one named anchor, so the anchor count equals the number of sections
    // shown.
    EXPECT_EQ(count(b, "<a name="), c.sections.size());
    for (const auto& s : c.sections) EXPECT_TRUE(has(b, s)) << s;
    // Everything the scripts printed, in the order they ran.
    std::string printed;
    // Only lines starting with "[setup1/" are script echoes; collecting them in body order checks
    // the order in which the scripts ran.
    for (const auto& line : rig::split_lines(b))
      if (line.starts_with("[setup1/")) printed += line + "\n";
    EXPECT_EQ(printed, c.output);
    EXPECT_TRUE(b.ends_with("</td></tr></table>\n</body></html>\n"));
  }
}

TEST(SetupPages, TitleAndSectionBars) {
  Site site;
  std::string router = body(site.get("web-router", "lang=en").out);
  EXPECT_TRUE(router.starts_with("<body onload=\"loadek()\" topmargin=\"15\" leftmargin=\"0\" "
                                 "background=\"graphs/bg-vell.gif\" "
                                 "onmouseout=\"window.status='wy'; return true\">\n"));
  EXPECT_TRUE(has(router, "<table width=\"100%\" height=\"9%\""));
  EXPECT_TRUE(has(router, "src=\"./gr/retup.gif\"> <b>Settings - Router</b>"));
  // The bar reaches each router section through page2; the filters page has its own two-link bar.
  EXPECT_TRUE(has(router, "<td class=\"blue\" align=\"center\">"
                          "<a href=\"javascript:page2('CLI')\"> CLI </a>&nbsp; l &nbsp;"
                          "<a href=\"javascript:page2('SER')\"> SER </a>&nbsp; l &nbsp;"
                          "<a href=\"javascript:page2('DNAT')\"> DNAT </a></td>"));
  EXPECT_TRUE(has(router, "<table class=\"list\" width=\"90%\" align=\"center\" cellpadding=\"2\""));
  // The CLI cell carries no nowrap, while the DNAT cell checked below does.
  EXPECT_TRUE(has(router, "<td colspan=\"5\" class=\"table11b\" align=\"center\">\n[setup1/scli.sh]\n"
                          "</td></tr>\n</table>\n</form>\n"));

  std::string dnat = body(site.get("web-router", "lang=en&page=DNAT").out);
  EXPECT_TRUE(has(dnat, "<td colspan=\"5\" class=\"table11b\" align=\"center\" nowrap>\n"
                        "[setup1/sdnat.sh]\n"));

  std::string filters = body(site.get("web-filters", "lang=en&page=strings").out);
  EXPECT_TRUE(has(filters, "src=\"./gr/detup.gif\"> <b>Settings - String lists</b>"));
  EXPECT_TRUE(has(filters, "<td class=\"blue\" align=\"center\">"
                           "<a href=\"javascript:page2('detup')\"> BLACK </a>&nbsp; l &nbsp;"
                           "<a href=\"javascript:page2('strings')\"> STRINGS </a></td>"));
  // The strings page sets the IN and OUT lists side by side in two half-width columns, IN first.
  EXPECT_EQ(count(filters, "<td width=\"50%\" valign=\"top\">\n<a name=\"SALL"), 2u);
  EXPECT_EQ(count(filters, "cellpadding=\"6\""), 2u);
  EXPECT_LT(filters.find("SALLIN"), filters.find("SALLOUT"));
}

TEST(SetupPages, FrameReadsPageXAndMAndWritesWhatlang) {
  Site site;
  // X and M are read and ignored; a long page is cut at 7 characters.
  auto r = site.get("web-filters", "lang=en&page=stringsX&X=abcdef&M=a~b");
  EXPECT_TRUE(has(r.out, "<title>wy setup</title>\n"));
  // The setup frame loads the calendar script from the language's own folder.
  EXPECT_TRUE(has(r.out, "<script language=\"JavaScript\" src=\"en/cal.js\"></script>\n"));
  EXPECT_TRUE(has(r.out, "function whatlang(){ return(lang); }\n"));
  // "stringsX" cut to 7 characters is "strings", which both the help link and the ssall.sh run
  // confirm.
  EXPECT_TRUE(has(r.out, "javascript:help('strings')"));
  EXPECT_TRUE(has(r.out, "[setup1/ssall.sh <out>]"));
}

TEST(SetupPages, OneShotNameFileIsTakenOnceAndEscaped) {
  Site site;
  site.t.write("ips/tmp/NAM", "host \"a\" <b> & c");
  auto first = site.get("web-router", "lang=en");
  EXPECT_TRUE(has(first.out, "<form name=\"FORM0\">\n<input type=\"hidden\" name=\"lastname\" "
                             "value=\"host &quot;a&quot; &lt;b&gt; &amp; c\">\n"
                             "<input type=\"hidden\" name=\"first\" value=\"1\">\n</form>\n"));
  EXPECT_FALSE(site.t.exists("ips/tmp/NAM"));
  // The first page deleted the file after reading it, so the next setup page, even a different
  // program, finds nothing and writes an empty value.
  auto second = site.get("web-filters", "lang=en");
  EXPECT_TRUE(has(second.out, "name=\"lastname\" value=\"\">"));
}

TEST(SetupPages, PageValueInTheHelpLinkIsEscaped) {
  Site site;
  // Decoded, the page value is a'"<\; inside the help link's quoted JavaScript string, each of
  // these characters becomes a lowercase \x escape.
  auto router = site.get("web-router", "lang=en&page=a'%22%3C%5C");
  EXPECT_TRUE(has(router.out, "javascript:help('retup','a\\x27\\x22\\x3c\\x5c')"));
  // A value shaped to close the string and add a call stays inside it, because both of its quotes
  // become \x27.
  auto filters = site.get("web-filters", "lang=en&page=x'),a('");
  EXPECT_TRUE(has(filters.out, "javascript:help('x\\x27),a(\\x27')"));
}

TEST(SetupPages, WithoutLangTheTitleShowsLabelKeys) {
  Site site;
  // With an empty query, lang falls back to pl from www/.lang, the title shows label keys, and the
  // default CLI section still runs its script.
  auto r = site.get("web-router", "");
  EXPECT_TRUE(has(r.out, "var lang='pl';\n"));
  EXPECT_TRUE(has(r.out, "<b>_SETTINGS_ - _ROUTER</b>"));
  EXPECT_TRUE(has(r.out, "[setup1/scli.sh]"));
}

TEST(SetupPages, ScriptThatCannotRunLeavesThePageComplete) {
  Site site;
  // An empty file without execute permission leaves the black list cell empty, while the page
  // still ends normally.
  site.t.write("www/setup1/srall.sh", "", 0644);
  auto r = site.get("web-filters", "lang=en");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "class=\"table11b\" align=\"center\">\n</td></tr>"));
  EXPECT_TRUE(r.out.ends_with("</body></html>\n"));
}

}  // namespace
