/*
 * Writes a one-form page to the given stream, piece by piece, in the order of the calls.
 * form_begin opens the body, the title bar and the form (named form1), then form_table opens the
 * table; each row is form_label, form_input, the caller's input and form_row_end. form_end writes
 * the button row and closes the table, the form and the page. Labels come from Env0 keys, and each
 * kind of text has its own escaping: hidden values go through pageutil::html, button labels
 * through pageutil::label_attr, and hidden labels through the local label_value.
 */
#include "form_page.h"

#include <cctype>
#include <string>

#include "frame.h"
#include "pageutil.h"

namespace {

// True when text starts a character reference: "&name;" or "&#123;".
bool entity_at(const char* text) {
  // Skips the ampersand and an optional '#', then needs at least one letter or digit followed
  // directly by ';': "&oacute;" and "&#38;" pass, while "&;", "&#;" and "& x" do not.
  const char* p = text + 1;
  if (*p == '#') ++p;
  const char* name = p;
  while (std::isalnum(static_cast<unsigned char>(*p))) ++p;
  return p > name && *p == ';';
}

// A label as an attribute value: quotes and angle brackets become entities,
// and so does an ampersand unless it starts a character reference the label
// carries on purpose ("&oacute;"), which reaches the page script decoded.
std::string label_value(const char* s) {
  // Example: "Tom & Jerry <b>" gives "Tom &amp; Jerry &lt;b&gt;", while "Pr&oacute;ba" keeps its
  // ampersand.
  std::string out;
  for (; *s; ++s) {
    switch (*s) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += entity_at(s) ? "&" : "&amp;"; break;
      default: out += *s;
    }
  }
  return out;
}

}  // namespace

// page.onload, page.icon and the title label are written into the markup as given, with no
// escaping here.
void form_begin(FILE* out, const FormPage& page) {
  fputs("<body background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\"",
        out);
  if (page.onload) fprintf(out, " onload=\"%s\"", page.onload);
  fputs(">\n<br><br>\n\n<table height=40 width=\"90%\" align=center class=list cellpadding=2 "
        "cellspacing=0 border=0>\n", out);
  fprintf(out, "<tr class=table11><td align=center><img align=absmiddle border=0 src=\"%s\"> "
               "&nbsp; <b>%s</b> </td></tr>\n</table><br>\n\n", page.icon, Env0("_TITLE"));
  fprintf(out, "<form name=form1 action=\"%s\"", page.action);
  // With no method the attribute is left out entirely.
  if (page.method) fprintf(out, " method=\"%s\"", page.method);
  fputs(">\n", out);
  // The hidden lang comes right after the form's opening, so it is the form's first field and
  // carries the page language into the action.
  form_hidden(out, "lang", lang);
}

// The name is written as given; only the value is escaped.
void form_hidden(FILE* out, const char* name, const char* value) {
  fprintf(out, "<input type=\"hidden\" name=\"%s\" value=\"", name);
  fputs(pageutil::html(value).c_str(), out);
  fputs("\">\n", out);
}

// Unlike form_hidden, character references in the label survive, so a label written with entities
// arrives decoded in the field's value.
void form_hidden_label(FILE* out, const char* name, const char* key) {
  fprintf(out, "<input type=\"hidden\" name=\"%s\" value=\"%s\">\n", name,
          label_value(Env0(key)).c_str());
}

void form_table(FILE* out) {
  fputs("\n<table width=\"90%\" class=list align=center cellspacing=0 cellpadding=2 border=0>\n",
        out);
}

void form_label(FILE* out, const char* label) {
  fprintf(out, "<tr class=table11><td align=right>%s", label);
}

void form_input(FILE* out) { fputs("</td>\n<td align=left>", out); }

void form_row_end(FILE* out) { fputs("</td></tr>\n", out); }

// Inside the attribute, "&amp;&amp;" is read by the browser as "&&". copy_to must name a field of
// form1, the form that form_begin opens. doexec is not given out, so the options only land inside
// the select when doexec writes to the same stream.
void form_select(FILE* out, const char* name, int rows, const char* copy_to, const char* script) {
  fprintf(out, "<select name=\"%s\" size=\"%d\" style=\"width:200px\" onchange=\"if "
               "(this.options.length>0 &amp;&amp; this.selectedIndex>=0) document.form1.%s.value="
               "this.options[this.selectedIndex].text;\">\n", name, rows, copy_to);
  doexec(script);
  fputs("</select>", out);
}

// The extra button appears only when extra_label is given, and extra_onclick is then written as
// its handler without escaping. The last fputs closes the table, form, body and html, so nothing
// may follow this call.
void form_end(FILE* out, const char* extra_label, const char* extra_onclick) {
  form_label(out, "&nbsp;");
  form_input(out);
  fputs("<input type=\"submit\" value=\"", out);
  fputs(pageutil::label_attr(Env0("_BTN_SET")).c_str(), out);
  fputs("\"> <input type=\"button\" value=\"", out);
  fputs(pageutil::label_attr(Env0("_BTN_CANCEL")).c_str(), out);
  fputs("\" onclick=\"window.close();\">", out);
  if (extra_label) {
    fputs(" <input type=\"button\" value=\"", out);
    fputs(pageutil::label_attr(Env0(extra_label)).c_str(), out);
    fprintf(out, "\" onclick=\"%s\">", extra_onclick);
  }
  form_row_end(out);
  fputs("</table>\n</form>\n\n</body></html>\n", out);
}
