// The proxy of a request is chosen here, from the environment as libcurl would
// read it, and handed to libcurl explicitly: so we know for certain whether a
// request goes through a proxy, and a proxy's authentication challenge is
// answered only when one really stands between us and the server.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"

namespace plat::inet {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool IsListBlank(char c) { return c == ',' || c == ' ' || c == '\t'; }

// True when `host` ("[::1]" for an IPv6 address) matches the no_proxy entry
// `entry`: "*", a host or domain name (matching itself and every name below
// it, a leading '.' ignored), or an IP address with an optional /bits.
bool NoProxyMatches(std::string host, std::string_view entry) {
  if (entry == "*") return true;
  if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (entry.empty()) return false;
  std::string name(entry);
  int bits = -1;
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    bits = std::atoi(name.c_str() + slash + 1);
    name.resize(slash);
  }
  if (!name.empty() && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  unsigned char a[16], b[16];
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, host.c_str(), a) != 1) continue;
    if (inet_pton(family, name.c_str(), b) != 1) return false;
    const int size = family == AF_INET ? 32 : 128;
    if (bits < 0 || bits > size) bits = size;
    for (int i = 0; i < bits; ++i) {
      const int mask = 0x80 >> (i % 8);
      if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
  }
  if (bits >= 0) return false;
  if (host.size() < name.size()) return false;
  const size_t at = host.size() - name.size();
  return bstr::EqualNoCase(host.data() + at, name.c_str(), name.size()) &&
         (at == 0 || host[at - 1] == '.');
}

}  // namespace

// The proxy for `url` from http_proxy (for http; its upper-case form is not
// read, as a CGI environment sets HTTP_PROXY from a request header),
// https_proxy or HTTPS_PROXY (for https), else all_proxy or ALL_PROXY, unless
// no_proxy or NO_PROXY names the host. Empty for none.
std::string ProxyFor(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return "";
  char* scheme = nullptr;
  char* host = nullptr;
  std::string proxy;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const bool https = std::strcmp(scheme, "https") == 0;
    proxy = https ? Env("https_proxy") : Env("http_proxy");
    if (proxy.empty() && https) proxy = Env("HTTPS_PROXY");
    if (proxy.empty()) proxy = Env("all_proxy");
    if (proxy.empty()) proxy = Env("ALL_PROXY");
    std::string bypass = Env("no_proxy");
    if (bypass.empty()) bypass = Env("NO_PROXY");
    std::string_view list(bypass);
    while (!proxy.empty() && !list.empty()) {
      while (!list.empty() && IsListBlank(list.front())) list.remove_prefix(1);
      size_t end = 0;
      while (end < list.size() && !IsListBlank(list[end])) ++end;
      if (end > 0 && NoProxyMatches(host, list.substr(0, end))) proxy.clear();
      list.remove_prefix(end);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return proxy;
}

}  // namespace plat::inet
