// web-live: the last minute of traffic of one host, group or class.
//
// The object X and the per-host files under /ips decide which of three
// reporting scripts runs; its HTML output fills the content cell under a
// header bar with the two detail views, a refresh button and a check box.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "pageutil.h"

namespace {

constexpr int kFieldMax = 16;    // X, Y, Z: 15 characters
constexpr int kCommandMax = 4096;

char X[kFieldMax], Y[kFieldMax], Z[kFieldMax];
const char* object_text = "";  // X after its last dot
bool class_flag = false;
bool group_flag = false;

// A label inside a double-quoted attribute (a picture's or link's title).
void put_label(FILE* out, const char* key) {
  fputs(pageutil::label_attr(Env0(key)).c_str(), out);
}

bool exists(const char* pattern, const char* word) {
  char name[256];
  snprintf(name, sizeof name, pattern, word);
  struct stat st;
  return stat(name, &st) == 0;
}

// The object goes into a shell command between double quotes; only digits
// and dots (addresses and numbers) are let through.
bool valid_object(const char* s) {
  return strspn(s, "0123456789.") == strlen(s);
}

void settle_object() {
  cgiFormString("X", X, sizeof X);
  cgiFormString("Y", Y, sizeof Y);
  cgiFormString("Z", Z, sizeof Z);
  const char* dot = strrchr(X, '.');
  object_text = dot ? dot + 1 : X;
  int number = atoi(object_text);
  class_flag = number > 0 && (number == atoi(Env_("CL_P2P")) || number == atoi(Env_("CL_IPP2P")));
  if (number > 254)
    group_flag = true;
  else
    group_flag = exists("/ips/gro/c-%s", object_text) || exists("/ips/gro/s-%s", object_text);
  if (group_flag && exists("/ips/ali/%s-ip", object_text)) group_flag = false;
}

// Command templates by object kind and direction (outgoing, incoming); the
// "%s" is the object. A host's outgoing command carries an empty argument
// before it.
enum Kind { kHost, kGroup, kClass };
constexpr const char* kCommands[3][2] = {
    {"./qos2_last_minute.sh -o \"\" \"%s\"", "./qos2_last_minute.sh -i \"%s\""},
    {"./qos3_last_minute.sh -o \"%s\"", "./qos3_last_minute.sh -i \"%s\""},
    {"./qos4_last_minute.sh -o \"%s\"", "./qos4_last_minute.sh -i \"%s\""},
};

// The class flag wins over the group flag; a host gets X as received, a
// group or class its number.
void compose_command(char* cmd, size_t size) {
  Kind kind = class_flag ? kClass : group_flag ? kGroup : kHost;
  int in = strcmp(Y, "in") == 0 ? 1 : 0;
  snprintf(cmd, size, kCommands[kind][in], kind == kHost ? X : object_text);
}

void header_row(FILE* out) {
  fputs("<tr><td colspan=\"12\" class=\"table11\" align=\"center\"><span class=\"list\">", out);
  fputs("<img align=\"absmiddle\" border=\"0\" src=\"gi/midiclock.gif\" title=\"", out);
  put_label(out, "_SHOW");
  fputs("\"> <a href=\"javascript:refbox0();location.replace('details10.wy' + "
        "document.location.search );\" title=\"", out);
  put_label(out, "_LAST_10S");
  fprintf(out, "\">%s</a> <a href=\"javascript:refbox0();location.replace('detailsx.wy' + "
               "document.location.search );\" title=\"", Env0("_10S"));
  put_label(out, "_ANY_PERIOD");
  fprintf(out, "\">%s</a></span>\n", Env0("_ANY"));
  fputs("<a href=\"javascript:refbox0();reload1()\"><img align=\"absmiddle\" border=\"0\" "
        "src=\"gr/refresh.gif\" title=\"", out);
  put_label(out, "_REF");
  fprintf(out, "\"></a> %s <input type=\"checkbox\" name=\"refbox\" checked></td>\n", Env0("_PAU"));
  fputs("<td class=\"table11\" align=\"right\"><a href=\"javascript:help('details')\">"
        "<img border=\"0\" src=\"gr/minihelp.gif\" title=\"", out);
  put_label(out, "__001");
  fputs("\"></a></td></tr>\n", out);
}

}  // namespace

constexpr PageRow kPageRow = {.code = "DE", .head = Head::A, .head_name = "details",
                              .script_name = "details", .script = ScriptBlock::S,
                              .load_version = true, .after_charset = settle_object};

int ABC() {
  FILE* out = cgiOut;
  fputs("<body onload=\"startclock();\" topmargin=\"15\" leftmargin=\"0\" "
        "background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\">\n"
        "<table width=\"100%\" height=\"95%\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
        "border=\"0\">\n<tr><td valign=\"top\" align=\"center\">\n<center>\n<form name=\"FORM1\">\n"
        "<table class=\"list\" width=\"95%\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" "
        "border=\"0\">\n", out);
  header_row(out);
  fputs("<tr><td colspan=\"13\" class=\"table11c\" align=\"left\" nowrap><br>\n", out);
  if (valid_object(X)) {
    char cmd[kCommandMax];
    compose_command(cmd, sizeof cmd);
    doexec(cmd);
  } else {
    fputs("invalid object<br>\n", out);
  }
  fputs("</td></tr>\n</table>\n</form>\n</center>\n</td></tr></table>\n</body></html>\n", out);
  return 0;
}
