// The profile load and save forms, the password form and the graph report,
// run as the web server runs them against a fixture web root.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin_b_site.h"

using namespace adminb;

namespace {

// Checks that the pieces stand in the text in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  // Each search starts just past the end of the previous match, so the pieces must appear in the
  // given order and cannot overlap. An ASSERT inside this helper returns only from the helper, so
  // pieces after the first missing one go unchecked, and the message prints the whole page.
  size_t at = 0;
  for (const auto& p : pieces) {
    size_t found = text.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << p << "\nin:\n" << text;
    at = found + p.size();
  }
}

// One page run. prog and query go to Site::get, env adds variables such as REMOTE_USER, and pieces
// are substrings that must appear in page order.
struct FormCase {
  const char* prog;
  std::string query;
  Env env;
  std::vector<std::string> pieces;  // in page order
};

TEST(Forms, EachFormInOrder) {
  // Every form page opens its body with this tag; each case appends either its own onload focus
  // handler or just the closing bracket.
  const std::string body_tag =
      "<body background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\"";
  const std::string buttons_set = "<input type=\"submit\" value=\"";
  const std::string cancel = "\" onclick=\"window.close();\">";
  // The expected labels come from the LO, SA and PA lines of the fixture's en/env.
  // "[load_prep.sh]" and "[save_prep.sh]" are the fixture scripts echoing themselves with no
  // arguments. The save page's "cur" value keeps the trailing newline of the ips/sch/dat text
  // written in the loop.
  const std::vector<FormCase> cases = {
      {"web-profile-load",
       "lang=en",
       {},
       {"<title>wy load</title>\n",
        "src=\"en/help.js\"></script>\n<script language=\"JavaScript\" src=\"js/help.js\"></script>\n"
        "<script language=\"JavaScript\" src=\"js/en.js\"></script>\n"
        "<script language=\"JavaScript\" src=\"js/load.js\"></script>\n",
        "function whatlang(){ return(lang); }\n",
        body_tag + " onload=\"document.form1.PROFILES.focus();\">",
        "<table height=40 width=\"90%\" align=center class=list",
        "<img align=absmiddle border=0 src=\"./gr/load.gif\"> &nbsp; <b>Load profile</b>",
        "<form name=form1 action=\"javascript:load()\">\n"
        "<input type=\"hidden\" name=\"lang\" value=\"en\">\n"
        "<input type=\"hidden\" name=\"confirm\" value=\"Sure?\">\n"
        "<input type=\"hidden\" name=\"empty\" value=\"Nothing chosen\">\n"
        "<input type=\"hidden\" name=\"xdelete\" value=\"Delete it?\">\n"
        "<input type=\"hidden\" name=\"NAME\" value=\"\">\n",
        "<table width=\"90%\" class=list",
        "<tr class=table11><td align=right>Profiles</td>\n<td align=left>"
        "<select name=\"PROFILES\" size=\"8\" style=\"width:200px\" onchange=\"if "
        "(this.options.length>0 &amp;&amp; this.selectedIndex>=0) "
        "document.form1.NAME.value=this.options[this.selectedIndex].text;\">\n"
        "[load_prep.sh]\n</select></td></tr>\n",
        buttons_set + "Load\"> <input type=\"button\" value=\"Cancel" + cancel +
            " <input type=\"button\" value=\"Delete\" onclick=\"_delete();\">",
        "</table>\n</form>\n\n</body></html>\n"}},
      {"web-profile-save",
       "lang=en&opt=12ab",
       {},
       {"<title>wy save</title>\n", "<script language=\"JavaScript\" src=\"js/save.js\"></script>\n",
        "function whatlang(){ return(lang); }\n",
        body_tag + " onload=\"document.form1.PROFILE.focus();\">",
        "src=\"./gr/save.gif\"> &nbsp; <b>Save profile</b>",
        "<form name=form1 action=\"javascript:save()\">\n"
        "<input type=\"hidden\" name=\"lang\" value=\"en\">\n",
        "<tr class=table11><td align=right>Name<input type=\"hidden\" name=\"opt\" value=\"12ab\">\n"
        "<input type=\"hidden\" name=\"cur\" value=\"weekday profile\n\">\n</td>\n<td align=left>"
        "<input type=\"text\" name=\"PROFILE\" size=\"32\" style=\"width:200px\" value=\"\">"
        "</td></tr>\n",
        "<td align=right>Profiles</td>\n<td align=left><select name=\"PROFILES\" size=\"6\"",
        "document.form1.PROFILE.value=this.options[this.selectedIndex].text;\">\n"
        "[save_prep.sh]\n</select>",
        buttons_set + "Save\"> <input type=\"button\" value=\"Cancel" + cancel + "</td></tr>\n",
        "</table>\n</form>\n\n</body></html>\n"}},
      {"web-password",
       "lang=en",
       {{"REMOTE_USER", "admin"}},
       {"<title>wy pass</title>\n",
        "<script language=\"JavaScript\" src=\"js/help.js\"></script>\n"
        "<script language=\"JavaScript\" src=\"js/en.js\"></script>\n"
        "<meta http-equiv",
        "</head>\n" + body_tag + ">",
        "src=\"./gr/key.gif\"> &nbsp; <b>Password</b>",
        "<form name=form1 action=\"./web-credential-apply.wy\" method=\"post\">\n"
        "<input type=\"hidden\" name=\"lang\" value=\"en\">\n",
        "<td align=right>Current password</td>\n<td align=left>"
        "<input type=\"password\" name=\"P0\" length=32 autocomplete=\"current-password\"></td></tr>\n",
        "<td align=right>New password for <b>admin</b>"
        "<input type=\"hidden\" name=\"OPERATOR\" value=\"admin\">\n:</td>\n<td align=left>"
        "<input type=\"password\" name=\"P1\" length=32></td></tr>\n",
        "<td align=right>Again</td>\n<td align=left><input type=\"password\" name=\"P2\" length=32>",
        buttons_set + "Change\"> <input type=\"button\" value=\"Cancel" + cancel + "</td></tr>\n",
        "</table>\n</form>\n\n</body></html>\n"}},
  };
  // A fresh Site per case, so files written for one form cannot carry over into the next.
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.prog);
    Site site;
    // The save page copies this file, newline included, into its hidden "cur" field.
    site.t.write("ips/sch/dat", "weekday profile\n");
    auto r = site.get(c.prog, c.query, c.env);
    EXPECT_EQ(r.status, 0);
    expect_in_order(r.out, c.pieces);
    // Checked on its own because expect_in_order would still pass if stray text followed the
    // closing tags.
    EXPECT_TRUE(r.out.ends_with("\n</body></html>\n"));
  }
}

