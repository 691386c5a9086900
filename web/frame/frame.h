// The page frame shared by every page program.
//
// A page program is one row of the frame's table (kPageRow) plus its body
// (ABC). The frame writes the HTTP header, loads labels and settings, writes
// the document head and script block, reads "opt", then calls ABC().
//
// A page whose row has `changes` first checks that the request is a POST from
// the site itself, and otherwise answers 403 and stops (site_origin.h).
//
// The frame's steps, in order, with the places where a row's hooks run:
//   1. "Content-type: text/html" and two line feeds
//   2. lang, copt and page emptied
//   3. path = the web root (MyHttpRoot)
//      -> before_lang
//   4. lang from the request (2 characters, letters only), else from ".lang"
//      (3 characters; the forced load sets the once-only flag)
//      "page" field read here when the row has page_default
//      -> after_lang   (lang may still be empty here)
//      lang falls back to "en"
//   5. labels: lang/env with the page code as prefix, forced per the row
//   6. ".config" (forced), ".version" (forced) when the row says so
//   7. charset = the "charset" setting, or "ISO-8859-1"
//      -> after_charset
//   8. the document type line            (skipped when head is Head::None)
//   9. the head and the script block     (skipped when head is Head::None)
//  10. copt = "opt" (5 characters), nopt = atoi(copt)
//  11. ABC()
#pragma once

#include "lanshaper.h"

// Head templates. A: title, both help scripts, both calendar scripts, the
// page script. APrime: A titled "wy ajax ...". B: A without the calendar
// scripts. C: B with the language's script before the page script.
// M: the menu's head with its fixed title and script. None: the body writes
// its own document (no document type line, head or script block).
enum class Head { None, A, APrime, B, C, M };
// Script blocks: S defines lang and getlang(); SPrime adds an empty line;
// W adds whatlang(); Z adds the return script z() of the apply pages and
// ZSecond the same with the second browser test.
enum class ScriptBlock { None, S, SPrime, W, Z, ZSecond };

struct PageRow {
  const char* code = "";              // page code: the label prefix ("SE", "QT", ...)
  bool force_labels = false;          // label load forced (web-menu)
  Head head = Head::None;             // head template
  const char* head_name = nullptr;    // head name (title); unused for M and None
  const char* script_name = nullptr;  // page script in js/; nullptr means the language's
  ScriptBlock script = ScriptBlock::None;  // script block variant
  bool load_version = false;          // also load ".version" (forced)
  const char* page_default = nullptr; // non-null: read field "page" (7 chars), this default
  // Further frame steps of some pages; nullptr when the page has none.
  void (*before_lang)() = nullptr;    // before the language is chosen (step 4)
  void (*after_lang)() = nullptr;     // after the language lookup, before "en" and labels
  void (*after_charset)() = nullptr;  // after the charset is chosen (step 7)
  // The page changes the appliance (it saves, applies, loads or deletes):
  // the frame answers anything but a POST from the site itself with 403
  // before step 1, and nothing of the page runs (site_origin.h).
  bool changes = false;
};

// Each page program defines these two; the row with designated initializers:
//   constexpr PageRow kPageRow = {.code = "RR", .head = Head::A, ...};
extern const PageRow kPageRow;
int ABC();

// The page program's own process-wide variables.
extern char lang[4];        // language code
extern char copt[8];        // the "opt" field, up to 5 characters
extern int nopt;            // atoi of copt
extern const char* charset; // meta tag character set
extern char path[4097];     // copy of the web root taken at the start
extern char page[10];       // "page" field (pages with page_default)
