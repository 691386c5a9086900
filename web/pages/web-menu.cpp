// web-menu: the top frame of the administration interface.
//
// Profile name, the toolbar, the display options of the two host lists, the
// width ratio links, language flags and version, and hidden fields with the
// server's date and time and the operator for the page's scripts.
#include <cstdio>
#include <cstring>
#include <string>

#include "frame.h"
#include "pageutil.h"

using namespace pageutil;

namespace {

// Hooks named in kPageRow; they are declared here because the row comes before their bodies.
void read_menu_fields();
void load_languages();

// Filled by read_menu_fields and cut to fit; only the onload call to initgroup reads it, escaped
// as a script string.
char group[64];      // 63 characters
char languages[64];  // 63 characters
// Decide which of each list's options the menu shows checked.
ListFields left, right;

}  // namespace

// read_menu_fields is hooked before the language and load_languages after it, so the language list
// is read once the page's language is set.
constexpr PageRow kPageRow = {
    .code = "QT",
    .force_labels = true,
    .head = Head::M,
    .script = ScriptBlock::SPrime,
    .load_version = true,
    .before_lang = read_menu_fields,
    .after_lang = load_languages,
};

namespace {

// Its contents fill the read-only profile box at the left of the bar, escaped for HTML.
constexpr const char* kProfileFile = "/ips/sch/cur";

// The fields lsel and rsel of the list pages mean nothing here.
void read_menu_fields() {
  field("group", group, sizeof group);
  left = list_fields('l');
  right = list_fields('r');
}

// The flags come from ".lang" whether or not the request named a language.
void load_languages() {
  MyEnv("", ".lang", "", 1);
  // A list longer than 63 characters loses its tail, possibly mid-word, and that partial word then
  // names a flag picture.
  std::snprintf(languages, sizeof languages, "%s", Env_("languages"));
}

// One toolbar link; image is the img name passed to changeIt, together with the picture to show.
struct Button {
  const char* link;
  const char* image;  // image name
  const char* base;   // picture gr/<base>.gif, roll-over gr/<base>_.gif
  const char* title;  // title label
};

// Drawn left to right in this order; only the entry whose image is kHelpImage gets the browser
// appended to its title.
constexpr Button kToolbar[] = {
    {"javascript:setupall()", "imgsetup", "tool2", "_001"},
    {"javascript:retup()", "imgretup", "retup", "_00R"},
    {"javascript:detup()", "imgdetup", "detup", "_00D"},
    {"javascript:iptablesall()", "imgiptables", "ips", "_002"},
    {"javascript:tcall()", "imgtc", "qos", "_003"},
    {"javascript:servicesall()", "imgservices", "file", "_004"},
    {"javascript:pass()", "imgpass", "key", "_005"},
    {"javascript:load()", "imgload", "load", "_122"},
    {"javascript:save()", "imgsave", "save", "_123"},
    {"javascript:sche()", "imgsche", "sche", "_124"},
    {"javascript:update()", "imgupdate", "update", "_126"},
    {"javascript:parent.location.reload(true)", "imgrel", "reload", "_125"},
    {"javascript:help('web-menu')", "imghelp", "maxhelp", "__001"},
};
// The help button's title also names the browser.
constexpr const char* kHelpImage = "imghelp";

void button(const Button& b) {
  std::string title = label_attr(Env0(b.title));
  if (std::strcmp(b.image, kHelpImage) == 0) title += " " + html(Env_("HTTP_USER_AGENT"));
  // Over the link changeIt gets gr/<base>_.gif and on leaving gr/<base>.gif, so each base needs
  // both pictures, e.g. gr/tool2_.gif and gr/tool2.gif.
  putf("<a href=\"%s\" onmouseover=\"changeIt('%s', 'gr/%s_.gif');\" "
       "onmouseout=\"changeIt('%s', 'gr/%s.gif');\">"
       "<img name=\"%s\" src=\"gr/%s.gif\" border=\"0\" title=\"%s\"></a>\n",
       b.link, b.image, b.base, b.image, b.base, b.image, b.base, title.c_str());
}

// One control of a list's options table.
struct Control {
  const char* name;     // left list's input name; the right list's adds "_"
  const char* type;     // "checkbox" or "radio"
  const char* value;    // radio value, or nullptr
  bool reloads;         // clicking reloads the list
  const char* caption;  // caption label
  const char* title;    // title label
};

// Both lists share these input names, and the right list's names carry the "_" suffix; the three
// refresh radios share rbox, so only one per list is on.
constexpr Control kFlat = {"flatbox", "checkbox", nullptr, true, "_006", "_007"};
constexpr Control kActive = {"allbox", "checkbox", nullptr, true, "_008", "_009"};
constexpr Control kPause = {"refbox", "checkbox", nullptr, false, "_010", "_011"};
constexpr Control kRefr1 = {"rbox", "radio", "1", true, "_012", "_013"};
constexpr Control kRefr10 = {"rbox", "radio", "10", true, "_014", "_015"};
constexpr Control kRefr60 = {"rbox", "radio", "60", true, "_016", "_017"};

// Radios reload only once they are checked: kRefr10 on the right list gets onclick="if (checked)
// reload2();", while a check box with reloads set reloads on every click.
void control(const Control& c, bool right_list, bool checked) {
  const char* suffix = right_list ? "_" : "";
  const char* reload = right_list ? "reload2();" : "reload1();";
  putf("<td nowrap>%s<br><input type=\"%s\" name=\"%s%s\"", Env0(c.caption), c.type, c.name, suffix);
  if (c.value) putf(" value=\"%s\"", c.value);
  if (c.reloads) putf(" onclick=\"%s%s\"", c.value ? "if (checked) " : "", reload);
  putf(" title=\"%s\"%s></td>\n", label_attr(Env0(c.title)).c_str(), checked ? " checked" : "");
}

constexpr const char* kGap = "<td>&nbsp;</td>\n";

// One row per list: flat, active and pause boxes, then the 1, 10 and 60 second radios, each
// checked from the request or, where it carries nothing, from the settings.
void list_options(const ListFields& f, bool right_list) {
  const bool sixty = setting_on("MENU_60");
  put("<table cellpadding=\"0\" cellspacing=\"1\" border=\"0\"><tr>\n");
  control(kFlat, right_list, list_option(f.flat, "MENU_FLAT"));
  put(kGap);
  control(kActive, right_list, list_option(f.active, "MENU_ACTIVE"));
  put(kGap);
  // Only the value 2 counts as paused; any other pause value leaves the box clear.
  control(kPause, right_list, f.pause == 2);
  // An empty cell plus a gap set the pause box apart from the refresh radios.
  put("<td></td>\n");
  put(kGap);
  control(kRefr1, right_list, f.refr == 1);
  put(kGap);
  // A refr of 0 means no interval was given: MENU_60 then picks 60, else 10. A refr such as 5
  // checks no radio at all.
  control(kRefr10, right_list, f.refr == 10 || (f.refr == 0 && !sixty));
  put(kGap);
  control(kRefr60, right_list, f.refr == 60 || (f.refr == 0 && sixty));
  put("</tr></table>\n");
}

// The value goes into the attribute as given, so callers escape anything from outside first, as
// date_fields does with html().
void hidden(const char* name, const std::string& value) {
  putf("<input type=\"hidden\" name=\"%s\" value=\"%s\">\n", name, value.c_str());
}

// The server's date and time for the clock script.
void date_fields() {
  // The _DATE label is used as date's format, passed through sh_double and set inside double
  // quotes of the command.
  std::string date_cmd = std::string("date +\"") + sh_double(Env0("_DATE")) + "\"";
  std::string first_line = readexec(date_cmd.c_str());
  // Only the first line is kept; with no newline, find returns npos and substr keeps the whole
  // output.
  first_line = first_line.substr(0, first_line.find('\n'));
  hidden("__DATE", html(first_line.c_str()));

  std::string ymd = xyz_date_y_m_d(0);  // yyyy.mm.dd
  std::string hms = xyz_time_h_m_s(0);  // hh:mm:ss
  // Fixed positions: year at 0 (4 characters), month at 5 and day at 8, skipping the dots; hours,
  // minutes and seconds sit at 0, 3 and 6 of hh:mm:ss.
  hidden("YEAR", ymd.substr(0, 4));
  hidden("MONTH", ymd.substr(5, 2));
  hidden("DAY", ymd.substr(8, 2));
  hidden("HOUR", hms.substr(0, 2));
  hidden("MINUTE", hms.substr(3, 2));
  hidden("SECOND", hms.substr(6, 2));
  hidden("OPERATOR", html(Env0("REMOTE_USER")));
  // RIGHTS is the constant 1 for every operator.
  hidden("RIGHTS", "1");
}

void ratio_links() {
  put("<a href=\"javascript:lrplus('60','40')\" title=\"66%,33%\"><b>2:1</b></a> | "
      "<a href=\"javascript:lrplus('50','50')\" title=\"50%,50%\"><b>1:1</b></a> | "
      "<a href=\"javascript:lrplus('40','60')\" title=\"33%,66%\"><b>1:2</b></a>\n");
}

void language_flags() {
  put("<td class=\"table11l\" width=\"100\">");
  // strtok_r writes NULs into what it splits, so it works on a copy and languages stays whole; the
  // copy ends in a NUL because snprintf terminated languages.
  char words[sizeof languages];
  std::memcpy(words, languages, sizeof words);
  // Words split on blanks and tabs; each becomes a langie link with the word escaped for
  // JavaScript and the picture flags/<word>.gif. An empty list leaves the cell empty.
  for (char* save = nullptr, *w = strtok_r(words, " \t", &save); w; w = strtok_r(nullptr, " \t", &save))
    putf("&nbsp;<a href=\"javascript:langie('%s')\"><img border=0 src=\"flags/%s.gif\"></a>&nbsp;",
         js(w).c_str(), url(w).c_str());
  put("</td>\n");
}

void version_cell() {
  // The version text comes from QVERSION; the two read-only boxes start out holding a single
  // blank.
  putf("<td class=\"table12b\" width=\"5\"></td>\n"
       "<td class=\"table12b\" width=\"1\">\n"
       "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n"
       "<tr><td align=\"center\"><img border=\"0\" src=\"gi/slackware50.png\"></td></tr>\n"
       "<tr><td align=\"center\" nowrap>%s</td></tr>\n"
       "<tr><td><input type=\"text\" name=\"buzia\" size=\"12\" value=\" \" readonly></td></tr>\n"
       "<tr><td><input type=\"text\" name=\"buzia0\" size=\"12\" value=\" \" readonly></td></tr>\n"
       "</table>\n</td>\n",
       Env_("QVERSION"));
}

}  // namespace

