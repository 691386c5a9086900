// web-update: updates the appliance's software.
#include "script_page.h"

// Row code RS, unlike the SE and RR codes of the other pages here; changes is set.
constexpr PageRow kPageRow = {.code = "RS",
                                 .head = Head::B,
                                 .head_name = "rsyn",
                                 .script = ScriptBlock::None,
                                 .changes = true};

int ABC() {
  // Kind T is the only body here given an icon and an action, pointing at ./web-profile-apply.wy.
  return script_body({.kind = Body::T,
                      .script = "./rsyn_do.sh",
                      .icon = "./gr/update.gif",
                      .action = "./web-profile-apply.wy"});
}
