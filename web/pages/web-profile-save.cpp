// web-profile-save: name the profile the current settings are saved under,
// typed or picked from ./save_prep.sh's list; save.js submits it.
#include "form_page.h"
#include "frame.h"

constexpr PageRow kPageRow = {.code = "SA", .head = Head::C, .head_name = "save",
                              .script_name = "save", .script = ScriptBlock::W};

int ABC() {
  FILE* out = cgiOut;
  form_begin(out, {"./gr/save.gif", "javascript:save()", "document.form1.PROFILE.focus();"});
  form_table(out);
  form_label(out, Env0("_PROFILE"));
  form_hidden(out, "opt", copt);
  form_hidden(out, "cur", oneread_("/ips/sch/dat"));
  form_input(out);
  fputs("<input type=\"text\" name=\"PROFILE\" size=\"32\" style=\"width:200px\" value=\"\">", out);
  form_row_end(out);
  form_label(out, Env0("_PROFILES"));
  form_input(out);
  form_select(out, "PROFILES", 6, "PROFILE", "./save_prep.sh");
  form_row_end(out);
  form_end(out);
  return 0;
}
