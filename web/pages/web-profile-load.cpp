// web-profile-load: pick a saved profile to load, or delete one. The list
// comes from ./load_prep.sh; the page script load.js submits the choice.
#include "form_page.h"
#include "frame.h"

constexpr PageRow kPageRow = {.code = "LO", .head = Head::C, .head_name = "load",
                              .script_name = "load", .script = ScriptBlock::W};

int ABC() {
  FILE* out = cgiOut;
  form_begin(out, {"./gr/load.gif", "javascript:load()", "document.form1.PROFILES.focus();"});
  // The page script takes its confirmation texts from these fields.
  form_hidden_label(out, "confirm", "_CONFIRM");
  form_hidden_label(out, "empty", "_EMPTY");
  form_hidden_label(out, "xdelete", "_DELETE");
  form_hidden(out, "NAME", "");
  form_table(out);
  form_label(out, Env0("_PROFILES"));
  form_input(out);
  form_select(out, "PROFILES", 8, "NAME", "./load_prep.sh");
  form_row_end(out);
  form_end(out, "_BTN_DELETE", "_delete();");
  return 0;
}
