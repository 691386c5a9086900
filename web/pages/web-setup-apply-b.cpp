// web-setup-apply-b: applies a host list change; the script gets the decoded query.
#include "script_page.h"

constexpr PageRow kPageRow = kSetupApplyRow;

int ABC() {
  return script_body({.kind = Body::R, .script = "./setup1/slna_do.sh"});
}
