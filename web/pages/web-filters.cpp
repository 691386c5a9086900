// web-filters: the filter lists page with the black list (BLACK) and the
// string lists of both directions (STRINGS), each filled by its setup script.
#include <cstring>

#include "frame.h"
#include "setup_sections.h"

namespace {

constexpr SetupTab kTabs[] = {
    {"detup", " BLACK "},
    {"strings", " STRINGS "},
};

// The two string lists stand side by side: incoming, then outgoing.
constexpr SetupSection kSections[] = {
    {"detup", "RALL", "FORM1", "javascript:setrall();", "./setup1/srall.sh", false},
    {"strings", "SALLIN", "FORM1in", "javascript:setsall(1);", "./setup1/ssall.sh in", false},
    {"strings", "SALLOUT", "FORM1out", "javascript:setsall(0);", "./setup1/ssall.sh out", false},
};

const char* title_label(const char* page) {
  return strcmp(page, "detup") == 0 ? "_BLACK_LIST" : "_STRINGS_LIST";
}

constexpr SetupPage kPage = {
    .picture = "./gr/detup.gif",
    .title_label = title_label,
    .help = "javascript:help('%s')",
    .cellpadding = 6,
    .tabs = kTabs,
    .sections = kSections,
};

}  // namespace

constexpr PageRow kPageRow = setup_page_row("detup");

int ABC() {
  render_setup_page(kPage);
  return 0;
}
