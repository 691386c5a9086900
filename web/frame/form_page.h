// Small one-form pages (profile load and save, password): a title bar and
// one form laid out as a table of label and input rows, ending in a button
// row whose cancel button closes the window.
#pragma once

#include <cstdio>

struct FormPage {
  const char* icon;    // title bar picture
  const char* action;  // form action
  const char* onload;  // body load handler; nullptr for none
  const char* method = nullptr;  // form method; nullptr: none given (GET)
};

// Body tag, title bar (label "_TITLE"), form opening and the hidden "lang".
void form_begin(FILE* out, const FormPage& page);
// A hidden field; the value is escaped for the attribute.
void form_hidden(FILE* out, const char* name, const char* value);
// A hidden field holding the text of a label.
void form_hidden_label(FILE* out, const char* name, const char* key);
// Opens the form's table.
void form_table(FILE* out);
// Opens a row and its right-aligned label cell holding the label text.
void form_label(FILE* out, const char* label);
// Closes the label cell and opens the left-aligned input cell.
void form_input(FILE* out);
// Closes the input cell and the row.
void form_row_end(FILE* out);
// A selection list of the given rows whose options the script writes; a
// change copies the selected option's text into the field copy_to.
void form_select(FILE* out, const char* name, int rows, const char* copy_to, const char* script);
// The button row (submit "_BTN_SET", cancel "_BTN_CANCEL", and the extra
// button when its label is given), then the end of the form and the page.
void form_end(FILE* out, const char* extra_label = nullptr, const char* extra_onclick = nullptr);
