// Address resolution: building, splitting and tidying addresses in place on
// the caller's buffers. Nothing here allocates or reports an error.
#pragma once

#include <cstddef>

#include "base/addressform.h"  // IsAbsoluteAddress

// Index of the '/' that ends scheme and host: the first '/' after the "//"
// that follows the scheme's ':'. -1 when there is none (no "//", or a host
// without a following '/').
long HostEnd(const char* adr);

// Resolves `szAdrIn` against the base `szDomaine` and the directory `szDir`
// into `szAdrOut` (capacity `cap`). Returns 1 when `szAdrIn` is relative,
// else 0. A relative reference gives the base (with bFullAdr) or nothing,
// then `szDir`, then the reference; a root reference ('/...') the base's
// scheme and host followed by it; an absolute one itself, except a scheme
// without slashes (http:page.htm), which gives the base and the rest.
// `*fits` (when given) is false when the result did not fit and was cut.
int NewUrl(const char* szDomaine, const char* szDir, const char* szAdrIn, char* szAdrOut,
           size_t cap, int bFullAdr, bool* fits = nullptr);

template <size_t N>
int NewUrl(const char* szDomaine, const char* szDir, const char* szAdrIn, char (&szAdrOut)[N],
           int bFullAdr, bool* fits = nullptr) {
  return NewUrl(szDomaine, szDir, szAdrIn, szAdrOut, N, bFullAdr, fits);
}

// Removes dot segments ("./" and "seg/../") by whole segments, '/' and '\'
// both counting as separators, as RFC 3986 does: a final "." or ".." counts
// ("a/b/.." is "a/"), and "%2e" is a '.'. For a full address only the path
// after scheme and host is touched; query and fragment never are. A leading
// "../" of a relative text that cannot be resolved stays. Returns 1.
int SimplifyUrl(char* szUrl);

// Removes dot segments from a path below a host's root ("sub/page.htm"), as
// SimplifyUrl does for the path of a full address: a "../" above the root
// has nothing to go back to and goes ("../x.htm" is "x.htm").
void SimplifyBelowRoot(char* szPath);

// Turns every '/' into '\'.
void UrlToFile(char* szUrl);

// Tidies a local file name so that one file has one spelling: '/' becomes
// '\', repeated separators become one, and dot segments are removed over the
// whole text (a '?' or '#' in a file name is no query), a final "." or ".."
// included. A drive letter and its ':' stay in front. The text only gets
// shorter.
void TidyFileName(char* szPath);

// Decodes the %XX escapes of a reference that names a local file, in place.
// An escape that would give a control character, a separator or a ':' (which
// would turn a relative name into an absolute one) is kept as written.
void DecodeFileEscapes(char* szName);

// Resolves a reference (a redirect's Location) against the full address
// `base` that answered with it, RFC 3986 style: an absolute value is taken
// whole, "//host..." takes the base's scheme, "/path" the base's scheme and
// host, "?q" the base's path, anything else the base's directory. Returns
// false when the result does not fit `cap`.
bool ResolveReference(const char* base, const char* ref, char* out, size_t cap);

// Host and path of an address for an explicit connection.
struct URL_COMPONENTSA {
  unsigned dwStructSize;
  char* lpszScheme;
  unsigned dwSchemeLength;
  int nScheme;
  char* lpszHostName;
  unsigned dwHostNameLength;
  unsigned short nPort;
  char* lpszUserName;
  unsigned dwUserNameLength;
  char* lpszPassword;
  unsigned dwPasswordLength;
  char* lpszUrlPath;
  unsigned dwUrlPathLength;
  char* lpszExtraInfo;
  unsigned dwExtraInfoLength;
};

// The host text (with any ":port") and the path (with any query) of `szUrl`
// into static buffers that `UrlC` points to, valid until the next call.
// Returns 1.
int CrackUrl(const char* szUrl, URL_COMPONENTSA* UrlC);

constexpr size_t kCrackHostSize = 260;
constexpr size_t kCrackPathSize = 260;

// Turns a start text typed the POSIX way (/home/me/site/index.htm or a
// file:// address) into the drive form the run uses (Z:\home\me\site\...),
// in place. Returns false when the text is not such a path or the result
// does not fit.
bool PosixToDriveForm(const char* text, char* out, size_t cap);
