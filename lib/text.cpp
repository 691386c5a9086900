// Text and line utilities: line readers with static result buffers, the
// first-word splitter, trims, character translation and word splitters. All
// work in place or in fixed static buffers; nothing is allocated.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lanshaper.h"

namespace {

// Characters one read takes: the web build reads lines of up to 2047
// characters; the command-line build 4096 unless the program chooses another
// limit (the firewall generators read 1023).
constexpr int kLineCap = 4096;
#ifdef LS_WEB
constexpr int kLineDefault = 2047;
#else
constexpr int kLineDefault = 4096;
#endif
int line_limit = kLineDefault;

char sline_buf[kLineCap + 1];
char line_buf[kLineCap + 1];
char field_buf[kLineCap + 1];

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The white space that sscanf's "%s" skips.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One fgets of at most line_limit characters into b; one final line feed is
// cut. b is not cleared first: a read that fails leaves the previous line.
void read_line(char* b, FILE* stream) {
  if (std::fgets(b, line_limit + 1, stream)) {
    const std::size_t n = std::strlen(b);
    if (n > 0 && b[n - 1] == '\n') b[n - 1] = '\0';
  }
}

// Copies src into an own line buffer, cut at the line limit.
void copy_line(char* dst, const char* src) {
  std::snprintf(dst, static_cast<std::size_t>(line_limit) + 1, "%s", src);
}

// A line is kept when its first white-space-separated word exists and does
// not begin with '#'.
bool has_content(const char* s) {
  while (is_space(*s)) ++s;
  return *s != '\0' && *s != '#';
}

// Reads lines with reader into own until one has content or the stream ends;
// at the end own holds whatever was copied last.
char* next_content_line(FILE* stream, char* own, char* (*reader)(FILE*)) {
  bool accepted = false;
  while (!accepted && !std::feof(stream) && !std::ferror(stream)) {
    copy_line(own, reader(stream));
    accepted = has_content(own);
  }
  return own;
}

// Cuts the text at the cursor at the first ch. Returns the word and whether
// a separator was found; without one the cursor moves to the end.
char* split_at(char** cursor, char ch, bool* found) {
  char* w = *cursor;
  char* p = ch ? std::strchr(w, ch) : nullptr;
  *found = p != nullptr;
  if (p) {
    *p = '\0';
    *cursor = p + 1;
  } else {
    *cursor = w + std::strlen(w);
  }
  return w;
}

}  // namespace

int setlinelimit(int chars) {
  const int old = line_limit;
  if (chars < 1) chars = 1;
  if (chars > kLineCap) chars = kLineCap;
  line_limit = chars;
  return old;
}

char* getsline(FILE* stream) {
  read_line(sline_buf, stream);
  return sline_buf;
}

char* getline(FILE* stream) { return next_content_line(stream, line_buf, getsline); }

char* getfield(const char* line) {
  while (*line && !is_blank(*line)) ++line;
  while (is_blank(*line)) ++line;
  copy_line(field_buf, line);
  return field_buf;
}

char* ltrim(char* s) {
  while (*s == ' ') ++s;
  return s;
}

char* rtrim(char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  s[n] = '\0';
  return s;
}

char* _trim(char* s) { return ltrim(rtrim(s)); }

char* xtrans(char* s, char from, char to) {
  if (from == '\0') return s;
  for (char* p = s; *p; ++p) {
    if (*p == from) *p = to;
  }
  return s;
}

#ifdef LS_WEB

namespace {
char sline0_buf[kLineCap + 1];
char line0_buf[kLineCap + 1];
constexpr std::size_t kCurrencyBuf = 17;
char currency_buf[kCurrencyBuf];
}  // namespace

char* getsline0(FILE* stream) {
  sline0_buf[0] = '\0';
  read_line(sline0_buf, stream);
  return sline0_buf;
}

char* getline0(FILE* stream) { return next_content_line(stream, line0_buf, getsline0); }

char* _xtrim(char* s) {
  char* start = ltrim(s);
  char* w = start;
  for (const char* r = start; *r; ++r) {
    if (*r == ' ' && w > start && w[-1] == ' ') continue;
    *w++ = *r;
  }
  *w = '\0';
  return start;
}

char* xtrim(char* s) {
  char* t = _trim(s);
  xtrans(t, '\t', ' ');
  return xtrans(t, ' ', '_');
}

char* _strcpy(char* dst, char* src, int n) {
  const char* t = _trim(src);
  std::size_t len = std::strlen(t);
  const std::size_t max = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (len > max) len = max;
  std::memmove(dst, t, len);
  dst[len] = '\0';
  return dst;
}

char* nextword(char** cursor, char ch) {
  bool found = false;
  char* w = split_at(cursor, ch, &found);
  if (!found && *w == '\0') return nullptr;
  return w;
}

char* nexttag(char** cursor, const char* open, const char* close) {
  char* o = std::strstr(*cursor, open);
  if (!o) return nullptr;
  char* result = o + std::strlen(open);
  char* c = std::strstr(result, close);
  if (c) {
    *c = '\0';
    *cursor = c + std::strlen(close);
  } else {
    *cursor = result + std::strlen(result);
  }
  return result;
}

const char* real_currency(const char* code) {
  if (std::strcmp(code, "eu") == 0) {
    std::snprintf(currency_buf, sizeof currency_buf, "%s", "&#8364;");
    return currency_buf;
  }
  if (std::strcmp(code, "po") == 0) {
    std::snprintf(currency_buf, sizeof currency_buf, "%s", "&pound;");
    return currency_buf;
  }
  return code;
}

#else  // command-line build

namespace {
constexpr int kWidthMax = 15;
constexpr int kDecimalsMax = 10;
// Room for any double printed in fixed point with up to 10 decimals.
char num_buf[400];
}  // namespace

char* nextspace(char** cursor) {
  bool found = false;
  return split_at(cursor, ' ', &found);
}

char* nexttrim(char** cursor, char ch) {
  bool found = false;
  return _trim(split_at(cursor, ch, &found));
}

double str2num(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double mantissa = 0;
  int decimals = 0;
  bool after_point = false;
  for (; *p; ++p) {
    if (*p == ' ') continue;
    if (*p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + (*p - '0');
      if (after_point) ++decimals;
    } else if (*p == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  const double value = decimals ? mantissa / std::pow(10.0, decimals) : mantissa;
  return negative ? -value : value;
}

char* num2str(double value, int width, int decimals) {
  if (width > kWidthMax) width = kWidthMax;
  if (width < 0) width = 1;
  if (decimals > kDecimalsMax) decimals = kDecimalsMax;
  if (decimals < -kDecimalsMax) decimals = -kDecimalsMax;
  if (decimals < 0) {
    const double unit = std::pow(10.0, -decimals);
    value = std::round(value / unit) * unit;
    decimals = 0;
  }
  std::snprintf(num_buf, sizeof num_buf, "%*.*f", width, decimals, value);
  return num_buf;
}

double roundnum(double value, int width, int decimals) {
  return str2num(num2str(value, width, decimals));
}

#endif
