// The page frame: cgiMain of every page program, driven by the program's row.
#include "frame.h"

#include <cstdlib>

#include "site_origin.h"

char lang[4];
char copt[8];
int nopt;
const char* charset;
char path[4097];
char page[10];

namespace {

constexpr int kLangField = 2;  // characters of "lang" taken from a request
constexpr int kLangFile = 3;   // characters of "lang" taken from ".lang"
constexpr int kOptField = 5;
constexpr int kPageField = 7;
constexpr const char* kDefaultLang = "en";
constexpr const char* kDefaultCharset = "ISO-8859-1";

// What fills the one "%s" of a head line.
enum class Arg { None, HeadName, Lang, Script, Charset };
struct Line {
  const char* text;
  Arg arg;
};

constexpr Line kOpen{"<head> \n", Arg::None};
constexpr Line kStyle{
    "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"styles/style2.css\" />\n",
    Arg::None};
constexpr Line kTitle{"<title>wy %s</title>\n", Arg::HeadName};
constexpr Line kAjaxTitle{"<title>wy ajax %s</title>\n", Arg::HeadName};
constexpr Line kMenuTitle{"<title>wy web-menu</title>\n", Arg::None};
constexpr Line kLangHelp{"<script language=\"JavaScript\" src=\"%s/help.js\"></script>\n", Arg::Lang};
constexpr Line kHelp{"<script language=\"JavaScript\" src=\"js/help.js\"></script>\n", Arg::None};
constexpr Line kLangCal{"<script language=\"JavaScript\" src=\"%s/cal.js\"></script>\n", Arg::Lang};
constexpr Line kCal{"<script language=\"JavaScript\" src=\"js/cal.js\"></script>\n", Arg::None};
constexpr Line kLangScript{"<script language=\"JavaScript\" src=\"js/%s.js\"></script>\n", Arg::Lang};
constexpr Line kPageScript{"<script language=\"JavaScript\" src=\"js/%s.js\"></script>\n", Arg::Script};
constexpr Line kMenuScript{"<script language=\"JavaScript\" src=\"js/web-menu.js\"></script>\n",
                           Arg::None};
constexpr Line kMeta{"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\" />\n",
                     Arg::Charset};
constexpr Line kClose{"</head>\n", Arg::None};
constexpr Line kEnd{nullptr, Arg::None};

constexpr Line kHeadA[] = {kOpen, kStyle, kTitle, kLangHelp, kHelp, kLangCal, kCal,
                           kPageScript, kMeta, kClose, kEnd};
constexpr Line kHeadAPrime[] = {kOpen, kStyle, kAjaxTitle, kLangHelp, kHelp, kLangCal, kCal,
                                kPageScript, kMeta, kClose, kEnd};
constexpr Line kHeadB[] = {kOpen, kStyle, kTitle, kLangHelp, kHelp, kPageScript, kMeta, kClose, kEnd};
constexpr Line kHeadC[] = {kOpen, kStyle, kTitle, kLangHelp, kHelp, kLangScript, kPageScript,
                           kMeta, kClose, kEnd};
constexpr Line kHeadM[] = {kOpen, kStyle, kMenuTitle, kLangHelp, kHelp, kMenuScript, kMeta,
                           kClose, kEnd};

const Line* head_lines(Head head) {
  switch (head) {
    case Head::A: return kHeadA;
    case Head::APrime: return kHeadAPrime;
    case Head::B: return kHeadB;
    case Head::C: return kHeadC;
    case Head::M: return kHeadM;
    case Head::None: break;
  }
  return nullptr;
}

// Script block lines; each is followed by a line feed. The block's middle
// (between the getlang line and "// -->") depends on the variant.
constexpr const char* kBlockStart[] = {
    "<SCRIPT LANGUAGE=\"JavaScript\">",
    "<!-- ",
    nullptr,
};
constexpr const char* kGetlang = "function getlang(){ return('&lang='+lang); }";
constexpr const char* kBlockEnd[] = {"// -->", "</SCRIPT>", nullptr};
constexpr const char* kWhatlang[] = {"function whatlang(){ return(lang); }", nullptr};
constexpr const char* kEmptyLine[] = {"", nullptr};

// The return script of the apply pages: back to the page the browser came
// from once the script's form reports RES 0.
#define LS_RETURN_SCRIPT(IE_TEST)                                            \
  {"//",                                                                     \
   "function z() {",                                                         \
   "",                                                                       \
   IE_TEST,                                                                  \
   "",                                                                       \
   " if ( document.FORM1.RES.value==0 ) {",                                  \
   "",                                                                       \
   "   if (ie) { history.back(); return }",                                  \
   "   else { location.replace(document.referrer) }",                        \
   "",                                                                       \
   " }",                                                                     \
   " ",                                                                      \
   "}",                                                                      \
   "",                                                                       \
   nullptr}
constexpr const char* kReturn[] =
    LS_RETURN_SCRIPT("var ie=( navigator.appName.indexOf('Internet Explorer')>=0 );");
constexpr const char* kReturnSecond[] =
    LS_RETURN_SCRIPT("var ie=(navigator.appName=='Internet Explorer');");
#undef LS_RETURN_SCRIPT

const char* const* block_middle(ScriptBlock block) {
  switch (block) {
    case ScriptBlock::SPrime: return kEmptyLine;
    case ScriptBlock::W: return kWhatlang;
    case ScriptBlock::Z: return kReturn;
    case ScriptBlock::ZSecond: return kReturnSecond;
    case ScriptBlock::S:
    case ScriptBlock::None: break;
  }
  return nullptr;
}

// Writes a null-terminated list of lines, each followed by a line feed.
void write_lines(const char* const* lines) {
  for (; *lines; ++lines) {
    fputs(*lines, cgiOut);
    fputc('\n', cgiOut);
  }
}

void write_head(const PageRow& row) {
  const Line* line = head_lines(row.head);
  if (!line) return;
  for (; line->text; ++line) {
    const char* value = "";
    switch (line->arg) {
      case Arg::None: fputs(line->text, cgiOut); continue;
      case Arg::HeadName: value = row.head_name ? row.head_name : ""; break;
      case Arg::Lang: value = lang; break;
      case Arg::Script: value = row.script_name ? row.script_name : lang; break;
      case Arg::Charset: value = charset; break;
    }
    fprintf(cgiOut, line->text, value);
  }
}

void write_script_block(ScriptBlock block) {
  if (block == ScriptBlock::None) return;
  write_lines(kBlockStart);
  fprintf(cgiOut, "var lang='%s';\n", lang);
  fprintf(cgiOut, "%s\n", kGetlang);
  if (const char* const* middle = block_middle(block)) write_lines(middle);
  write_lines(kBlockEnd);
}

// Step 4 without its fallback: the request's code, else the default of the
// ".lang" file. Loading ".lang" sets the once-only flag, so a page asked
// without a language loads no labels afterwards (unless forced).
void choose_lang() {
  // A code holding anything but letters counts as no code at all: it would
  // land in a file path, a script string and the scripts' environment.
  cgiFormString("lang", lang, kLangField + 1);
  if (!lang_ok(lang)) lang[0] = '\0';
  if (lang[0]) return;
  MyEnv("", ".lang", "", 1);
  if (const char* value = getenv("lang")) snprintf(lang, kLangFile + 1, "%s", value);
  // The file's code goes to the same places, under the same rule.
  if (!lang_ok(lang)) lang[0] = '\0';
}

}  // namespace

