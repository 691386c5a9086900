/*
 * Builds escaped copies of text for HTML attributes, JavaScript strings, URLs and shell quotes,
 * reads form fields through cgiFormString, and writes to cgiOut. Every escaper runs replace_each,
 * which copies byte by byte and splices in a substitute string wherever one is returned. hex_each
 * formats each substitute into one buffer that it reuses, which works because replace_each appends
 * each substitute before it looks at the next byte.
 */
#include "pageutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"

namespace pageutil {
namespace {

// Copies s, putting what `swap` returns (when not null) in place of a byte.
template <typename Swap>
std::string replace_each(const char* s, Swap swap) {
  std::string out;
  // A null s yields an empty string.
  for (; s && *s; ++s) {
    if (const char* with = swap(static_cast<unsigned char>(*s)))
      out += with;
    else
      out += *s;
  }
  return out;
}

// Each byte for which `escaped` holds becomes its hex escape made with fmt.
template <typename Pred>
std::string hex_each(const char* s, Pred escaped, const char* fmt) {
  // Holds "\xNN" or "%XX" plus the terminator; the lambda returns this same buffer for every
  // escaped byte.
  char code[8];
  return replace_each(s, [&](unsigned char c) -> const char* {
    if (!escaped(c)) return nullptr;
    // For example, '<' with "\\x%02x" gives \x3c, and a blank with "%%%02X" gives %20.
    std::snprintf(code, sizeof code, fmt, c);
    return code;
  });
}

}  // namespace

std::string html(const char* s) {
  return replace_each(s, [](unsigned char c) -> const char* {
    switch (c) {
      case '"': return "&quot;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '&': return "&amp;";
      default: return nullptr;
    }
  });
}

std::string label_attr(const char* s) {
  return replace_each(s, [](unsigned char c) { return c == '"' ? "&quot;" : nullptr; });
}

std::string js(const char* s) {
  return hex_each(
      s, [](unsigned char c) { return c < 0x20 || c == 0x7f || std::strchr("\"'<>&\\%", c); },
      "\\x%02x");
}

std::string url(const char* s) {
  return hex_each(
      s, [](unsigned char c) { return c <= 0x20 || c == 0x7f || std::strchr("\"'<>&\\%#", c); },
      "%%%02X");
}

std::string sh_single(const char* s) {
  return replace_each(s, [](unsigned char c) { return c == '\'' ? "'\\''" : nullptr; });
}

std::string sh_double(const char* s) {
  // The backslash stays in place and only the second byte is overwritten for each match, so '$' is
  // spliced in as \$.
  char pair[3] = {'\\', 0, 0};
  return replace_each(s, [&](unsigned char c) -> const char* {
    if (!std::strchr("\"\\$`", c)) return nullptr;
    pair[1] = static_cast<char>(c);
    return pair;
  });
}

void field(const char* name, char* buf, int size) {
  buf[0] = '\0';
  cgiFormString(name, buf, size);
  // Puts a terminator in the last byte, whatever cgiFormString left there.
  buf[size - 1] = '\0';
}

int field_int(const char* name) {
  char text[6];  // 5 characters
  field(name, text, sizeof text);
  return std::atoi(text);
}

ListFields list_fields(char side) {
  auto f = [side](const char* name) {
    char key[16];
    // Side 'l' with "flat" gives the key "lflat".
    std::snprintf(key, sizeof key, "%c%s", side, name);
    return field_int(key);
  };
  ListFields l;
  l.flat = f("flat");
  l.active = f("active");
  l.refr = f("refr");
  l.pause = f("pause");
  return l;
}

bool setting_on(const char* key) { return Env_(key)[0] == '1'; }

bool list_option(int field, const char* key) {
  if (field == 2) return true;
  if (field == 1) return false;
  return setting_on(key);
}

Command& Command::add(const char* text) {
  while (text && *text && len_ + 1 < kMax) buf_[len_++] = *text++;
  buf_[len_] = '\0';
  return *this;
}

void put(const char* text) { std::fputs(text, cgiOut); }
// fwrite writes the whole string by its size, zero bytes inside it included.
void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), cgiOut); }

void putf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(cgiOut, fmt, ap);
  va_end(ap);
}

}  // namespace pageutil
