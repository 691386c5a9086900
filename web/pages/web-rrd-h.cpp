// web-rrd-h: traffic graphs, hourly view.
#include "script_page.h"

// Head A, with rrd2h as both the head and script name.
constexpr PageRow kPageRow = {.code = "RR",
                                 .head = Head::A,
                                 .head_name = "rrd2h",
                                 .script_name = "rrd2h",
                                 .script = ScriptBlock::S};

int ABC() {
  // Ten columns, against twelve on the live and extended pages. The tag_end text is a lone blank
  // with no clock handler.
  return script_body({.kind = Body::G, .script = "./rrd2h.sh", .tag_end = " ", .columns = "10"});
}
