/*
 * Writes the body of a sectioned setup page: render_setup_page emits the body tag, then title_bar,
 * section_bar and sections in that order, and finally closes the outer table that title_bar leaves
 * open. The shown sections and the help link both come from the global page field, so the frame
 * must have read it before rendering. Each section form's cell is filled by running its command
 * with doexec between the opening and closing markup. read_setup_fields, run as a frame step, only
 * stores X and M in file-local buffers.
 */
#include "setup_sections.h"

#include <cstdio>
#include <cstring>

#include "frame.h"
#include "pageutil.h"

namespace {

char setup_x[4];   // "X": 3 characters
char setup_m[64];  // "M": 63 characters, "~" read as a blank

// Writes a template holding one "%s" with the value escaped for a JavaScript
// string inside an attribute.
void put_template_js(FILE* out, const char* tmpl, const char* value) {
  // Only the first "%s" is replaced, and a template without one is written unchanged. For example,
  // "a%sb" with the value x'y writes a, then x\x27y, then b.
  const char* at = strstr(tmpl, "%s");
  if (!at) {
    fputs(tmpl, out);
    return;
  }
  fwrite(tmpl, 1, static_cast<size_t>(at - tmpl), out);
  fputs(pageutil::js(value).c_str(), out);
  fputs(at + 2, out);
}

void title_bar(FILE* out, const SetupPage& p) {
  // The one-shot name file: whichever setup page comes first takes it.
  const char* lastname = oneread("/ips/tmp/NAM");
  fputs("<table width=\"100%\" height=\"9%\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
        "border=\"0\">\n<tr><td valign=\"top\" align=\"center\">\n"
        "<form name=\"FORM0\">\n<input type=\"hidden\" name=\"lastname\" value=\"", out);
  // The name is escaped for the double-quoted attribute value.
  fputs(pageutil::html(lastname).c_str(), out);
  fputs("\">\n<input type=\"hidden\" name=\"first\" value=\"1\">\n</form>\n", out);
  fputs("<table class=\"list\" width=\"95%\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" "
        "border=\"0\">\n<tr class=\"table11\"><td width=\"20\">&nbsp;</td>\n", out);
  fprintf(out, "<td align=\"center\"><img align=\"absmiddle\" border=\"0\" src=\"%s\"> "
               "<b>%s - %s</b></td>\n", p.picture, Env0("_SETTINGS_"), Env0(p.title_label(page)));
  fputs("<td width=\"20\"><a href=\"", out);
  put_template_js(out, p.help, page);
  fputs("\"><img name=\"imghelp\" border=\"0\" src=\"gr/minihelp.gif\"></a></td></tr>\n</table>\n",
        out);
}

void section_bar(FILE* out, const SetupPage& p) {
  fputs("<table width=\"95%\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n"
        "<tr><td class=\"blue\" align=\"center\">", out);
  const char* sep = "";
  for (const SetupTab& tab : p.tabs) {
    // The separator comes before every link but the first, so n tabs give n-1 separators.
    fprintf(out, "%s<a href=\"javascript:page2('%s')\">%s</a>", sep, tab.page, tab.text);
    sep = "&nbsp; l &nbsp;";
  }
  fputs("</td></tr>\n</table>\n", out);
}

void section_form(FILE* out, const SetupSection& s, int cellpadding) {
  fprintf(out, "<a name=\"%s\"></a>\n<form name=\"%s\" action=\"%s\">\n", s.anchor, s.form,
          s.action);
  // The %% prints a literal percent sign in the width.
  fprintf(out, "<table class=\"list\" width=\"90%%\" align=\"center\" cellpadding=\"%d\" "
               "cellspacing=\"0\" border=\"0\">\n<tr><td colspan=\"5\" class=\"table11b\" "
               "align=\"center\"%s>\n", cellpadding, s.nowrap ? " nowrap" : "");
  // The command's output lands inside the table cell just opened.
  doexec(s.command);
  fputs("</td></tr>\n</table>\n</form>\n", out);
}

// The sections of the current page value: one form, or several side by side.
void sections(FILE* out, const SetupPage& p) {
  auto first = p.sections.begin();
  while (first != p.sections.end() && strcmp(first->page, page) != 0) ++first;
  auto last = first;
  while (last != p.sections.end() && strcmp(last->page, page) == 0) ++last;
  long count = last - first;
  if (count == 1) {
    section_form(out, *first, p.cellpadding);
  } else if (count > 1) {
    fputs("<table width=\"100%\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
          "border=\"0\">\n<tr>\n", out);
    for (auto s = first; s != last; ++s) {
      // The columns share the width by integer division, so three sections get 33% each.
      fprintf(out, "<td width=\"%ld%%\" valign=\"top\">\n", 100 / count);
      section_form(out, *s, p.cellpadding);
      fputs("</td>\n", out);
    }
    fputs("</tr>\n</table>\n", out);
  }
}

}  // namespace

void read_setup_fields() {
  cgiFormString("X", setup_x, sizeof setup_x);
  cgiFormString("M", setup_m, sizeof setup_m);
  xtrans(setup_m, '~', ' ');
}

void render_setup_page(const SetupPage& p) {
  FILE* out = cgiOut;
  fputs("<body onload=\"loadek()\" topmargin=\"15\" leftmargin=\"0\" "
        "background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\">\n", out);
  title_bar(out, p);
  section_bar(out, p);
  sections(out, p);
  // Closes the cell and the outer table that title_bar opened and left open.
  fputs("</td></tr></table>\n</body></html>\n", out);
}
