#include "site_origin.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An authority "host[:port]" ("[v6]:port" for an IPv6 address) as the
// lower-case host and the port, the scheme's own when none is written.
// False for anything that is not one (user info, a port that is not a
// number, an empty host).
bool authority(std::string_view text, const std::string& scheme, std::string& host, long& port) {
  if (text.empty() || text.find_first_of("@ \t\\") != std::string_view::npos) return false;
  std::string_view port_text;
  if (text.front() == '[') {
    std::size_t end = text.find(']');
    if (end == std::string_view::npos) return false;
    host = lower(text.substr(0, end + 1));
    std::string_view rest = text.substr(end + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else {
    std::size_t colon = text.find(':');
    host = lower(text.substr(0, colon));
    if (colon != std::string_view::npos) port_text = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  // A trailing dot names the same host.
  if (host.size() > 1 && host.back() == '.') host.pop_back();
  if (port_text.empty()) {
    port = scheme == "https" ? 443 : 80;
    return true;
  }
  if (port_text.size() > 5) return false;
  port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port > 0 && port <= 65535;
}

// The scheme, host and port of an origin "scheme://authority" or of the
// front of a URL (a referer) up to its path, query or fragment.
bool origin_of(std::string_view url, std::string& scheme, std::string& host, long& port) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  scheme = lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(sep + 3);
  return authority(rest.substr(0, rest.find_first_of("/?#")), scheme, host, port);
}

bool set(const char* s) { return s && *s; }

}  // namespace

bool same_site_post(const SiteRequest& r) {
  if (!r.method || std::string_view(r.method) != "POST") return false;
  if (!set(r.host)) return false;
  std::string scheme = r.https && lower(r.https) == "on" ? "https" : "http";
  std::string host;
  long port = 0;
  if (!authority(r.host, scheme, host, port)) return false;
  // The Origin header when the browser sent one (a sandboxed frame or a
  // page of no origin sends "null", which is no site); the Referer only
  // when there is no Origin at all.
  const char* source = set(r.origin) ? r.origin : r.referer;
  if (!set(source)) return false;
  std::string from_scheme, from_host;
  long from_port = 0;
  if (!origin_of(source, from_scheme, from_host, from_port)) return false;
  return from_scheme == scheme && from_host == host && from_port == port;
}

bool site_post_ok() {
  return same_site_post({std::getenv("REQUEST_METHOD"), std::getenv("HTTP_HOST"),
                         std::getenv("HTTPS"), std::getenv("HTTP_ORIGIN"),
                         std::getenv("HTTP_REFERER")});
}

void refuse_forged(FILE* out) {
  fputs("Status: 403 Forbidden\nContent-type: text/html\n\n"
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
        "<html><head><title>403 Forbidden</title></head><body>\n"
        "<h1>403 Forbidden</h1>\n"
        "<p>This page changes the appliance. It takes only a form sent (POST) from the "
        "administration site itself; nothing was changed.</p>\n"
        "</body></html>\n",
        out);
}
