// The runner: every traffic-control command of the shapers passes here.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"
#include "shaper.h"

namespace shaper {
namespace {

constexpr int kCommandMax = 255;          // characters, tool prefix included
constexpr char kQuiet[] = "2> /dev/null";  // the reset templates' own redirection

// Characters the shell would act on anywhere in a word.
constexpr char kShellChars[] = "'\"\\$`;|&<>()*?[]";

// Values from settings and per-host files end up inside the command text; a
// command that would make the shell do more than run the tool with words is
// refused. '#' and '~' only matter at the start of a word (comment, home
// directory); braces are plain words for sh and are let through.
bool shell_safe(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (std::strchr(kShellChars, c) != nullptr && c != '\0') return false;
    bool word_start = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t';
    if (word_start && (c == '#' || c == '~')) return false;
  }
  return true;
}

bool ends_with(const char* text, const char* tail) {
  size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

void refuse_command(const char* cmd) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s : %s\n", "refused, shell characters in command", cmd);
}

void run_command(const char* cmd) {
  // Progress lines must precede whatever the tool prints.
  std::fflush(stdout);
  int status = std::system(cmd);
  if (status != 0 && std::strstr(cmd, "/dev/null") == nullptr)
    std::fprintf(stderr, "%s : %s\n", "error executing", cmd);
}

void tcrun(const char* format, ...) {
  char cmd[kCommandMax + 1];
  constexpr size_t prefix = sizeof kTool - 1;
  std::memcpy(cmd, kTool, prefix + 1);
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(cmd + prefix, sizeof cmd - prefix, format, ap);
  va_end(ap);
  xtrans(cmd, '\n', ' ');
  if (S.doit == 0) return;

  // Only the template's own trailing redirection is exempt from the check;
  // the same text arriving through a value is checked like anything else.
  size_t checked = std::strlen(cmd);
  if (ends_with(format, kQuiet) && ends_with(cmd, kQuiet)) checked -= sizeof kQuiet - 1;
  bool safe = shell_safe(cmd, checked);
  if (batch_take(cmd, checked, safe)) return;
  if (safe)
    run_command(cmd);
  else
    refuse_command(cmd);
}

}  // namespace shaper
