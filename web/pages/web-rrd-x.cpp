// web-rrd-x: extended traffic graphs.
#include "script_page.h"

// Head B, while the other graph pages use A or APrime. The name xrd serves as both head and script
// name.
constexpr PageRow kPageRow = {.code = "RR",
                                 .head = Head::B,
                                 .head_name = "xrd",
                                 .script_name = "xrd",
                                 .script = ScriptBlock::S};

int ABC() {
  // Twelve columns, and a blank tag_end with no clock handler.
  return script_body({.kind = Body::G, .script = "./xrd.sh", .tag_end = " ", .columns = "12"});
}
