// The login's origin against the retry's address, over arbitrary texts: the
// input (up to its first zero byte) is an address as a page, a redirect or a
// base may give it. Where the origin check names an origin the login may go
// to, the split the retry is made from must succeed, the request made from it
// must ask for that very origin, and libcurl, parsing that request's address
// and the address itself as it does to connect, must name the same host and
// port. Anything else is a login sent where it was not approved.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"

using fuzzsupport::Require;

namespace {

// "scheme://host:port" of `url` as libcurl reads it when it connects (the
// flags its own transfer set-up parses with), lower-case; empty when libcurl
// would not connect anywhere.
std::string ConnectOrigin(const std::string& url) {
  CURLU* u = curl_url();
  std::string origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr, *zone = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    // libcurl asks for an internationalized host by its punycode form.
    std::string h = plat::inet::PunycodeHost(std::string(scheme) + "://", host);
    if (curl_url_get(u, CURLUPART_ZONEID, &zone, 0) == CURLUE_OK && zone && !h.empty() && h.back() == ']')
      h.insert(h.size() - 1, std::string("%25") + zone);
    origin = std::string(scheme) + "://" + h + ":" + port;
    for (char& c : origin) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_free(zone);
  curl_url_cleanup(u);
  return origin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const plat::HINTERNET session = [] {
    fuzzsupport::NoNetwork();
    return plat::InternetOpen("fuzz", 0, nullptr, nullptr, 0);
  }();
  Require(session != nullptr, "no HTTP session");
  const std::string url(reinterpret_cast<const char*>(data), ::strnlen(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096));

  char origin[300];
  const bool approved = plat::InternetUrlOrigin(url.c_str(), origin, sizeof origin);
  plat::WebAddress to;
  const bool split = plat::InternetSplitUrl(url.c_str(), &to);
  Require(approved == split, "the origin check and the retry's split disagree on whether there is an address");
  if (!split) return 0;
  Require(std::strcmp(origin, to.origin) == 0, "the origin check and the retry's split name different origins");
  // The transfer sends the address as a browser does (AsSent): libcurl reads
  // that text when it connects.
  Require(ConnectOrigin(plat::inet::AsSent(url)) == origin, "libcurl connects the open elsewhere than the origin approved");

  // The retry as the page check makes it.
  plat::HINTERNET connect =
      plat::InternetConnect(session, to.server, plat::INTERNET_INVALID_PORT_NUMBER, "user", "secret",
                            plat::INTERNET_SERVICE_HTTP, 0, 0);
  Require(connect != nullptr, "the retry's server is refused");
  plat::HINTERNET req = plat::HttpOpenRequest(connect, "GET", to.object, "HTTP/1.0", nullptr, nullptr,
                                              to.secure ? plat::INTERNET_FLAG_SECURE : 0, 0);
  Require(req != nullptr, "the retry's request cannot be made");
  char sent[2048];
  plat::DWORD sentSize = sizeof sent;
  Require(plat::InternetQueryOption(req, plat::INTERNET_OPTION_URL, sent, &sentSize) != 0, "the retry's address is unknown");
  char retried[300];
  Require(plat::InternetUrlOrigin(sent, retried, sizeof retried) && std::strcmp(retried, origin) == 0,
          "the retry asks another origin than the one approved");
  Require(ConnectOrigin(sent) == origin, "libcurl connects the retry elsewhere than the origin approved");
  plat::InternetCloseHandle(req);
  plat::InternetCloseHandle(connect);
  return 0;
}
