// web-router: the router setup page with the sections CLI, SER and DNAT,
// each filled by its setup script.
#include "frame.h"
#include "setup_sections.h"

namespace {

constexpr SetupTab kTabs[] = {
    {"CLI", " CLI "},
    {"SER", " SER "},
    {"DNAT", " DNAT "},
};

constexpr SetupSection kSections[] = {
    {"CLI", "xCLI", "FORM1", "javascript:setcli();", "./setup1/scli.sh", false},
    {"SER", "xSER", "FORM2", "javascript:setser();", "./setup1/sser.sh", false},
    {"DNAT", "DNAT", "FORM3", "javascript:setdnat();", "./setup1/sdnat.sh", true},
};

const char* title_label(const char*) { return "_ROUTER"; }

constexpr SetupPage kPage = {
    .picture = "./gr/retup.gif",
    .title_label = title_label,
    .help = "javascript:help('retup','%s')",
    .cellpadding = 2,
    .tabs = kTabs,
    .sections = kSections,
};

}  // namespace

constexpr PageRow kPageRow = setup_page_row("CLI");

int ABC() {
  render_setup_page(kPage);
  return 0;
}
