// Requests that change the appliance come only from the site itself.
//
// A page that changes anything (its frame row says `.changes = true`) is
// accepted only as a POST whose Origin header, or where a browser sends none
// its Referer, names this site: the same scheme, host and port as the
// request (the Host header, the scheme from HTTPS). Anything else (a GET, a
// form posted from another site or from another port of the router, an
// origin of "null", no origin and no referer) is answered 403 by the frame
// before the page runs its script, so nothing is written or applied.
#pragma once

#include <cstdio>

struct SiteRequest {
  const char* method;   // REQUEST_METHOD
  const char* host;     // HTTP_HOST: the host (and port) the browser asked
  const char* https;    // HTTPS: "on" for a TLS connection
  const char* origin;   // HTTP_ORIGIN
  const char* referer;  // HTTP_REFERER
};

// True when the request is a POST from the site itself.
bool same_site_post(const SiteRequest& request);
// same_site_post of the request in the environment.
bool site_post_ok();
// The answer to a refused request: status 403, a short page.
void refuse_forged(FILE* out);
