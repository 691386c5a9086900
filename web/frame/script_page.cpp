// Bodies of the script pages and the query decoder of the apply pages.
#include "script_page.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kQueryMax = 1024;  // characters of QUERY_STRING decoded
// The longest posted body handed on in QUERY_STRING. The kernel refuses to
// start a program with a longer environment string (128 KiB), so a larger
// body would keep the script from running at all; beyond this the script
// sees the query the server gave (empty for a POST) and reports what is
// missing.
constexpr std::size_t kPostedQueryMax = 65536;
char all[kQueryMax + 2];         // the raw query, cut
char all2[kQueryMax + 2];        // its decoding

// Openings and closings are written literally: their "100%" and "95%" are
// text, not conversions.
constexpr const char* kOpenR =
    "<body onload=\"z()\" background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; "
    "return true\">"
    "<Table valign=center width=100% height=95% align=center cellspacing=0 cellpadding=0 "
    "border=0>\n<Tr><Td valign=center align=center>\n<center>\n<form name=FORM1 action=>\n"
    "<table valign=center align=center cellspacing=0 cellpadding=2 border=0>\n"
    "<tr><td colspan=12 class=table11b align=center nowrap>\n";
constexpr const char* kCloseR =
    "</td></tr></table>\n</form>\n</center>\n</Td></Tr></Table>\n"
    "\n</body></html>\n";

constexpr const char* kOpenT1 =
    "<body  background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; return true\">"
    "<br><br>\n\n<table height=40 width=\"90%\" align=center class=list cellpadding=2 "
    "cellspacing=0 border=0>\n<tr class=table11><td colspan=2 align=center><img "
    "align=absmiddle border=0 src=\"";
constexpr const char* kOpenT2 = "\"> &nbsp; <b>";
constexpr const char* kOpenT3 = "</b> </td></tr>\n</table><br>\n\n<form name=form1 action=\"";
constexpr const char* kOpenT4 =
    "\">\n\n<table width=\"90%\" class=list align=center cellspacing=0 cellpadding=2 "
    "border=0>\n\n<tr class=table11><td align=right>\n<td align=center>\n";
constexpr const char* kCloseT =
    "</td></tr>\n</table>\n\n</form>\n "
    "\n</body></html>\n";

constexpr const char* kOpenP =
    "<body background=\"graphs/bg-vell.gif\"  onmouseout=\"window.status='wy'; return true\">"
    "<Table valign=center width=100% height=95% align=center cellspacing=0 cellpadding=0 "
    "border=0>\n<Tr><Td valign=center align=center>\n<center>\n"
    "<table valign=center align=center cellspacing=0 cellpadding=2 border=0>\n"
    "<tr><td colspan=12 class=table11b align=left nowrap>\n<pre>";
// The closing form tag has no opening one in this body; browsers ignore it.
constexpr const char* kCloseP =
    "</pre></td></tr></table>\n</form>\n</center>\n</Td></Tr></Table>\n"
    "\n</body></html>\n";

constexpr const char* kOpenG1 =
    "<body topmargin=\"15\" leftmargin=\"0\" background=\"graphs/bg-vell.gif\" "
    "onmouseout=\"window.status='wy'; return true\"";
constexpr const char* kOpenG2 =
    ">\n<form name=\"zegar\">\n\n<Table valign=\"center\" width=\"100%\" height=\"95%\" "
    "align=\"center\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n"
    "<Tr><Td valign=\"center\" align=\"center\">\n<center>\n"
    "<table class=\"list\" valign=\"center\" align=\"center\" cellspacing=\"0\" "
    "cellpadding=\"0\" border=\"0\">\n<tr><td colspan=\"";
constexpr const char* kOpenG3 = "\" class=\"table10\" align=\"center\" nowrap>";
constexpr const char* kCloseG =
    "</td></tr></table>\n</center>\n</Td></Tr></Table>\n</form>\n</body></html>\n";

void put(const char* text) {
  if (text) fputs(text, cgiOut);
}

// A form posted to a script page reaches its script as a query would: the
// body goes into QUERY_STRING, so a script reads its fields the same way for
// GET and POST, and a password sent by POST never stands in a URL.
void posted_form_as_query() {
  const char* body = cgi_form_body();
  if (body && std::strlen(body) <= kPostedQueryMax) setenv("QUERY_STRING", body, 1);
}

}  // namespace

int x2i(int ch) {
  if (ch >= '1' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

int all2all() {
  posted_form_as_query();
  all[0] = all2[0] = '\0';
  if (const char* query = getenv("QUERY_STRING")) snprintf(all, kQueryMax + 1, "%s", query);
  all[kQueryMax] = all2[kQueryMax] = '\0';

  const char* in = all;
  char* out = all2;
  while (*in) {
    if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else if (*in == '%') {
      if (!in[1] || !in[2]) break;  // an escape cut short is dropped
      *out++ = static_cast<char>(16 * x2i(static_cast<unsigned char>(in[1])) +
                                 x2i(static_cast<unsigned char>(in[2])));
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  setenv("QUERY_STRING2", all2, 1);
  return 1;
}

void decode_query() { all2all(); }

int script_body(const ScriptBody& body) {
  const char* close = "";
  switch (body.kind) {
    case Body::R:
      put(kOpenR);
      close = kCloseR;
      break;
    case Body::T:
      put(kOpenT1);
      put(body.icon);
      put(kOpenT2);
      put(Env0("_TITLE"));
      put(kOpenT3);
      put(body.action);
      put(kOpenT4);
      close = kCloseT;
      break;
    case Body::P:
      put(kOpenP);
      close = kCloseP;
      break;
    case Body::G:
      put(kOpenG1);
      put(body.tag_end);
      put(kOpenG2);
      put(body.columns);
      put(kOpenG3);
      close = kCloseG;
      break;
  }
  // The opening reaches the browser before the script starts, however long
  // the script then runs.
  fflush(cgiOut);
  posted_form_as_query();
  // An apply page says what it does while it does it (checking, applying).
  if (body.kind == Body::R) {
    doexecflush(body.script);
  } else {
    doexec(body.script);
  }
  put(close);
  return 0;
}
