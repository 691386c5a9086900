// web-rrd-m: traffic graphs, monthly view.
#include "script_page.h"

// Head A, with rrd2m as both the head and script name, like the hourly view.
constexpr PageRow kPageRow = {.code = "RR",
                                 .head = Head::A,
                                 .head_name = "rrd2m",
                                 .script_name = "rrd2m",
                                 .script = ScriptBlock::S};

int ABC() {
  // Eleven columns, and tag_end is empty rather than a blank. There is no clock handler.
  return script_body({.kind = Body::G, .script = "./rrd2m.sh", .tag_end = "", .columns = "11"});
}
