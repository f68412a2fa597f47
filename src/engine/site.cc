// The site of a local run.
#include "engine/site.h"

#include <cstring>

#include "address/address.h"
#include "base/bstr.h"
#include "engine/checkrun.h"
#include "platform/winapi.h"

char szRootDir[kUrlCap];
char szSiteUrl[kUrlCap];
int bCleanUrls;
char szSiteRoot[kUrlCap];

namespace {

// The published address as compared: "scheme://host" in lower case without a
// default port, and its path with a final '/'.
char g_siteOrigin[kUrlCap];
char g_sitePath[kUrlCap];

// The origin of a full address `url` ("scheme://host[:port]") in lower case,
// a default port left out, into `out`; `*path` then points at what follows
// it. False when `url` has no "scheme://" or the origin does not fit.
bool OriginOf(const char* url, char (&out)[kUrlCap], const char** path) {
  const char* colon = std::strchr(url, ':');
  if (colon == nullptr || colon == url || colon[1] != '/' || colon[2] != '/') return false;
  const char* host = colon + 3;
  const char* end = host + std::strcspn(host, "/?#");
  const size_t len = static_cast<size_t>(end - url);
  if (len >= sizeof out) return false;
  for (size_t i = 0; i < len; ++i) out[i] = bstr::Lower(url[i]);
  out[len] = 0;
  const size_t schemeLen = static_cast<size_t>(colon - url);
  const char* port = std::strrchr(out + schemeLen + 3, ':');
  if (port != nullptr && std::strchr(port, ']') == nullptr) {
    const bool http = schemeLen == 4 && std::strncmp(out, "http", 4) == 0;
    const bool https = schemeLen == 5 && std::strncmp(out, "https", 5) == 0;
    if (port[1] == 0 || (http && std::strcmp(port, ":80") == 0) || (https && std::strcmp(port, ":443") == 0))
      out[port - out] = 0;
  }
  *path = end;
  return true;
}

// The part of `ref` below the published address, or nullptr when it is not
// on it. A "//host/..." reference takes the published address's scheme.
const char* BelowSiteUrl(const char* ref, char (&joined)[kUrlCap]) {
  if (g_siteOrigin[0] == 0) return nullptr;
  if (ref[0] == '/' && ref[1] == '/') {
    const char* colon = std::strchr(g_siteOrigin, ':');
    if (!bstr::CopyN(joined, g_siteOrigin, static_cast<size_t>(colon - g_siteOrigin) + 1) || !bstr::Append(joined, ref))
      return nullptr;
    ref = joined;
  }
  char origin[kUrlCap];
  const char* path;
  if (!OriginOf(ref, origin, &path) || std::strcmp(origin, g_siteOrigin) != 0) return nullptr;
  if (*path != '/') return g_sitePath[1] == 0 ? path : nullptr;  // "https://host" or "https://host?q"
  const size_t n = std::strlen(g_sitePath);
  if (std::strncmp(path, g_sitePath, n) == 0) return path + n;
  // The published folder named without its final '/' (followed by nothing,
  // its query or its fragment; strchr finds the terminator too).
  if (std::strncmp(path, g_sitePath, n - 1) == 0 && std::strchr("?#", path[n - 1]) != nullptr) return path + n - 1;
  return nullptr;
}

}  // namespace

bool SetSiteRoot(const char* startFolder) {
  szSiteRoot[0] = 0;
  g_siteOrigin[0] = 0;
  g_sitePath[0] = 0;
  if (startFolder[0] == 0) return true;
  bool ok = true;
  if (szRootDir[0] != 0) {
    char root[kUrlCap];
    // A POSIX path, file:// address or drive form, as the start address takes.
    if (PosixToDriveForm(szRootDir, root, sizeof root) || (szRootDir[1] == ':' && bstr::Copy(root, szRootDir))) {
      TidyFileName(root);
      const size_t len = std::strlen(root);
      if (len > 0 && root[len - 1] != '\\' && !bstr::Append(root, "\\")) ok = false;
      if (ok) bstr::Copy(szSiteRoot, root);
    } else {
      ok = false;  // a root that is no absolute path names no folder
    }
  }
  if (szSiteRoot[0] == 0) bstr::Copy(szSiteRoot, startFolder);
  if (szSiteUrl[0] != 0) {
    const char* path;
    if (OriginOf(szSiteUrl, g_siteOrigin, &path)) {
      const size_t n = std::strcspn(path, "?#");
      const bool slash = n > 0 && path[n - 1] == '/';
      if (!(n > 0 ? bstr::CopyN(g_sitePath, path, n) : bstr::Copy(g_sitePath, "")) ||
          (!slash && !bstr::Append(g_sitePath, "/"))) {
        g_siteOrigin[0] = 0;
        ok = false;
      }
    } else {
      g_siteOrigin[0] = 0;
      ok = false;
    }
  }
  return ok;
}

SiteRef ResolveInSite(const char* ref, char* out, size_t cap) {
  if (szSiteRoot[0] == 0) return SiteRef::kElsewhere;
  char rest[kUrlCap];
  char joined[kUrlCap];
  const char* below = ref[0] == '/' && ref[1] != '/' ? ref + 1 : BelowSiteUrl(ref, joined);
  if (below == nullptr) return SiteRef::kElsewhere;
  // A file's name: no query, escapes decoded.
  if (!bstr::CopyN(rest, below, std::strcspn(below, "?#"))) return SiteRef::kTooLong;
  DecodeFileEscapes(rest);
  // Dot segments resolved below the root: one left in front climbs above it.
  TidyFileName(rest);
  if (rest[0] == '.' && rest[1] == '.' && (rest[2] == 0 || rest[2] == '\\')) return SiteRef::kAboveRoot;
  if (rest[0] == '\\') std::memmove(rest, rest + 1, std::strlen(rest));
  const bool fits = bstr::CopyP(out, cap, szSiteRoot) && bstr::AppendP(out, cap, rest);
  return fits ? SiteRef::kInside : SiteRef::kTooLong;
}

void ResetSiteState() {
  szRootDir[0] = 0;
  szSiteUrl[0] = 0;
  bCleanUrls = 0;
  szSiteRoot[0] = 0;
  g_siteOrigin[0] = 0;
  g_sitePath[0] = 0;
}
