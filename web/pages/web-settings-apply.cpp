// web-settings-apply: applies a changed global setting.
#include "script_page.h"

// The head name x matches ./setupall/x.sh, the script run below. changes is set, as on the update
// page.
constexpr PageRow kPageRow = {.code = "SE",
                                 .head = Head::B,
                                 .head_name = "x",
                                 .script = ScriptBlock::ZSecond,
                                 .changes = true};

int ABC() {
  return script_body({.kind = Body::R, .script = "./setupall/x.sh"});
}
