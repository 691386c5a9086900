// Expected texts of the page frame, written out independently of the frame's
// own tables: header, document type line, head templates, script blocks.
#pragma once

#include <string>

namespace expect {

const std::string kHeader = "Content-type: text/html\n\n";
const std::string kDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n";

inline std::string script_tag(const std::string& src) {
  return "<script language=\"JavaScript\" src=\"" + src + "\"></script>\n";
}

// Head templates: 'A', 'a' (A with the ajax title), 'B', 'C' and 'M' (menu;
// name and script unused).
inline std::string head(char kind, const std::string& name, const std::string& lang,
                        const std::string& script, const std::string& charset) {
  std::string h = "<head> \n"
                  "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" "
                  "href=\"styles/style2.css\" />\n";
  if (kind == 'M')
    h += "<title>wy web-menu</title>\n";
  else
    h += (kind == 'a' ? "<title>wy ajax " : "<title>wy ") + name + "</title>\n";
  h += script_tag(lang + "/help.js") + script_tag("js/help.js");
  if (kind == 'A' || kind == 'a') h += script_tag(lang + "/cal.js") + script_tag("js/cal.js");
  if (kind == 'C') h += script_tag("js/" + lang + ".js");
  h += script_tag(kind == 'M' ? "js/web-menu.js" : "js/" + script + ".js");
  h += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\" />\n";
  return h + "</head>\n";
}

inline std::string return_script(bool second) {
  return std::string("//\nfunction z() {\n\n") +
         (second ? "var ie=(navigator.appName=='Internet Explorer');\n"
                 : "var ie=( navigator.appName.indexOf('Internet Explorer')>=0 );\n") +
         "\n if ( document.FORM1.RES.value==0 ) {\n\n"
         "   if (ie) { history.back(); return }\n"
         "   else { location.replace(document.referrer) }\n\n }\n \n}\n\n";
}

// Script blocks: 'S', 's' (S with an empty line), 'W', 'Z', 'z' (Z with the
// second browser test), '-' none.
inline std::string block(char kind, const std::string& lang) {
  if (kind == '-') return "";
  std::string b = "<SCRIPT LANGUAGE=\"JavaScript\">\n<!-- \nvar lang='" + lang +
                  "';\nfunction getlang(){ return('&lang='+lang); }\n";
  if (kind == 's') b += "\n";
  if (kind == 'W') b += "function whatlang(){ return(lang); }\n";
  if (kind == 'Z' || kind == 'z') b += return_script(kind == 'z');
  return b + "// -->\n</SCRIPT>\n";
}

}  // namespace expect
