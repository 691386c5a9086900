// web-settings: the appliance's global settings, one section at a time.
//
// The page draws no controls itself: every setting is one run of a setup
// script of ./setupall/ with the setting's key, its label and a few further
// arguments, and the script's rows land in the page as they are printed.
// The sections below are data; the body walks them.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <span>

#include "frame.h"
#include "pageutil.h"

using namespace pageutil;

constexpr PageRow kPageRow = {
    .code = "SE",
    .head = Head::A,
    .head_name = "setupall",
    .script_name = "setupall",
    .script = ScriptBlock::S,
    .page_default = "LAN",
};

namespace {

// How a setting's table is classed.
enum class Cls {
  List,    // always "list"
  Limits,  // "list" while TOTAL_LIMITS is a non-zero number, else "listw"
};

// One text passed between single quotes: a label looked up with Env0, or a
// fixed text.
struct Quoted {
  bool label;
  const char* text;
};

struct Setting {
  int row;           // settings sharing a row stand side by side
  const char* key;   // configuration key
  const char* script;
  Quoted quoted[5];  // the label, then a choice setting's option texts
  int nquoted;
  const char* args;  // further arguments after a blank; nullptr: no blank either
  int width;         // table width in pixels; 0: as wide as its rows
  Cls cls;
};

constexpr Setting plain(int row, const char* key, const char* label, const char* script,
                        const char* args = nullptr, Cls cls = Cls::List, int width = 0) {
  return Setting{row, key, script, {{true, label}}, 1, args, width, cls};
}

constexpr bool L = true;   // Quoted: a label
constexpr bool F = false;  // Quoted: a fixed text

// The choice tables are this wide; so are the other settings of BRO.
constexpr int kNarrow = 300;
// An up arrow scrolls back this far (pixels), by section.
constexpr int kUpNear = 2000;
constexpr int kUpFar = 3000;

constexpr Setting kMisc[] = {
    plain(1, "TCP_TOUT_EST", "_SET_TOUT_EST", "setup1.sh", "1 1"),
    plain(1, "CONNTRACK_MAX", "_SET_CONNTR_MAX", "setup1.sh", "1 1"),
    plain(2, "IPS_DAYS", "_SET_IPS_DAYS", "setup1.sh"),
    {3, "RSY_DAILY", "setup3.sh",
     {{L, "_SET_RSY_DAILY"}, {L, "_RSY_HOURLY"}, {L, "_RSY_DAILY"}, {L, "_RSY_OFF"}}, 4,
     "", kNarrow, Cls::List},
};

constexpr Setting kBro[] = {
    {1, "QOS_BRIDGE", "setup3.sh",
     {{F, ""}, {F, "router"}, {F, "bridge"}, {F, ""}, {F, ""}}, 5, "3", kNarrow, Cls::List},
    plain(2, "IPS_LAN2", "_SET_IPS_LAN2", "setup2.sh", "1", Cls::List, kNarrow),
    plain(3, "IPS_DHCP2", "_SET_IPS_DHCP2", "setup2.sh", "1", Cls::List, kNarrow),
};

constexpr Setting kLan[] = {
    plain(1, "SUBNET", "_SET_SUBNET", "setup1.sh", "3"),
    plain(1, "SMASK", "_SET_SMASK", "setup1.sh", "1"),
    plain(2, "OURDEV", "_SET_LOC_INT", "setup1.sh", "3"),
    plain(2, "ADR", "_SET_LOC_ADD", "setup1.sh", "3"),
};

constexpr Setting kWan[] = {
    plain(1, "ANYDEV", "_SET_ANY_DEV", "setup1.sh", "3"),
    plain(1, "PPP", "_SET_PPP_TYP", "setup2.sh", "3"),
    plain(2, "ANYIP", "_SET_ANY_IP", "setup1.sh", "3"),
};

constexpr Setting kLim[] = {
    plain(1, "TOTAL_LIMITS", "_SET_TOT_LIM", "setup2.sh", "1 0"),
    plain(2, "CONNLIMIT_IN", "_SET_CONN_IN", "setup1.sh", "1", Cls::Limits),
    plain(2, "CONNLIMIT_OUT", "_SET_CONN_OUT", "setup1.sh", "1", Cls::Limits),
    plain(3, "LIMIT_IN", "_SET_LIMIT_IN", "setup1.sh", "1", Cls::Limits),
    plain(3, "LIMIT_OUT", "_SET_LIMIT_OUT", "setup1.sh", "1", Cls::Limits),
    plain(4, "LIMIU_IN", "_SET_LIMIU_IN", "setup1.sh", "1", Cls::Limits),
    plain(4, "LIMIU_OUT", "_SET_LIMIU_OUT", "setup1.sh", "1", Cls::Limits),
};

constexpr Setting kSquid[] = {
    plain(1, "SQUID", "_SET_SQUID", "setup2.sh", "3"),
    plain(2, "SQUID_PORT", "_SET_SQUID_PORT", "setup1.sh", "3"),
    plain(3, "SQUID_HIT_TOS", "_SET_SQUID_HIT_TOS", "setup1.sh", "3"),
};

constexpr Setting kLan2[] = {
    plain(1, "KEEP_DEFAULTROUTE", "_SET_KEEP_DROUTE", "setup2.sh", "1 0"),
    plain(1, "LANDEV", "_SET_LANDEV", "setup1.sh", "3"),
};

constexpr Setting kIps[] = {
    plain(1, "IPS_INIT", "_SET_IPS", "setup2.sh", "1"),
    plain(1, "QOS_INIT", "_SET_QOS", "setup2.sh", "2"),
    plain(2, "QOS_RRD_INIT", "_SET_RRD", "setup2.sh", "2"),
    plain(2, "QOS_LOG", "_SET_LOG_PAC", "setup2.sh", "1"),
    plain(3, "ADMIN_IP1", "_SET_ADMIN_IP1", "setup1.sh", "1"),
    plain(3, "BLACK_IP", "_SET_BLACK_IP", "setup1.sh", "1"),
    plain(4, "IMQ", "_SET_IMQ", "setup2.sh", "3"),
    plain(4, "QOS3", "_SET_QOS3", "setup2.sh", "2"),
    {5, "STR_ALG", "setup3.sh",
     {{L, "_SET_STR_ALG"}, {F, "Knutt-Pratt-Morris"}, {F, "Boyer-Moore"}, {F, ""}, {F, ""}}, 5,
     "1", kNarrow, Cls::List},
};

constexpr Setting kQos[] = {
    plain(1, "QOS_HTB", "_SET_QOS_HTB", "setup2.sh", "2"),
    plain(1, "QOS_HFSC", "_SET_QOS_HFSC", "setup2.sh", "2"),
    plain(2, "QOS_BAND_IN", "_SET_IN_BAND", "setup1.sh", "2"),
    plain(2, "QOS_BAND_OUT", "_SET_OUT_BAND", "setup1.sh", "2"),
    plain(3, "QOS_MAX_IN", "_SET_IN_MAX", "setup1.sh", "2"),
    plain(3, "QOS_MAX_OUT", "_SET_OUT_MAX", "setup1.sh", "2"),
    plain(4, "BAND100", "_SET_BAND100", "setup1.sh"),
};

constexpr Setting kMenu[] = {
    plain(1, "MENU_ACTIVE", "_SET_MENU_ACTIVE", "setup2.sh"),
    plain(1, "MENU_60", "_SET_MENU_60", "setup2.sh"),
    plain(2, "MENU_FLAT", "_SET_MENU_COMPACT", "setup2.sh"),
    plain(2, "LOG_SCA", "_SET_LOG_SCALE", "setup2.sh"),
};

constexpr Setting kNames[] = {
    plain(3, "QNAMES", "_SET_QNAMES", "setup2.sh"),
    plain(3, "FQNAMES", "_SET_FQNAMES", "setup2.sh"),
    plain(4, "SMA_RES", "_SET_SMA_RES", "setup1.sh"),
};

constexpr Setting kDef[] = {
    plain(1, "LAN_SYN_FLO", "_SET_LAN_SYN", "setup1.sh", "1"),
    plain(1, "WAN_SYN_FLO", "_SET_WAN_SYN", "setup1.sh", "1"),
    plain(2, "LAN_PIN_DEA", "_SET_LAN_PIN", "setup1.sh", "1"),
    plain(2, "WAN_PIN_DEA", "_SET_WAN_PIN", "setup1.sh", "1"),
    plain(3, "LAN_LIM_UDP", "_SET_LAN_UDP", "setup1.sh", "1"),
    plain(3, "WAN_LIM_UDP", "_SET_WAN_UDP", "setup1.sh", "1"),
};

constexpr const char* kAnchorsStat[] = {"STAT"};
constexpr const char* kAnchorsMisc[] = {"MISC"};
constexpr const char* kAnchorsBro[] = {"BRO"};
constexpr const char* kAnchorsLan[] = {"LAN", "ALL", "OURDEV", "ADR", "SMASK", "SUBNET"};
constexpr const char* kAnchorsWan[] = {"WAN", "ANYDEV", "ANYIP", "GATEWAY", "PPP"};
constexpr const char* kAnchorsLim[] = {"LIM"};
constexpr const char* kAnchorsSquid[] = {"SQUID"};
constexpr const char* kAnchorsLan2[] = {"LAN2", "KEEP_DEFAULTROUTE", "LANDEV"};
constexpr const char* kAnchorsIps[] = {"QOS", "IPS"};
constexpr const char* kAnchorsQos[] = {"QOS", "QOS_LOG", "QOS_HTB", "QOS_HFSC"};
constexpr const char* kAnchorsMenu[] = {"MENU"};
constexpr const char* kAnchorsNames[] = {"NAMES"};
constexpr const char* kAnchorsDef[] = {"DEF"};

// What a section shows besides its settings.
enum class Extra {
  None,
  Lead,  // the output of `lead` (no arguments) in a table of its own, first
  Stat,  // the statistics program, straight into the page
};

struct Section {
  const char* shows[2];  // the `page` values that show it
  const char* title;     // name in the heading
  const char* heading;   // heading label; nullptr: no heading
  int up;                // scroll distance of the heading's up link
  std::span<const char* const> anchors;
  Extra extra;
  const char* lead;
  std::span<const Setting> settings;
};

// In the order the page tests them. MENU and NAMES stand together; LAN has
// two blocks with WAN, LIM and SQUID between them. The top of the content
// already carries the anchor AUTO, so the AUTO section adds none.
constexpr Section kSections[] = {
    {{"AUTO"}, "AUTO", "_SETTINGS_AUTO", kUpNear, {}, Extra::Lead, "./setupall/set.sh", {}},
    {{"STAT"}, "STAT", nullptr, 0, kAnchorsStat, Extra::Stat, nullptr, {}},
    {{"MISC"}, "MISC", "_SETTINGS_MISC", kUpFar, kAnchorsMisc, Extra::None, nullptr, kMisc},
    {{"BRO"}, "BRO", "_SETTINGS_BRO", kUpFar, kAnchorsBro, Extra::None, nullptr, kBro},
    {{"LAN"}, "LAN", "_SETTINGS_LAN", kUpNear, kAnchorsLan, Extra::Lead, "./setupall/setupall.sh", kLan},
    {{"WAN"}, "WAN", "_SETTINGS_WAN", kUpNear, kAnchorsWan, Extra::None, nullptr, kWan},
    {{"LIM"}, "LIM", "_SETTINGS_LIM", kUpFar, kAnchorsLim, Extra::None, nullptr, kLim},
    {{"SQUID"}, "SQUID", "_SETTINGS_SQUID", kUpNear, kAnchorsSquid, Extra::None, nullptr, kSquid},
    {{"LAN"}, "LAN", nullptr, 0, kAnchorsLan2, Extra::None, nullptr, kLan2},
    {{"IPS"}, "IPS", "_SETTINGS_IPS", kUpNear, kAnchorsIps, Extra::None, nullptr, kIps},
    {{"QOS"}, "QOS", "_SETTINGS_QOS", kUpNear, kAnchorsQos, Extra::None, nullptr, kQos},
    {{"MENU", "NAMES"}, "MENU", "_SETTINGS_MENU", kUpFar, kAnchorsMenu, Extra::None, nullptr, kMenu},
    {{"MENU", "NAMES"}, "NAMES", "_SETTINGS_NAMES", kUpFar, kAnchorsNames, Extra::None, nullptr, kNames},
    {{"DEF"}, "DEF", "_SETTINGS_DEF", kUpFar, kAnchorsDef, Extra::None, nullptr, kDef},
};

// The section bar's order; STAT is added when the statistics program exists.
constexpr const char* kBar[] = {"BRO", "AUTO", "LAN", "WAN", "IPS", "QOS", "MENU",
                                "NAMES", "MISC", "LIM", "DEF", "SQUID"};
constexpr const char* kStatProgram = "/ips/qos/wy/qos9.wy";
constexpr const char* kNameFile = "/ips/tmp/NAM";

bool shows(const Section& s) {
  for (const char* name : s.shows)
    if (name && std::strcmp(page, name) == 0) return true;
  return false;
}

// ./setupall/SCRIPT KEY 'LABEL' ... ARGUMENTS
void run_setting(const Setting& s) {
  Command cmd;
  cmd.add("./setupall/").add(s.script).add(" ").add(s.key);
  for (int i = 0; i < s.nquoted; ++i) {
    const Quoted& q = s.quoted[i];
    cmd.add(" '").add(sh_single(q.label ? Env0(q.text) : q.text)).add("'");
  }
  if (s.args) cmd.add(" ").add(s.args);
  doexec(cmd.c_str());
}

void setting_table(const Setting& s, bool limits_on) {
  const char* cls = (s.cls == Cls::Limits && !limits_on) ? "listw" : "list";
  if (s.width)
    putf("<table class=\"%s\" width=\"%d\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n", cls,
         s.width);
  else
    putf("<table class=\"%s\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n", cls);
  run_setting(s);
  put("</table>\n");
}

// A layout table, one row per row number; a setting alone spans its row.
void setting_rows(std::span<const Setting> settings) {
  if (settings.empty()) return;
  // Read once, before the first script of the section runs.
  const bool limits_on = std::atoi(Env0("TOTAL_LIMITS")) != 0;
  put("<table align=\"center\" cellspacing=\"0\" cellpadding=\"4\" border=\"0\">\n");
  for (size_t i = 0; i < settings.size();) {
    size_t end = i + 1;
    while (end < settings.size() && settings[end].row == settings[i].row) ++end;
    put("<tr>\n");
    for (size_t k = i; k < end; ++k) {
      put(end - i == 1 ? "<td colspan=\"2\" align=\"center\" valign=\"top\">\n"
                       : "<td align=\"center\" valign=\"top\">\n");
      setting_table(settings[k], limits_on);
      put("</td>\n");
    }
    put("</tr>\n");
    i = end;
  }
  put("</table>\n");
}

void heading(const Section& s) {
  putf("<table width=\"610\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n"
       "<tr><td width=\"30\"><a href=\"javascript:scrollBy(0,-%d)\">"
       "<img border=\"0\" src=\"gi/up0.gif\"></a></td>\n"
       "<td class=\"xed\" align=\"center\">%s %s</td></tr>\n</table>\n",
       s.up, s.title, Env0(s.heading));
}

void section(const Section& s) {
  for (const char* a : s.anchors) putf("<a name=\"%s\"></a>\n", a);
  if (s.heading) heading(s);
  if (s.extra == Extra::Stat) {
    Command cmd;
    cmd.add("./qos9.wy '").add(sh_single(lang)).add("'");
    doexec(cmd.c_str());
    return;
  }
  if (s.extra == Extra::Lead) {
    put("<table class=\"list\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n");
    doexec(s.lead);
    put("</table>\n");
  }
  setting_rows(s.settings);
}

void title_bar() {
  putf("<table class=\"list\" width=\"95%%\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" "
       "border=\"0\">\n"
       "<tr class=\"table11\"><td width=\"30\"></td>\n"
       "<td align=\"center\"><img align=\"absmiddle\" border=\"0\" src=\"./gr/tool2.gif\"> &nbsp; "
       "<b>%s</b></td>\n"
       "<td width=\"30\"><a href=\"javascript:help('setupall','%s')\">"
       "<img name=\"imghelp\" border=\"0\" src=\"gr/minihelp.gif\"></a></td></tr>\n</table>\n",
       Env0("_GSETTINGS_"), js(page).c_str());
}

void section_bar(bool with_stat) {
  put("<table align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n"
      "<tr><td class=\"blue\" align=\"center\">");
  bool first = true;
  auto link = [&](const char* name) {
    if (!first) put("&nbsp; l &nbsp;");
    first = false;
    putf("<a href=\"javascript:page2('%s')\"> %s </a>", name, name);
  };
  for (const char* name : kBar) link(name);
  if (with_stat) link("STAT");
  put("</td></tr>\n</table>\n");
}

}  // namespace

