// web-services: the state of the appliance's services, preformatted.
#include "script_page.h"

constexpr PageRow kPageRow = {.code = "SE",
                                 .head = Head::B,
                                 .head_name = "services",
                                 .script = ScriptBlock::None};

int ABC() {
  return script_body({.kind = Body::P, .script = "./services.sh"});
}