// The passwords are posted, so they never stand in a URL.
TEST(Forms, PasswordPageHasNoScriptBlockPostsAndReadsNoPasswords) {
  // P1 and P2 are sent in the query to show that the page copies none of the request's password
  // values into its output.
  Site site;
  auto r = site.get("web-password", "lang=en&P1=secret&P2=other", {{"REMOTE_USER", "admin"}});
  EXPECT_FALSE(has(r.out, "<SCRIPT"));
  // Exactly one method attribute, the post on form1.
  EXPECT_EQ(count(r.out, "method="), 1u);
  EXPECT_TRUE(has(r.out, "<form name=form1 action=\"./web-credential-apply.wy\" method=\"post\">"));
  // No onload handler here, unlike the load and save pages, which focus a field on load.
  EXPECT_FALSE(has(r.out, "onload="));
  EXPECT_FALSE(has(r.out, "secret"));
  EXPECT_FALSE(has(r.out, "other"));
}

// With no REMOTE_USER in the environment, the page shows the variable's name both in the bold
// operator label and in the hidden OPERATOR value.
TEST(Forms, PasswordWithoutAuthenticationShowsTheKey) {
  Site site;
  auto r = site.get("web-password", "lang=en");
  EXPECT_TRUE(has(r.out, "<b>REMOTE_USER</b><input type=\"hidden\" name=\"OPERATOR\" "
                         "value=\"REMOTE_USER\">"));
}