int ABC() {
  // The form is named zegar; onload hands the group to initgroup before initclock and startclock
  // run.
  putf("<body background=\"graphs/bg-vell.gif\" "
       "onmouseout=\"parent.window.status='wy'; return true;\" "
       "onload=\"initgroup('%s');initclock();startclock();\">\n"
       "<form name=\"zegar\" onSubmit=\"0\">\n",
       js(group).c_str());
  put("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr><td>\n"
      "<table class=\"list\" height=\"90\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "border=\"0\"><tr>\n");

  // The file is read again on every request, so the box shows what it holds at that moment.
  std::string profile = oneread_nl(kProfileFile);
  putf("<td width=\"90\" align=\"center\" background=\"gi/logo.gif\">"
       "<input type=\"text\" name=\"profile\" size=\"12\" value=\"%s\" readonly></td>\n",
       html(profile.c_str()).c_str());
  put("<td class=\"table12b\" width=\"5\"></td>\n");

  put("<td class=\"table12b\">\n<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "border=\"0\">\n<tr class=\"table12b\"><td colspan=\"3\" align=\"center\">\n");
  for (const Button& b : kToolbar) button(b);
  put("</td></tr>\n<tr>\n<td class=\"listb\">\n<!-- web-menu.sh -->\n");
  // The date fields sit in the left options cell ahead of its table, inside the zegar form.
  date_fields();
  // Left list first with plain names and reload1, right list last with "_" names and reload2; the
  // ratio links stand in the middle cell.
  list_options(left, false);
  put("</td>\n<td class=\"listb\" align=\"center\">\n");
  ratio_links();
  put("</td>\n<td class=\"listb\">\n");
  list_options(right, true);
  put("<!-- web-menu.sh eof -->\n</td>\n</tr>\n</table>\n</td>\n");

  // The flags and the version cell close the bar to the right of the toolbar table.
  language_flags();
  version_cell();
  put("</tr></table>\n</td></tr></table>\n</form>\n</body></html>\n");
  return 0;
}