int ABC() {
  struct stat st;
  const bool with_stat = stat(kStatProgram, &st) == 0;

  put("<body onload=\"maybename()\" topmargin=\"15\" leftmargin=\"0\" "
      "background=\"graphs/bg-vell.gif\" onmouseout=\"window.status='wy'; return true\">\n");

  // The name left by the last change is shown once: reading removes it.
  putf("<form name=\"FORMX\">\n<input type=\"hidden\" name=\"lastname\" value=\"%s\">\n"
       "<input type=\"hidden\" name=\"ile\" value=\"0\">\n</form>\n",
       html(oneread(kNameFile)).c_str());

  title_bar();
  section_bar(with_stat);
  putf("<table width=\"700\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n"
       "<tr><td class=\"red\" align=\"center\">%s</td>\n"
       "<td class=\"green\" align=\"center\">%s</td></tr>\n</table>\n",
       Env0("_SET_REL_IPS"), Env0("_SET_REL_QOS"));

  put("<table align=\"center\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n"
      "<tr><td align=\"center\">\n<center>\n<form name=\"FORM1\">\n"
      "<input type=\"text\" size=\"4\" style=\"display: none\">\n"
      "<table class=\"list\" align=\"center\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">\n");
  doexec("./setupall/setup0.sh");
  put("</table>\n<a name=\"AUTO\"></a>\n");

  for (const Section& s : kSections)
    if (shows(s)) section(s);

  put("</form>\n</center>\n</td></tr>\n</table>\n</body></html>\n");
  return 0;
}