TEST(Forms, RequestAndFileTextsAreEscapedInAttributes) {
  Site site;
  // The file's quote, angle brackets and ampersand all need escaping once they sit inside the
  // "cur" attribute.
  site.t.write("ips/sch/dat", "a\"b<c>&d");
  // "opt" keeps its first 5 characters: 1"<&>
  auto save = site.get("web-profile-save", "lang=en&opt=1%22%3C%26%3Exyz");
  // Decoded, %22%3C%26%3E are the four characters " < & >. The cut to five characters drops "xyz",
  // and each remaining special character becomes its entity.
  EXPECT_TRUE(has(save.out, "name=\"opt\" value=\"1&quot;&lt;&amp;&gt;\">"));
  EXPECT_TRUE(has(save.out, "name=\"cur\" value=\"a&quot;b&lt;c&gt;&amp;d\">"));

  // The user name from the environment is escaped in both places it appears: the bold label text
  // and the hidden field's value.
  auto pass = site.get("web-password", "lang=en", {{"REMOTE_USER", "x\"><script>"}});
  EXPECT_TRUE(has(pass.out, "<b>x&quot;&gt;&lt;script&gt;</b>"
                            "<input type=\"hidden\" name=\"OPERATOR\" "
                            "value=\"x&quot;&gt;&lt;script&gt;\">"));
}

// This label file replaces the fixture's en/env. Existing entities such as &#261; and &nbsp; pass
// through, while quotes, tags and a bare & before a space are escaped. With no LO _DELETE line
// left, the xdelete field falls back to the key itself.
TEST(Forms, LabelsInHiddenFieldsAreEscapedButKeepTheirEntities) {
  Site site;
  site.t.write("www/en/env", "LO _CONFIRM=Usun&#261;\"<b>\"?\nLO _EMPTY=Tom & Jerry&nbsp;\n");
  auto r = site.get("web-profile-load", "lang=en");
  EXPECT_TRUE(has(r.out, "name=\"confirm\" value=\"Usun&#261;&quot;&lt;b&gt;&quot;?\">"));
  EXPECT_TRUE(has(r.out, "name=\"empty\" value=\"Tom &amp; Jerry&nbsp;\">"));
  EXPECT_TRUE(has(r.out, "name=\"xdelete\" value=\"_DELETE\">"));
}

TEST(Forms, MissingFilesAndScripts) {
  Site site;  // no ips/sch/dat
  site.t.write("www/save_prep.sh", "#!/bin/sh\n", 0755);  // no profiles
  auto save = site.get("web-profile-save", "lang=en");
  // With no ips/sch/dat, the cur attribute is written with nothing in it.
  EXPECT_TRUE(has(save.out, "name=\"cur\" value=\"\">"));
  // A prep script that prints nothing leaves the select empty, closing right after its onchange
  // handler.
  EXPECT_TRUE(has(save.out, ".text;\">\n</select>"));
  EXPECT_TRUE(save.out.ends_with("\n</body></html>\n"));

  // With the load script removed entirely, the page still returns status 0 and closes its select,
  // table and body.
  std::remove(site.t.path("www/load_prep.sh").c_str());
  auto load = site.get("web-profile-load", "lang=en");
  EXPECT_EQ(load.status, 0);
  EXPECT_TRUE(has(load.out, "</select></td></tr>\n"));
  EXPECT_TRUE(load.out.ends_with("\n</body></html>\n"));
}

// ---- web-report ----------------------------------------------------------------

