// web-credential-apply: changes the password: runs the password script with the decoded query.
#include "script_page.h"

constexpr PageRow kPageRow = {.code = "PA",
                                 .head = Head::B,
                                 .head_name = "pass",
                                 .script = ScriptBlock::None,
                                 .after_lang = decode_query,
                                 .changes = true};

int ABC() {
  return script_body({.kind = Body::T,
                      .script = "./web-credential-apply.sh",
                      .icon = "./gr/key.gif",
                      .action = "./web-credential-apply.wy"});
}
