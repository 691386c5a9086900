// The runner: every traffic-control command of the shapers passes here.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lanshaper.h"
#include "shaper.h"
#include "shellsafe.h"

namespace shaper {
namespace {

constexpr char kQuiet[] = "2> /dev/null";  // the reset templates' own redirection

bool ends_with(const char* text, const char* tail) {
  size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

void refuse_command(const char* cmd) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s : %s\n", shellsafe::kRefused, cmd);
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
  // The firewall's mark form sees the filters as the phases issue them; the
  // hashed layout takes what is left, and its own commands pass both.
  if (!hashed_emitting() && mark_form_take(cmd)) return;
  if (hashed_take(cmd)) return;
  if (S.doit == 0 && !S.list) return;

  // Values from settings and per-host files end up inside the command text; a
  // command that would make the shell do more than run the tool with words is
  // refused. Only the template's own trailing redirection is exempt from the
  // check; the same text arriving through a value is checked like anything else.
  size_t checked = std::strlen(cmd);
  if (ends_with(format, kQuiet) && ends_with(cmd, kQuiet)) checked -= sizeof kQuiet - 1;
  bool safe = shellsafe::plain(cmd, checked);
  if (S.doit == 0) {  // TC_LIST: the command is shown, or its refusal
    if (safe) std::printf("%s\n", cmd);
    else refuse_command(cmd);
    return;
  }
  if (batch_take(cmd, checked, safe)) return;
  if (safe)
    run_command(cmd);
  else
    refuse_command(cmd);
}

}  // namespace shaper
