// web-password: asks for the current password and twice for a new one for
// the operator logged in to the web interface, and sends them to
// web-credential-apply, which checks and applies them.
#include "form_page.h"
#include "frame.h"
#include "pageutil.h"

// The head loads the language's script as its page script; no script block.
constexpr PageRow kPageRow = {.code = "PA", .head = Head::B, .head_name = "pass"};

int ABC() {
  FILE* out = cgiOut;
  // Without authentication in front of the pages the name reads REMOTE_USER.
  const char* user = Env0("REMOTE_USER");
  // Posted, so the passwords never stand in a URL (history, server logs,
  // referers); the apply page hands the body to its script as the query.
  form_begin(out, {"./gr/key.gif", "./web-credential-apply.wy", nullptr, "post"});
  form_table(out);
  // The change needs the current password as well: a session left open, or
  // a form sent in the administrator's name, cannot change it alone.
  form_label(out, Env0("_OLD_PASS"));
  form_input(out);
  fputs("<input type=\"password\" name=\"P0\" length=32 autocomplete=\"current-password\">", out);
  form_row_end(out);
  form_label(out, Env0("_NEW_PASS"));
  fputs(" <b>", out);
  fputs(pageutil::html(user).c_str(), out);
  fputs("</b>", out);
  form_hidden(out, "OPERATOR", user);
  fputs(":", out);
  form_input(out);
  fputs("<input type=\"password\" name=\"P1\" length=32>", out);
  form_row_end(out);
  form_label(out, Env0("_NEW_PASS2"));
  form_input(out);
  fputs("<input type=\"password\" name=\"P2\" length=32>", out);
  form_row_end(out);
  form_end(out);
  return 0;
}
