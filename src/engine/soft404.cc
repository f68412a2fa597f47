// Soft 404s: one probe per host, and the fingerprint of a "not found" page.
#include "engine/soft404.h"

#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "address/address.h"
#include "base/bstr.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "state/globals.h"

using namespace plat;

namespace {

/// What a host's probe showed.
struct Probe {
  enum class State {
    kClean,       // the address that cannot exist was refused: no soft 404s here
    kNotFound,    // it answered 200 with this page
    kToHome,      // it was sent to the root or a login page, which answered 200
  } state = State::kClean;
  size_t band = 0;    // the length of the page's text, in steps of 64 bytes
  uint64_t hash = 0;  // of the page's text
};

std::map<std::string, Probe> g_hosts;  // by origin

constexpr size_t kBandBytes = 64;

// The path and query of an address ("/a/b?c"), "/" when it has none.
std::string PathOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? std::string::npos : url.find_first_of("/?#", scheme + 3);
  if (from == std::string::npos || url[from] == '#') return "/";
  std::string path = url.substr(from, url.find('#', from) - from);
  return path[0] == '/' ? path : "/" + path;
}

// A text without `path` (and its last segment, as a page may name itself),
// without digits and with each run of blanks as one.
void Fingerprint(const std::string& body, const std::string& path, Probe* p) {
  std::string text = body;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const std::string& cut : {path, name}) {
    if (cut.size() < 2) continue;
    for (size_t at = text.find(cut); at != std::string::npos; at = text.find(cut, at)) text.erase(at, cut.size());
  }
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  size_t length = 0;
  bool blank = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') continue;
    const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (isBlank && blank) continue;
    blank = isBlank;
    hash = (hash ^ static_cast<unsigned char>(isBlank ? ' ' : c)) * 1099511628211ull;
    ++length;
  }
  p->band = length / kBandBytes;
  p->hash = hash;
}

// Where a reader is sent instead of the page: the root, or a login page.
bool IsHomeOrLogin(const std::string& path) {
  if (path == "/" || path.rfind("/?", 0) == 0) return true;
  std::string lower;
  for (char c : path) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* word : {"login", "signin", "sign-in", "sign_in", "logon", "/auth"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Asks `url` as the check would, redirects followed; on a 200 gives its
// body's first bytes and where it ended. False for any other end.
bool Fetch(const char* url, std::string* body, std::string* finalUrl, int* redirects) {
  char at[kUrlCap];
  if (!bstr::Copy(at, url)) return false;
  for (*redirects = 0; *redirects <= kMaxRedirects; ++*redirects) {
    HINTERNET h = InternetOpenUrl(hOpen, at, nullptr, 0, IOU_Flags, 0);
    if (h == nullptr) return false;
    DWORD status = 0;
    DWORD size = sizeof status;
    bool ok = HttpQueryInfo(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) != 0;
    if (ok && IsRedirect(status)) {
      char location[kUrlCap];
      size = sizeof location;
      char next[kUrlCap];
      ok = HttpQueryInfo(h, HTTP_QUERY_LOCATION, location, &size, nullptr) &&
           ResolveReference(at, location, next, sizeof next) && bstr::Copy(at, next);
      InternetCloseHandle(h);
      if (!ok) return false;
      continue;
    }
    if (ok && status == 200) {
      char block[8192];
      DWORD got = 0;
      while (body->size() < kPageCaptureCap && InternetReadFile(h, block, sizeof block, &got) && got > 0)
        body->append(block, got);
    }
    InternetCloseHandle(h);
    *finalUrl = at;
    return ok && status == 200;
  }
  return false;
}

// The host's probe: an address that cannot exist, in the directory of `url`.
Probe AskProbe(const std::string& url) {
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const uint64_t t = GetTickCount();
    std::memcpy(random, &t, sizeof t);
  }
  std::string name = "lintrove-";
  for (unsigned char b : random) {
    name += "0123456789abcdef"[b >> 4];
    name += "0123456789abcdef"[b & 15];
  }
  std::string base = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = base.find("://");
  const size_t slash = base.find_last_of('/');
  if (slash == std::string::npos || slash < scheme + 3) base += '/';
  else base.resize(slash + 1);
  const std::string probeUrl = base + name + ".htm";
  Probe p;
  std::string body, finalUrl;
  int redirects = 0;
  if (!Fetch(probeUrl.c_str(), &body, &finalUrl, &redirects)) return p;  // refused: clean
  p.state = redirects > 0 && IsHomeOrLogin(PathOf(finalUrl)) ? Probe::State::kToHome : Probe::State::kNotFound;
  Fingerprint(body, PathOf(probeUrl), &p);
  return p;
}

}  // namespace

void ResetSoft404() { g_hosts.clear(); }

bool IsSoft404(const char* url, const char* finalUrl, int redirects, const std::string& body) {
  // The host that answered the page is the one asked (an http address sent
  // to https, or to another host, is judged by where it arrived).
  char origin[kUrlCap];
  if (!InternetUrlOrigin(finalUrl, origin, sizeof origin)) return false;
  auto found = g_hosts.find(origin);
  if (found == g_hosts.end()) found = g_hosts.emplace(origin, AskProbe(finalUrl)).first;
  const Probe& probe = found->second;
  if (probe.state == Probe::State::kClean) return false;
  const std::string asked = PathOf(url);
  if (probe.state == Probe::State::kToHome && redirects > 0 && asked != "/" && IsHomeOrLogin(PathOf(finalUrl)) &&
      !IsHomeOrLogin(asked))
    return true;
  // A host that sends what is missing to its home page is known by that
  // alone: its home page is no "not found" page.
  if (probe.state != Probe::State::kNotFound) return false;
  Probe page;
  Fingerprint(body, redirects > 0 ? PathOf(finalUrl) : asked, &page);
  return page.band == probe.band && page.hash == probe.hash;
}
