// web-rrd-ajax: live traffic graph, refreshed by the page's clock.
#include "script_page.h"

// Only this graph page uses head APrime, and its script name arrd differs from its head name rrd.
constexpr PageRow kPageRow = {.code = "RR",
                                 .head = Head::APrime,
                                 .head_name = "rrd",
                                 .script_name = "arrd",
                                 .script = ScriptBlock::S};

int ABC() {
  // The clock is started by onload and stopped by onunload, the only page here with both handlers.
  return script_body({.kind = Body::G,
                      .script = "./rrd1.sh",
                      .tag_end = " onunload=\"stopclock();\" onload=\"startclock();\"",
                      .columns = "12"});
}
