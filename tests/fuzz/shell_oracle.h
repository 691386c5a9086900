// Stands in for system() in the firewall generator targets: nothing is ever
// run. Every command the generator hands to the shell is checked instead:
// outside quotes no character may make the shell do more than run one
// command with words (no list, pipe, redirection, substitution, expansion),
// and inside double quotes no expansion may remain. A command that breaks
// the rule aborts the run, so the fuzzer reports its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace fuzz {

// Returns the offset of the first character the shell would act on, or -1.
// A command whose quote stays open is no danger (the shell refuses it
// whole), nor is a trailing backslash.
inline long shell_hazard(const char* cmd) {
  enum { Plain, Single, Double } state = Plain;
  for (const char* p = cmd; *p; ++p) {
    const char c = *p;
    switch (state) {
      case Plain:
        if (c == '\\') {
          if (!p[1]) return -1;
          ++p;
        } else if (c == '\'') {
          state = Single;
        } else if (c == '"') {
          state = Double;
        } else if (std::strchr(";&|<>()`$\n", c)) {
          return p - cmd;
        }
        break;
      case Single:
        if (c == '\'') state = Plain;
        break;
      case Double:
        if (c == '\\') {
          if (!p[1]) return -1;
          ++p;
        } else if (c == '"') {
          state = Plain;
        } else if (c == '$' || c == '`') {
          return p - cmd;
        }
        break;
    }
  }
  return -1;
}

inline int commands_run = 0;

}  // namespace fuzz

extern "C" int system(const char* cmd) {
  if (!cmd) return 0;
  ++fuzz::commands_run;
  const long at = fuzz::shell_hazard(cmd);
  if (at >= 0) {
    // Straight to descriptor 2: the target may have pointed stderr elsewhere.
    dprintf(2, "command reaching the shell acts on character %ld: %s\n", at, cmd);
    std::abort();
  }
  return 0;
}
