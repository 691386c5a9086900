#include "shellsafe.h"

#include <cstring>

namespace shellsafe {
namespace {

// Characters sh acts on anywhere in an unquoted word (the line feed ends the
// command and starts another).
constexpr char kLive[] = "'\"\\$`;|&<>()*?[]\n";
// Inside double quotes only these keep a meaning.
constexpr char kLiveInQuotes[] = "\"\\$`";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool in_set(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// One unquoted byte at i: live, or a comment or home-directory sign that
// starts a word.
bool unquoted_ok(const char* text, std::size_t i) {
  const char c = text[i];
  if (in_set(kLive, c)) return false;
  const bool word_start = i == 0 || is_blank(text[i - 1]);
  return !(word_start && (c == '#' || c == '~'));
}

}  // namespace

bool plain(const char* text, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    if (!unquoted_ok(text, i)) return false;
  return true;
}

bool plain_or_quoted(const char* text, std::size_t len) {
  bool quoted = false;
  for (std::size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (!quoted) {
      if (c == '"') {
        quoted = true;
      } else if (!unquoted_ok(text, i)) {
        return false;
      }
      continue;
    }
    // A backslash makes the next byte literal when that byte is one of the
    // four, and is itself literal otherwise; either way the next byte is
    // ordinary text.
    if (c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = false;
    } else if (in_set(kLiveInQuotes, c)) {
      return false;
    }
  }
  return true;
}

bool one_word(const char* value) {
  const std::size_t len = std::strlen(value);
  for (std::size_t i = 0; i < len; ++i)
    if (is_blank(value[i])) return false;
  return plain(value, len);
}

}  // namespace shellsafe
