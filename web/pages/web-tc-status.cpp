// web-tc-status: the traffic-control listing, preformatted.
#include "script_page.h"

// No script block, like the services page, which also prints its script's output with body kind P.
constexpr PageRow kPageRow = {.code = "SE",
                                 .head = Head::B,
                                 .head_name = "tc",
                                 .script = ScriptBlock::None};

int ABC() {
  return script_body({.kind = Body::P, .script = "./tc.sh"});
}
