// Addresses as the transfers connect to them: one parse, by libcurl's own URL
// parser, gives the origin a transfer counts for, the origin a login may go
// to, and the server and object the retry with the login asks for. No other
// code takes an address apart to decide where something is sent.
#include <curl/curl.h>

#include <string>
#include <unordered_map>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"

namespace plat {

namespace inet {

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = bstr::Lower(c);
  return text;
}

// One part of `u`, empty when it has none.
std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  std::string text;
  if (curl_url_get(u, part, &value, flags) == CURLUE_OK && value != nullptr) text = value;
  curl_free(value);
  return text;
}

bool ParseAddress(const std::string& sent, AddressParts* out);

// What SplitAddress found for the addresses split lately. A page's address
// is split when it is fetched ahead, again when it is opened and once more
// for its origin, each split a whole parse by libcurl; the same text always
// splits alike. Dropped whole when it holds kRememberedSplits addresses.
constexpr size_t kRememberedSplits = 1024;
struct Split {
  bool ok;
  AddressParts parts;
};
thread_local std::unordered_map<std::string, Split> tRememberedSplits;

}  // namespace

bool SplitAddress(const std::string& sent, AddressParts* out) {
  auto it = tRememberedSplits.find(sent);
  if (it == tRememberedSplits.end()) {
    if (tRememberedSplits.size() >= kRememberedSplits) tRememberedSplits.clear();
    Split split;
    split.ok = ParseAddress(sent, &split.parts);
    it = tRememberedSplits.emplace(sent, std::move(split)).first;
  }
  *out = it->second.parts;
  return it->second.ok;
}

namespace {

bool ParseAddress(const std::string& sent, AddressParts* out) {
  *out = AddressParts{};
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, sent.c_str(), 0) == CURLUE_OK;
  std::string scheme, host, port, zone, path, query;
  if (ok) {
    scheme = Lowered(Part(u, CURLUPART_SCHEME));
    host = Part(u, CURLUPART_HOST);
    port = Part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    zone = Part(u, CURLUPART_ZONEID);
    path = Part(u, CURLUPART_PATH);
    query = Part(u, CURLUPART_QUERY);
  }
  curl_url_cleanup(u);
  ok = ok && (scheme == "http" || scheme == "https") && !host.empty() && !port.empty();
  if (!ok) return false;
  // A host is named as libcurl connects to it: an internationalized one by
  // its punycode form, so the origin approved, the retry's server and the
  // address the retry reads back all spell it alike.
  host = PunycodeHost(scheme + "://", host);
  // An IPv6 host keeps its zone: fe80::1 on one interface is not on another.
  if (!zone.empty() && host.back() == ']') host.insert(host.size() - 1, "%25" + zone);
  out->secure = scheme == "https";
  out->server = host + ":" + port;
  out->origin = Lowered(scheme + "://" + out->server);
  out->object = path.empty() ? "/" : path;
  if (!query.empty()) out->object += "?" + query;
  return true;
}

}  // namespace

std::string OriginOf(const char* url) {
  AddressParts parts;
  return url != nullptr && SplitAddress(url, &parts) ? parts.origin : std::string();
}

}  // namespace inet

using namespace inet;

bool InternetSplitUrl(const char* url, WebAddress* out) {
  if (out == nullptr) return false;
  out->origin[0] = out->server[0] = out->object[0] = 0;
  out->secure = FALSE;
  AddressParts parts;
  if (url == nullptr || WebUrlError(url) != 0 || !SplitAddress(AsSent(url), &parts)) return false;
  // A server is a host and a port, as InternetConnect takes it, and what the
  // retry sends is put together from these parts again: they must name the
  // same server and object, or nothing is sent with them.
  if (parts.server.find_first_of(kNotInServer) != std::string::npos) return false;
  AddressParts again;
  const std::string rebuilt = (parts.secure ? "https://" : "http://") + parts.server + parts.object;
  if (!SplitAddress(rebuilt, &again) || again.origin != parts.origin || again.object != parts.object)
    return false;
  if (!bstr::CopyP(out->origin, sizeof out->origin, parts.origin.c_str()) ||
      !bstr::CopyP(out->server, sizeof out->server, parts.server.c_str()) ||
      !bstr::CopyP(out->object, sizeof out->object, parts.object.c_str())) {
    out->origin[0] = out->server[0] = out->object[0] = 0;
    return false;
  }
  out->secure = parts.secure ? TRUE : FALSE;
  return true;
}

bool InternetUrlOrigin(const char* url, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  WebAddress address;
  if (!InternetSplitUrl(url, &address)) return false;
  if (!bstr::CopyP(out, cap, address.origin)) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace plat
