// web-profile-apply: loads a saved profile.
#include "script_page.h"

// With .changes = true the frame answers 403 to anything but a same-site POST before
// web-profile-apply.sh runs, so a link from elsewhere cannot load a profile.
constexpr PageRow kPageRow = {.code = "LO",
                                 .head = Head::B,
                                 .head_name = "load",
                                 .script = ScriptBlock::None,
                                 .changes = true};

int ABC() {
  return script_body({.kind = Body::T,
                      .script = "./web-profile-apply.sh",
                      .icon = "./gr/load.gif",
                      .action = "./web-profile-apply.wy"});
}
