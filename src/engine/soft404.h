// Soft 404s: a host that answers 200 for an address that cannot exist on it,
// with its "not found" page or by sending the reader to its home page or a
// login page. Each host that answers a page with 200 is asked once for such
// an address beside that page; a host whose probe is refused (404, 410, any
// answer but a 200) has no soft 404s, and nothing more is asked of it.
#pragma once

#include <string>

// Every host forgotten (a new run).
void ResetSoft404();

// Whether the 200 page that `url` led to at `finalUrl` (through `redirects`
// redirects), whose body begins with `body`, is a soft 404: its text is the
// probe's (digits and its own path left out), or a deep address was sent to
// the root or a login page as the probe was. The host judged is the one of
// `finalUrl`, asked for its probe first when it has none yet. Writes nothing
// to the report.
// REQUIRES: hOpen is open; `url` and `finalUrl` are http or https addresses.
bool IsSoft404(const char* url, const char* finalUrl, int redirects, const std::string& body);
