// web-setup-apply-b: applies a host list change: runs the list setup script with the decoded query.
#include "script_page.h"

constexpr PageRow kPageRow = {.code = "SE",
                                 .head = Head::B,
                                 .head_name = "setup_do",
                                 .script = ScriptBlock::Z,
                                 .before_lang = decode_query};

int ABC() {
  return script_body({.kind = Body::R, .script = "./setup1/slna_do.sh"});
}
