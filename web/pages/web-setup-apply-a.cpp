// web-setup-apply-a: applies a host name change; the script gets the decoded query.
#include "script_page.h"

constexpr PageRow kPageRow = kSetupApplyRow;

int ABC() {
  return script_body({.kind = Body::R, .script = "./setup1/snam_do.sh"});
}
