// Address resolution.
#include "address/address.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bstr.h"

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Composes `a` + `b` + `c` into out; false when cut.
bool Join(char* out, size_t cap, const char* a, size_t alen, const char* b, const char* c) {
  char tmp[2048];
  bool ok = bstr::CopyNP(tmp, sizeof tmp, a, alen);
  ok = bstr::AppendP(tmp, sizeof tmp, b) && ok;
  ok = bstr::AppendP(tmp, sizeof tmp, c) && ok;
  return bstr::CopyP(out, cap, tmp) && ok;
}

// Where the path of a full address begins: the first '/', '?' or '#' after
// the "//" that follows the scheme's ':', or the end of the text; -1 when
// there is no such "//". A query or fragment right after the host leaves the
// path empty.
long PathStart(const char* adr) {
  const char* colon = std::strchr(adr, ':');
  if (colon == nullptr || colon[1] != '/' || colon[2] != '/') return -1;
  const char* p = colon + 3;
  while (*p && *p != '/' && *p != '?' && *p != '#') ++p;
  return static_cast<long>(p - adr);
}

}  // namespace

long HostEnd(const char* adr) {
  const char* colon = std::strchr(adr, ':');
  if (colon == nullptr || colon[1] != '/' || colon[2] != '/') return -1;
  const char* slash = std::strchr(colon + 3, '/');
  return slash ? static_cast<long>(slash - adr) : -1;
}

int NewUrl(const char* szDomaine, const char* szDir, const char* szAdrIn, char* szAdrOut,
           size_t cap, int bFullAdr, bool* fits) {
  bool ok;
  int result;
  if (!IsAbsoluteAddress(szAdrIn)) {
    result = 1;
    if (szAdrIn[0] == '/') {
      long end = HostEnd(szDomaine);
      if (end >= 0) {
        ok = Join(szAdrOut, cap, szDomaine, static_cast<size_t>(end), szAdrIn, "");
      } else if (szDomaine[0] != 0 && szDomaine[1] == ':') {
        // A local base: a root reference names the root of its drive.
        ok = Join(szAdrOut, cap, szDomaine, 2, szAdrIn, "");
      } else {
        ok = Join(szAdrOut, cap, szDomaine, std::strlen(szDomaine), szAdrIn, "");
      }
    } else {
      const char* base = bFullAdr ? szDomaine : "";
      ok = Join(szAdrOut, cap, base, std::strlen(base), szDir, szAdrIn);
    }
  } else {
    result = 0;
    const char* colon = std::strchr(szAdrIn, ':');
    if (szAdrIn[1] == ':' || colon[1] == '/') {
      ok = Join(szAdrOut, cap, szAdrIn, std::strlen(szAdrIn), "", "");
    } else {
      ok = Join(szAdrOut, cap, szDomaine, std::strlen(szDomaine), colon + 1, "");
    }
  }
  if (fits) *fits = ok;
  return result;
}

