// Script pages: a page that wraps one appliance script. The frame writes the
// head; the body writes a fixed opening, streams everything the script prints
// unchanged (doexec) and writes a fixed closing.
//
// A script page's source is its frame row and one call:
//   extern const PageRow kPageRow = {.code = "SE", .head = Head::B, ...};
//   int ABC() { return script_body({.kind = Body::P, .script = "./tc.sh"}); }
#pragma once

#include "frame.h"

// The four bodies: R apply page with the return script (form FORM1),
// T titled form, P preformatted status text, G graph view with clock form.
enum class Body { R, T, P, G };

struct ScriptBody {
  Body kind;
  const char* script;               // command run from the web root
  const char* icon = nullptr;       // T: title picture
  const char* action = nullptr;     // T: the form's action
  const char* tag_end = nullptr;    // G: text closing the body tag
  const char* columns = nullptr;    // G: column span of the graph cell
};

// Writes the body of its kind around the script's output; returns 0. The
// script of a posted form finds the body in QUERY_STRING.
int script_body(const ScriptBody& body);

// Value of one hexadecimal digit; any other character, "0" included, is 0.
int x2i(int ch);
// Decodes QUERY_STRING (its first 1024 characters) into the environment
// variable QUERY_STRING2: "+" becomes a space, "%XY" one byte; an escape cut
// short by the end of the text ends the decoding. Returns 1. For a posted
// form (cgi_form_body) QUERY_STRING is first set to the body, as the script
// the page runs sees it too.
int all2all();
// all2all as a frame step (PageRow hooks return nothing).
void decode_query();

// The frame row shared by the two host setup apply pages: the query is
// decoded before the language is chosen, the return script brings the
// browser back once the change is applied.
constexpr PageRow kSetupApplyRow = {.code = "SE",
                                    .head = Head::B,
                                    .head_name = "setup_do",
                                    .script = ScriptBlock::Z,
                                    .before_lang = decode_query,
                                 .changes = true};