int cgiMain() {
  const PageRow& row = kPageRow;
  if (row.changes && !site_post_ok()) {
    refuse_forged(cgiOut);
    return 0;
  }
  cgiHeaderContentType("text/html");

  lang[0] = copt[0] = page[0] = '\0';
  snprintf(path, sizeof path, "%s", MyHttpRoot());

  if (row.before_lang) row.before_lang();
  choose_lang();
  if (row.page_default) {
    cgiFormString("page", page, kPageField + 1);
    if (!page[0]) snprintf(page, sizeof page, "%s", row.page_default);
  }
  if (row.after_lang) row.after_lang();
  if (!lang[0]) snprintf(lang, sizeof lang, "%s", kDefaultLang);

  MyEnv(lang, "env", row.code, row.force_labels ? 1 : 0);
  MyEnv("", ".config", "", 1);
  if (row.load_version) MyEnv("", ".version", "", 1);

  charset = getenv("charset");
  if (!charset) charset = kDefaultCharset;
  if (row.after_charset) row.after_charset();

  if (row.head != Head::None) {
    fputs("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n", cgiOut);
    write_head(row);
    write_script_block(row.script);
  }

  cgiFormString("opt", copt, kOptField + 1);
  nopt = atoi(copt);

  ABC();
  return 0;
}
