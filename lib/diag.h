// Texts quoted in the messages the library writes into a page.
#pragma once

#include <string>

namespace ls {

// A name (file, command) as it stands in a message line. In the web build the
// line goes into a page, so '&', '<', '>', '"' and '\'' become entities and a
// name taken from a request shows as text, never as markup; ordinary names
// read exactly as they are. The command-line build keeps the text unchanged.
std::string diag(const char* text);

}  // namespace ls