namespace {

constexpr size_t kMaxTidied = 1024;

// What a segment of `len` characters at `seg` is: 1 for ".", 2 for "..",
// else 0. With `escapes`, "%2e" (either case) counts as a '.', as servers
// read a path.
int DotSegment(const char* seg, size_t len, bool escapes) {
  int dots = 0;
  for (size_t i = 0; i < len && dots <= 2; ++dots) {
    if (seg[i] == '.') {
      ++i;
    } else if (escapes && i + 3 <= len && seg[i] == '%' && seg[i + 1] == '2' &&
               (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
      i += 3;
    } else {
      return 0;
    }
  }
  return dots <= 2 ? dots : 0;
}

// Removes dot segments from szUrl[start, end) by whole segments, '/' and '\\'
// both counting as separators; what lies outside the range is kept as it is.
// A final "." or ".." counts as if a separator followed it: "a/b/.." is "a/".
void SimplifyRange(char* szUrl, size_t len, size_t start, size_t end, bool escapes) {
  struct Seg {
    uint16_t at;
    uint16_t len;  // with its trailing separator
  };
  Seg stack[kMaxTidied];
  size_t top = 0;
  auto isDotDot = [&](const Seg& s) {
    const bool sep = s.len > 0 && IsSep(szUrl[s.at + s.len - 1]);
    return DotSegment(szUrl + s.at, s.len - (sep ? 1 : 0), escapes) == 2;
  };
  // A path that begins with a separator has a root (the path of a full
  // address, C:\...): the root is never removed, and a "../" above it has
  // nothing to go back to and is dropped. Only a relative path keeps a
  // leading "../".
  const bool rooted = start < end && IsSep(szUrl[start]);
  const size_t keep = rooted ? 1 : 0;

  for (size_t i = start; i < end;) {
    size_t j = i;
    while (j < end && !IsSep(szUrl[j])) ++j;
    bool sep = j < end;
    size_t segLen = j - i;
    // At most "%2e%2e": a longer segment, or one that begins otherwise, is a name.
    const bool maybeDots = segLen > 0 && segLen <= 6 && (szUrl[i] == '.' || szUrl[i] == '%');
    const int dots = maybeDots ? DotSegment(szUrl + i, segLen, escapes) : 0;
    if (dots == 1) {
      // "./" is dropped
    } else if (dots == 2 && (top > keep ? !isDotDot(stack[top - 1]) : rooted)) {
      if (top > keep) --top;  // "seg/../" is dropped with its segment
    } else {
      stack[top++] = Seg{static_cast<uint16_t>(i), static_cast<uint16_t>(segLen + (sep ? 1 : 0))};
    }
    i = j + (sep ? 1 : 0);
  }

  char out[kMaxTidied];
  size_t at = 0;
  std::memcpy(out, szUrl, start);
  at = start;
  for (size_t k = 0; k < top; ++k) {
    std::memcpy(out + at, szUrl + stack[k].at, stack[k].len);
    at += stack[k].len;
  }
  std::memcpy(out + at, szUrl + end, len - end);
  at += len - end;
  out[at] = 0;
  std::memcpy(szUrl, out, at + 1);  // never longer than before
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int SimplifyUrl(char* szUrl) {
  size_t len = std::strlen(szUrl);
  if (len >= kMaxTidied) return 1;

  size_t start = 0;
  long pathStart = PathStart(szUrl);
  if (pathStart >= 0) {
    start = static_cast<size_t>(pathStart);
  } else if (len >= 2 && szUrl[1] == ':') {
    start = 2;
  } else if (IsAbsoluteAddress(szUrl)) {
    return 1;  // a scheme without a path of its own (mailto:, http:page.htm)
  }
  size_t end = start;
  while (end < len && szUrl[end] != '?' && szUrl[end] != '#') ++end;
  SimplifyRange(szUrl, len, start, end, true);
  return 1;
}

void SimplifyBelowRoot(char* szPath) {
  char rooted[kMaxTidied + 1];
  rooted[0] = '/';
  if (!bstr::CopyP(rooted + 1, sizeof rooted - 1, szPath)) return;
  SimplifyUrl(rooted);
  std::memmove(szPath, rooted + 1, std::strlen(rooted + 1) + 1);  // never longer than before
}

void TidyFileName(char* szPath) {
  size_t len = 0;
  for (size_t i = 0; szPath[i]; ++i) {
    char c = szPath[i] == '/' ? '\\' : szPath[i];
    if (c == '\\' && len > 0 && szPath[len - 1] == '\\') continue;  // repeated separators are one
    szPath[len++] = c;
  }
  szPath[len] = 0;
  if (len >= kMaxTidied) return;
  SimplifyRange(szPath, len, len >= 2 && szPath[1] == ':' ? 2 : 0, len, false);
}

void DecodeFileEscapes(char* szName) {
  size_t out = 0;
  for (size_t i = 0; szName[i]; ++i) {
    if (szName[i] == '%') {
      const int hi = HexDigit(szName[i + 1]);
      const int lo = hi < 0 ? -1 : HexDigit(szName[i + 2]);
      const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      if (lo >= 0 && b >= 0x20 && b != 0x7F && b != '/' && b != '\\' && b != ':') {
        szName[out++] = static_cast<char>(b);
        i += 2;
        continue;
      }
    }
    szName[out++] = szName[i];
  }
  szName[out] = 0;
}

void UrlToFile(char* szUrl) {
  for (; *szUrl; ++szUrl) {
    if (*szUrl == '/') *szUrl = '\\';
  }
}

bool ResolveReference(const char* base, const char* ref, char* out, size_t cap) {
  bool ok;
  size_t baseLen = std::strlen(base);
  long hostEnd = PathStart(base);
  size_t pathEnd = hostEnd >= 0 ? static_cast<size_t>(hostEnd) : baseLen;
  while (pathEnd < baseLen && base[pathEnd] != '?' && base[pathEnd] != '#') ++pathEnd;
  size_t noFragment = pathEnd;
  while (noFragment < baseLen && base[noFragment] != '#') ++noFragment;

  if (IsAbsoluteAddress(ref)) {
    ok = bstr::CopyP(out, cap, ref);
  } else if (ref[0] == '/' && ref[1] == '/') {
    const char* colon = std::strchr(base, ':');
    size_t schemeLen = colon ? static_cast<size_t>(colon - base) + 1 : 0;
    ok = Join(out, cap, base, schemeLen, ref, "");
  } else if (ref[0] == '/') {
    ok = Join(out, cap, base, hostEnd >= 0 ? static_cast<size_t>(hostEnd) : baseLen, ref, "");
  } else if (ref[0] == '?') {
    ok = Join(out, cap, base, pathEnd, ref, "");
  } else if (ref[0] == '#' || ref[0] == 0) {
    ok = Join(out, cap, base, noFragment, ref, "");
  } else if (hostEnd < 0 || base[hostEnd] != '/') {
    // No path to take a directory from: the reference goes below the root.
    ok = Join(out, cap, base, hostEnd < 0 ? baseLen : static_cast<size_t>(hostEnd), "/", ref);
  } else {
    size_t dirEnd = pathEnd;
    while (dirEnd > static_cast<size_t>(hostEnd) && base[dirEnd - 1] != '/') --dirEnd;
    ok = Join(out, cap, base, dirEnd, ref, "");
  }
  SimplifyUrl(out);
  return ok;
}

int CrackUrl(const char* szUrl, URL_COMPONENTSA* UrlC) {
  static char szCUHost[kCrackHostSize];
  static char szCUPath[kCrackPathSize];
  std::memset(UrlC, 0, sizeof *UrlC);
  UrlC->dwStructSize = sizeof *UrlC;
  UrlC->lpszHostName = szCUHost;
  UrlC->dwHostNameLength = kCrackHostSize;
  UrlC->lpszUrlPath = szCUPath;
  UrlC->dwUrlPathLength = kCrackPathSize;

  const char* colon = std::strchr(szUrl, ':');
  const char* host = szUrl;
  if (colon) {
    host = colon + 1;
    for (int k = 0; k < 2 && *host; ++k) ++host;  // past the two slashes
  }
  bstr::Copy(szCUHost, host);
  char* slash = std::strchr(szCUHost, '/');
  if (slash) {
    bstr::Copy(szCUPath, slash);
    *slash = 0;
  } else {
    szCUPath[0] = 0;
  }
  return 1;
}

bool PosixToDriveForm(const char* text, char* out, size_t cap) {
  const char* path = nullptr;
  if (text[0] == '/') {
    path = text;
  } else if (bstr::EqualNoCase(text, "file://", 7)) {
    path = std::strchr(text + 7, '/');  // past an empty or "localhost" host
    if (path == nullptr) return false;
  } else {
    return false;
  }
  if (cap < 3) return false;
  out[0] = 'Z';
  out[1] = ':';
  size_t at = 2;
  const bool decode = text[0] != '/';
  for (const char* p = path; *p; ++p) {
    char c = *p;
    if (decode && c == '%' && std::strchr("0123456789abcdefABCDEF", p[1]) && p[1] &&
        std::strchr("0123456789abcdefABCDEF", p[2]) && p[2]) {
      char hex[3] = {p[1], p[2], 0};
      c = static_cast<char>(std::strtol(hex, nullptr, 16));
      p += 2;
      if (c == 0) return false;
    }
    if (at + 1 >= cap) return false;
    out[at++] = c == '/' ? '\\' : c;
  }
  out[at] = 0;
  return true;
}
