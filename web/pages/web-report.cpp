// web-report: the report of graphs. A header bar (credit link, report title,
// system image with the release text) above whatever ./mrd.sh writes.
#include <string>

#include "frame.h"
#include "pageutil.h"

constexpr PageRow kPageRow = {.code = "RR", .head = Head::B, .head_name = "mrd",
                              .script_name = "mrd", .script = ScriptBlock::S,
                              .load_version = true};

extern const char kProductName[];
extern const int kProductYear;

namespace {

// The credit link's target stands without quotes in the attribute: besides
// the characters HTML escapes, every character HTML counts as white space
// (space, tab, line feed, form feed, carriage return) would end it, so they
// become %20; a quote or backquote, which old browsers took as a quote,
// becomes its character reference.
std::string unquoted_target(const char* url) {
  std::string out;
  for (char c : pageutil::html(url)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
      out += "%20";
    else if (c == '\'')
      out += "&#39;";
    else if (c == '`')
      out += "&#96;";
    else
      out += c;
  }
  return out;
}

void header_bar(FILE* out) {
  fputs("<table class=\"list\" align=\"center\" width=\"660\" height=\"40\" cellspacing=\"0\" "
        "cellpadding=\"2\" border=\"0\">\n<tr class=\"table11\">\n"
        "<td width=\"20%\" align=\"left\" valign=\"top\" nowrap><a href=", out);
  // The credit link's target stands without quotes in the attribute.
  fputs(unquoted_target(Env_("_WWW")).c_str(), out);
  fprintf(out, " target=\"blank_\">%s %d</a></td>\n", kProductName, kProductYear);
  fprintf(out, "<td width=\"70%%\" align=\"center\"><img align=\"absmiddle\" border=\"0\" "
               "src=\"./gr/bigreport.gif\"> <span class=\"yrdtitle\">%s</span></td>\n",
          Env0("_PRI_MRD"));
  fprintf(out, "<td width=\"10%%\" align=\"center\" nowrap><img border=\"0\" "
               "src=\"gi/slackware50.png\"><br>%s</td>\n</tr>\n</table>\n", Env_("QVERSION"));
}

}  // namespace

int ABC() {
  FILE* out = cgiOut;
  fputs("<body topmargin=\"15\" leftmargin=\"0\" background=\"graphs/bg-vell.gif\" "
        "onmouseout=\"window.status='wy'; return true\">\n<form name=\"zegar\">\n", out);
  header_bar(out);
  fputs("<Table valign=\"center\" width=\"100%\" height=\"95\" align=\"center\" cellspacing=\"0\" "
        "cellpadding=\"0\" border=\"0\">\n<Tr><Td valign=\"center\" align=\"center\">\n<center>\n"
        "<table class=\"list\" width=\"660\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
        "border=\"0\">\n<tr><td class=\"table10\" width=\"10%\" align=\"center\" nowrap>", out);
  doexec("./mrd.sh");
  fputs("</td></tr></table>\n</center>\n</Td></Tr></Table>\n</form>\n</body></html>\n", out);
  return 0;
}