TEST(WebReport, HeaderBarAndReport) {
  Site site;
  // Default fixture: en labels from the RR lines, the credit link from RR _WWW, the version from
  // www/.version, and the report cell filled by the echoing mrd.sh.
  auto r = site.get("web-report", "lang=en");
  EXPECT_EQ(r.status, 0);
  // The credit link's href is written without quotes. The last cell's echo is followed by the
  // capitalised </Td></Tr></Table> close before the form and body end.
  expect_in_order(
      r.out,
      {"<title>wy mrd</title>\n",
       "src=\"en/help.js\"></script>\n<script language=\"JavaScript\" src=\"js/help.js\"></script>\n"
       "<script language=\"JavaScript\" src=\"js/mrd.js\"></script>\n<meta",
       "var lang='en';\nfunction getlang(){ return('&lang='+lang); }\n// -->\n",
       "<body topmargin=\"15\" leftmargin=\"0\" background=\"graphs/bg-vell.gif\" "
       "onmouseout=\"window.status='wy'; return true\">\n<form name=\"zegar\">\n",
       "<table class=\"list\" align=\"center\" width=\"660\" height=\"40\"",
       "<tr class=\"table11\">\n<td width=\"20%\" align=\"left\" valign=\"top\" nowrap>"
       "<a href=http://example.org/ls target=\"blank_\">",
       "<td width=\"70%\" align=\"center\"><img align=\"absmiddle\" border=\"0\" "
       "src=\"./gr/bigreport.gif\"> <span class=\"yrdtitle\">Report</span></td>\n",
       "<td width=\"10%\" align=\"center\" nowrap><img border=\"0\" src=\"gi/slackware50.png\">"
       "<br>13.2 beta</td>\n",
       "<table class=\"list\" width=\"660\"",
       "<td class=\"table10\" width=\"10%\" align=\"center\" nowrap>[mrd.sh]\n"
       "</td></tr></table>\n</center>\n</Td></Tr></Table>\n</form>\n</body></html>\n"});
  // Unlike the setup pages, which load en/cal.js, the report page loads no calendar script.
  EXPECT_FALSE(has(r.out, "cal.js"));
}

TEST(WebReport, MissingLabelsVersionAndScript) {
  Site site;
  std::remove(site.t.path("www/.version").c_str());
  std::remove(site.t.path("www/mrd.sh").c_str());
  auto r = site.get("web-report", "lang=de");  // no label file for de
  EXPECT_EQ(r.status, 0);
  // Each failed open is reported inside the page itself, right after the Content-type header, with
  // errno 2 (ENOENT) for a missing file.
  EXPECT_TRUE(r.out.starts_with("Content-type: text/html\n\ncan't fopen ./de/env errno 2<br>\n"));
  EXPECT_TRUE(has(r.out, "can't fopen .//.version errno 2<br>\n"));
  // With no labels, the credit href is empty and the title falls back to its key; with no version
  // file, the version cell holds only its <br>.
  EXPECT_TRUE(has(r.out, "<a href= target=\"blank_\">"));
  EXPECT_TRUE(has(r.out, "<span class=\"yrdtitle\">_PRI_MRD</span>"));
  EXPECT_TRUE(has(r.out, "src=\"gi/slackware50.png\"><br></td>"));
  EXPECT_TRUE(r.out.ends_with("nowrap></td></tr></table>\n</center>\n</Td></Tr></Table>\n"
                              "</form>\n</body></html>\n"));
}

// RR _WWW lands in an unquoted href, so the space is written as %20 and the quotes and > become
// entities, keeping onclick inside the URL text.
TEST(WebReport, CreditTargetCannotLeaveItsUnquotedAttribute) {
  Site site;
  site.t.write("www/en/env", "RR _WWW=http://x/ onclick=\"a()\">\n");
  auto r = site.get("web-report", "lang=en");
  EXPECT_TRUE(has(r.out, "<a href=http://x/%20onclick=&quot;a()&quot;&gt; target=\"blank_\">"));
  // Every character HTML counts as white space ends an unquoted value; a
  // quote or backquote becomes a character reference.
  site.t.write("www/en/env", "RR _WWW=http://x/\fonclick=a()\t\x0b'`y\n");
  r = site.get("web-report", "lang=en");
  // Traced: the form feed and the tab each become %20, the vertical tab passes through because
  // HTML does not count it as white space, and ' and ` become &#39; and &#96;.
  EXPECT_TRUE(has(r.out, "<a href=http://x/%20onclick=a()%20\x0b&#39;&#96;y target=\"blank_\">")) << r.out;
}

}  // namespace
