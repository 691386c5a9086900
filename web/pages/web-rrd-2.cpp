// web-rrd-2: traffic graphs with the page's clock.
#include "script_page.h"

// Head A and script block S, with rrd2 as both the head and script name, as in the hourly and
// monthly views.
constexpr PageRow kPageRow = {.code = "RR",
                                 .head = Head::A,
                                 .head_name = "rrd2",
                                 .script_name = "rrd2",
                                 .script = ScriptBlock::S};

int ABC() {
  // The handler text starts the clock on load, but nothing stops it on unload, unlike the live
  // graph page.
  return script_body({.kind = Body::G, .script = "./rrd2.sh", .tag_end = " onload=\"startclock();\"", .columns = "12"});
}
