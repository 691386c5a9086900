/*
 * Copies a text character by character; the web build writes the five markup characters as
 * entities, and a null text gives the empty string.
 */
#include "diag.h"

namespace ls {

std::string diag(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
#ifdef LS_WEB
    switch (*p) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      default: break;
    }
#endif
    out += *p;
  }
  return out;
}

}  // namespace ls
