#include "pageutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"

namespace pageutil {
namespace {

// fmt turns one byte into its escape ("\\x%02x", "%%%02X").
void hex_escape(std::string& out, unsigned char c, const char* fmt) {
  char code[8];
  std::snprintf(code, sizeof code, fmt, c);
  out += code;
}

}  // namespace

std::string html(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    switch (*s) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += *s;
    }
  }
  return out;
}

std::string label_attr(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    if (*s == '"')
      out += "&quot;";
    else
      out += *s;
  }
  return out;
}

std::string js(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7f || std::strchr("\"'<>&\\%", c))
      hex_escape(out, c, "\\x%02x");
    else
      out += *s;
  }
  return out;
}

std::string url(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c <= 0x20 || c == 0x7f || std::strchr("\"'<>&\\%#", c))
      hex_escape(out, c, "%%%02X");
    else
      out += *s;
  }
  return out;
}

std::string sh_single(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    if (*s == '\'')
      out += "'\\''";
    else
      out += *s;
  }
  return out;
}

std::string sh_double(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    if (std::strchr("\"\\$`", *s)) out += '\\';
    out += *s;
  }
  return out;
}

void field(const char* name, char* buf, int size) {
  buf[0] = '\0';
  cgiFormString(name, buf, size);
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
void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), cgiOut); }

void putf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(cgiOut, fmt, ap);
  va_end(ap);
}

}  // namespace pageutil
