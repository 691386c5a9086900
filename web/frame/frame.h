// The page frame shared by every page program.
//
// A page program is one row of the frame's table (kPageRow) plus its body
// (ABC). The frame writes the HTTP header, loads labels and settings, writes
// the document head and script block, reads "opt", then calls ABC().
#pragma once

#include "lanshaper.h"

enum class Head { None, A, APrime, B, C, M };
enum class ScriptBlock { None, S, SPrime, W, Z, ZSecond };

struct PageRow {
  const char* code;         // page code: the label prefix ("SE", "QT", ...)
  bool force_labels;        // label load forced (web-menu)
  Head head;                // head template
  const char* head_name;    // head name (title); unused for M and None
  const char* script_name;  // page script in js/; nullptr means the language's
  ScriptBlock script;       // script block variant
  bool load_version;        // also load ".version" (forced)
  const char* page_default; // non-null: read field "page" (7 chars), this default
  // Further frame steps of some pages; nullptr when the page has none.
  void (*before_lang)();    // before the language is chosen (step 4)
  void (*after_lang)();     // between language (step 4) and labels (step 5)
  void (*after_charset)();  // after the charset is chosen (step 7)
};

// Each page program defines these two.
extern const PageRow kPageRow;
int ABC();

// The page program's own process-wide variables.
extern char lang[4];        // language code
extern char copt[8];        // the "opt" field, up to 5 characters
extern int nopt;            // atoi of copt
extern const char* charset; // meta tag character set
extern char path[4097];     // copy of the web root taken at the start
extern char page[10];       // "page" field (pages with page_default)
