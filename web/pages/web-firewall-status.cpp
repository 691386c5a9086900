// web-firewall-status: the packet-filter listing, preformatted.
#include "script_page.h"

// Unlike the apply pages, this row sets no .changes, so the same-site POST rule does not apply to
// this read-only listing.
constexpr PageRow kPageRow = {.code = "SE",
                                 .head = Head::B,
                                 .head_name = "iptables_status",
                                 .script = ScriptBlock::None};

int ABC() {
  return script_body({.kind = Body::P, .script = "./iptables_status.sh"});
}
