// Helpers shared by the CI outputs of ci/ci.h: text cleaning, URIs, the
// words of the summaries in both languages, and the file replacement.
#pragma once

#include <string>

#include "ci/ci.h"
#include "platform/winapi.h"
#include "report/messages.h"

namespace clireport {

// `text` with every byte sequence that is not well-formed UTF-8 (a stray
// continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a cut sequence) replaced by U+FFFD, one per bad byte.
std::string ValidUtf8(const std::string& text);

// ValidUtf8(text) with every control of IsControl (below) replaced by
// U+FFFD too: text for a reader to see, never to act on.
std::string ShownText(const std::string& text);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string* out, char32_t cp);

// True for a character that a terminal or a viewer acts on instead of
// showing it: a C0 control (below U+0020), DEL, a C1 control (U+0080 to
// U+009F: CSI, OSC and the like) or a bidirectional formatting character
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which makes
// a text read in another order than it is stored.
constexpr bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Calls `each(code point, byte offset, byte length)` for every character of
// `text`, a bad byte as U+FFFD of length 1.
template <typename F>
void ForEachCodePoint(const std::string& text, F each);

// True for a local address in drive form, as earlier versions wrote them in
// their outputs: a drive letter, ':' and a separator ("Z:\\site\\a.htm").
bool IsDrivePath(const std::string& text);

// True for a local address: a file as the system names it ("/site/a.htm"),
// or one in drive form.
bool IsLocalPath(const std::string& text);

// A local address in drive form as the system names it ("Z:\\site\\a.htm" is
// "/site/a.htm", as drive Z: maps); anything else unchanged. What earlier
// versions wrote compares with what this one writes.
std::string PosixFormOf(const std::string& text);

// The address that was checked: the full one when known, else the queue's.
inline const std::string& TargetOf(const CheckedLink& link) { return link.url.empty() ? link.address : link.url; }

// The target as the outputs show it to a reader: for a local run relative
// to the start directory, as locations are ("docs/a.htm").
inline std::string ShownTarget(const CheckedLink& link, const std::string& startDirectory) {
  return LocationOf(TargetOf(link), startDirectory);
}

// The result and its text as one would say them: "404 Not found", "The
// server name could not be resolved" (no number when nothing answered), ""
// when there is neither.
std::string StatusOf(const CheckedLink& link);

// `address` as a URI reference for SARIF: a local address below the start
// directory relative to it ("docs/a%20b.htm"), another local address as a
// file URI, anything else percent-encoded where it holds characters that a
// URI may not (blanks, quotes, '<', '\\', bytes above 0x7F, a second '#').
// A local address is a file name: its '%', '?' and '#' are encoded too.
std::string UriOf(const std::string& address, const std::string& startDirectory);

// The file URI of an absolute path on this machine ("/a/b%.htm" is
// "file:///a/b%25.htm").
std::string FileUriOf(const std::string& path);

// `n` with thousands separated: "1,204", French "1 204" (a narrow no-break
// space).
std::string FormatCount(long long n, bool french);

// The order in which the summaries count the kinds: what went well, what
// went wrong, what was not looked at.
extern const LinkKind kSummaryOrder[kLinkKindCount];

// The words of the summaries and the Markdown page, English and French: the
// identifiers of their texts in the message table (report/messages.h).
enum class Text {
  kChecked = kMsgCiChecked,  // "checked" after the total
  kNew = kMsgCiNew,          // "new" failures
  kKnown = kMsgCiKnown,      // "known" failures
  kFixed = kMsgCiFixed,      // "fixed" failures
  kNotFailing = kMsgCiNotFailing,  // failures shown that do not fail the run
  kMdTitle = kMsgMdTitle,
  kMdStart = kMsgMdStart,
  kMdKindHeader = kMsgMdKindHeader,
  kMdFailures = kMsgMdFailures,
  kMdNewFailures = kMsgMdNewFailures,
  kMdKnownFailures = kMsgMdKnownFailures,
  kMdNoFailure = kMsgMdNoFailure,
  kMdRowHeader = kMsgMdRowHeader,
  kMdStartItem = kMsgMdStartItem,
  kMdMoreOne = kMsgMdMoreOne,
  kMdMoreMany = kMsgMdMoreMany,
  kMdImage = kMsgMdImage,
};
// The text in the language asked for, in the form that agrees with `count`
// where the language has two (French "1 nouvelle", "3 nouvelles"): the four
// counted words have their form for several at the next identifier.
const char* TextOf(Text id, bool french, long long count = 1);

// The word for `count` links of `kind` in the summary line ("broken",
// "timed out", "server errors"; French "cassées", "hors délai").
const char* KindWord(LinkKind kind, long long count, bool french);

// Writes `text` to `path` as the writers of ci/ci.h promise, by the
// rules of the program's output files (plat::WriteOutputFile): a new file
// beside it renamed over it, a device or descriptor written through, a name
// another user may have planted refused. On failure returns false with errno
// set and `error` naming the file and the reason in the run's language.
bool ReplaceFile(const char* path, const std::string& text, std::string* error);

// "cannot write PATH: REASON" in the run's language, the reason being the
// risk the name was refused for, else the system's text for `err`.
std::string OutputNotWritten(const char* path, plat::OutputNameRisk risk, int err);

// FNV-1a, 64 bits, as 16 hexadecimal digits: a stable fingerprint.
std::string Fingerprint(const std::string& text);

// --- template definitions ---------------------------------------------------

template <typename F>
void ForEachCodePoint(const std::string& text, F each) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      each(static_cast<char32_t>(c), i, size_t{1});
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    bool ok = len != 0 && c <= 0xF4 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
    if (!ok) {
      each(char32_t{0xFFFD}, i, size_t{1});
      ++i;
      continue;
    }
    char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    each(cp, i, len);
    i += len;
  }
}

}  // namespace clireport
