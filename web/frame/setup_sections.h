// Sectioned setup pages (router setup, filter lists): a title bar, a section
// bar, and the selected section's form whose table the section's setup
// script fills with its rows.
#pragma once

#include <span>

#include "frame.h"

// One section form. Sections that share a page value stand side by side.
struct SetupSection {
  const char* page;     // value of the "page" field that shows it
  const char* anchor;   // named anchor before the form
  const char* form;     // form name
  const char* action;   // form action (a script function)
  const char* command;  // setup script writing the table rows
  bool nowrap;          // the cell does not wrap
};

// One link of the section bar.
struct SetupTab {
  const char* page;
  const char* text;
};

struct SetupPage {
  const char* picture;                      // title bar picture
  const char* (*title_label)(const char*);  // label key of the title for a page value
  const char* help;                         // help link; "%s" is the page value
  int cellpadding;                          // of the section tables
  std::span<const SetupTab> tabs;
  std::span<const SetupSection> sections;
};

// Reads the fields X and M, which the setup pages accept and ignore.
void read_setup_fields();

// The frame row of a setup page: page code "RE", head "setup", whatlang(),
// and the fields page (with its default), X and M read first.
constexpr PageRow setup_page_row(const char* page_default) {
  return {.code = "RE", .head = Head::A, .head_name = "setup", .script_name = "setup",
          .script = ScriptBlock::W, .page_default = page_default,
          .before_lang = read_setup_fields};
}

// Writes the body from the <body> tag to the end of the document.
void render_setup_page(const SetupPage& page);
