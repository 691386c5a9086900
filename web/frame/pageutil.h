// Helpers shared by the page bodies: escaping for each place a text can land
// in (HTML attribute, JavaScript string, URL, shell quotes), form fields,
// the list display options and bounded command lines.
#pragma once

#include <cstddef>
#include <string>

namespace pageutil {

// ---- escaping ------------------------------------------------------------
// Each escaper leaves ordinary text (letters, digits, blanks, dots, dashes)
// exactly as it is, so a page with ordinary values reads as designed.

// Text from a file or the request inside a double-quoted attribute value or
// an option text: '"', '<', '>' and '&' become entities.
std::string html(const char* s);
// A label inside a double-quoted attribute value: only '"' becomes an entity.
// Labels may carry entities of their own ("&oacute;"), which must survive.
std::string label_attr(const char* s);
// Text inside a single- or double-quoted JavaScript string that itself sits in
// an HTML attribute or a "javascript:" link: quotes, '<', '>', '&', '\\', '%'
// and control characters become \xNN escapes, which mean the same characters
// to the script but nothing to HTML or to the URL decoder.
std::string js(const char* s);
// A value in a URL query inside an attribute: quotes, '<', '>', '&', '\\',
// '%', '#', blanks and control characters become %XX.
std::string url(const char* s);
// Text between single quotes in a shell command: a single quote becomes '\''
// (close, escaped quote, reopen), so the script receives the text whole.
std::string sh_single(const char* s);
// Text between double quotes in a shell command: '"', '\\', '$' and '`' get a
// backslash.
std::string sh_double(const char* s);

// ---- request fields -------------------------------------------------------

// Copies the form field into buf (at most size-1 characters); empty when
// the field is absent.
void field(const char* name, char* buf, int size);
// A numeric form field: at most 5 characters read as atoi reads them;
// absent or not a number reads 0.
int field_int(const char* name);

// ---- list display options (menu and frameset) -----------------------------

// The display options of one host list as the request gives them: fields
// <side>flat, <side>active, <side>refr, <side>pause with side 'l' (left,
// incoming) or 'r' (right, outgoing).
struct ListFields {
  int flat, active, refr, pause;
};
ListFields list_fields(char side);
// A menu default is on when its setting begins with the character '1'.
bool setting_on(const char* key);
// A list option field: 2 turns the option on, 1 off, anything else leaves the
// configured default (setting `key`).
bool list_option(int field, const char* key);

// ---- command lines ----------------------------------------------------------

// A command line composed piece by piece in a fixed buffer; whatever would
// run past the last byte is cut there.
class Command {
 public:
  static constexpr std::size_t kMax = 4096;  // bytes, terminator included
  Command() { buf_[0] = '\0'; }
  Command& add(const char* text);
  Command& add(const std::string& text) { return add(text.c_str()); }
  const char* c_str() const { return buf_; }
  std::size_t size() const { return len_; }

 private:
  char buf_[kMax];
  std::size_t len_ = 0;
};

// ---- output ---------------------------------------------------------------

// Writes text to the page unchanged.
void put(const char* text);
void put(const std::string& text);
// Printf-style write to the page.
void putf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pageutil
