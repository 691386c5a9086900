// web-hostlist: the menu bar above one host list of the frameset.
//
// Installed as web-hostlist-in and web-hostlist-out; the name it was started
// under picks the direction, which names its script, title and help topic
// and gives the outgoing bar's pictures the suffix 1.
#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "pageutil.h"

using namespace pageutil;

namespace {

void settle_direction();

const char* direction = "out";  // "in" or "out"
const char* suffix = "1";       // picture suffix: "" in, "1" out

}  // namespace

// The body writes the whole document itself: no head template, no script
// block from the frame.
constexpr PageRow kPageRow = {
    .code = "QM",
    .after_lang = settle_direction,
};

namespace {

// Host numbers are at most this long; longer words of ALL name no host file
// this bar can trust and are left out.
constexpr std::size_t kHostMax = 4;
constexpr const char* kNameDir = "/ips/nam/";

// "in" anywhere in the invocation name, directories included, means in.
void settle_direction() {
  const bool in = argv0 && std::strstr(argv0, "in");
  direction = in ? "in" : "out";
  suffix = in ? "" : "1";
}

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  const char* p = text;
  while (*p) {
    p += std::strspn(p, " \t");
    std::size_t n = std::strcspn(p, " \t");
    if (n) out.emplace_back(p, n);
    p += n;
  }
  return out;
}

// The hosts of ALL without the router: its first occurrence as a whole word
// goes, later ones stay.
std::vector<std::string> hosts() {
  std::vector<std::string> list = words(Env_("ALL"));
  const std::string adr = Env_("ADR");
  if (!adr.empty()) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == adr) {
        list.erase(it);
        break;
      }
  }
  return list;
}

// The display name of a host, control characters turned into blanks.
std::string display_name(const std::string& host) {
  std::string path = std::string(kNameDir) + host;
  std::string name = oneread_(path.c_str());
  for (char& c : name)
    if (c >= 1 && c <= 31) c = ' ';
  return name;
}

void host_selector() {
  putf("<select name=\"all\" class=\"sele\" title=\"%s\" onchange=\"selip(this)\">\n",
       label_attr(Env0("_002")).c_str());
  for (const std::string& host : hosts()) {
    if (host.size() > kHostMax) continue;
    std::string h = html(host.c_str());
    putf("<option value=\"%s\">%s %s</option>\n", h.c_str(), h.c_str(),
         html(display_name(host).c_str()).c_str());
  }
  std::string adr = html(Env_("ADR"));
  putf("<option value=\"%s\">%s %s</option>\n", adr.c_str(), adr.c_str(), Env_("_ROUTER"));
  putf("<option selected value=\"*\">* %s</option>\n", Env_("_WSZ"));
  put("</select>\n");
}

struct Button {
  const char* link;
  const char* picture;  // gr/<picture><suffix>.gif
  const char* title;    // title label
};

constexpr Button kButtons[] = {
    {"javascript:live()", "live", "_003"},      {"javascript:details()", "details", "_004"},
    {"javascript:setup()", "setup", "_001"},    {"javascript:print()", "report", "_MRD"},
    {"javascript:all()", "all", "_XRD"},        {"javascript:mini()", "ga", "_MIN"},
};
// A grey bar follows the third, fourth and fifth button.
constexpr std::size_t kFirstBar = 2;
constexpr std::size_t kLastBar = 4;

void icon_link(const char* link, const std::string& picture, const char* title) {
  putf("<a href=\"%s\"><img width=\"16\" height=\"16\" border=\"0\" src=\"gr/%s.gif\" "
       "title=\"%s\"></a>\n",
       link, picture.c_str(), label_attr(Env0(title)).c_str());
}

void button_row() {
  for (std::size_t i = 0; i < std::size(kButtons); ++i) {
    icon_link(kButtons[i].link, std::string(kButtons[i].picture) + suffix, kButtons[i].title);
    if (i >= kFirstBar && i <= kLastBar)
      put("<font color=\"silver\" style=\"font-size: 16px; font-family: Arial\">l</font>\n");
  }
}

void head() {
  put("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n");
  putf("<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"styles/style2.css\" />\n"
       "<script language=\"JavaScript\" src=\"%s/help.js\"></script>\n"
       "<script language=\"JavaScript\" src=\"js/help.js\"></script>\n"
       "<script language=\"JavaScript\" src=\"js/web-hostlist-%s.js\"></script>\n"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\" />\n"
       "<title>wy qos_%s</title>\n</head>\n",
       url(lang).c_str(), direction, charset, direction);
}

}  // namespace

int ABC() {
  head();
  put("<body background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\">\n"
      "<form name=\"FORM1\">\n"
      "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>\n<td>\n"
      "<table class=\"list\" height=\"37\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "border=\"0\"><tr><td>\n"
      "<table class=\"list\" width=\"95%\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" "
      "border=\"0\">\n<tr class=\"table11\"><td>\n"
      "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>\n");

  put("<td width=\"7%\" align=\"center\">\n");
  icon_link("javascript:live1()", std::string("live") + suffix + "_1", "_000");
  put("</td>\n");

  putf("<td width=\"92%%\" nowrap>\n<script language=\"JavaScript\">\n"
       "var ip='*'; var sub='%s'; var adr='%s';\n</script>\n",
       js(Env_("SUBNET")).c_str(), js(Env_("ADR")).c_str());
  host_selector();
  button_row();
  put("</td>\n");

  putf("<td align=\"center\"><a href=\"javascript:help('web-hostlist-%s')\">"
       "<img border=\"0\" src=\"gr/minihelp.gif\" title=\"%s\"></a></td>\n",
       direction, label_attr(Env0("__001")).c_str());

  put("</tr></table>\n</td></tr>\n</table>\n</td></tr></table>\n</td>\n");
  if (std::strstr(Env_("HTTP_USER_AGENT"), "MSIE")) put("<td width=\"15\">&nbsp;</td>\n");
  put("</tr></table>\n</form>\n</body></html>\n");
  return 0;
}
