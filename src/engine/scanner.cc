// The link scanner: character rules over the raw bytes of a page, with no
// HTML parser. The bytes are taken one at a time, in order. What the rules
// need to know of the bytes already taken (the last delimiter, whether a
// tag, a quoted value, a comment, a script or style element is open, the
// value being read) is kept in the page's state, so a read may end anywhere:
// only the few bytes of an attribute name cut by the read's end are carried
// over to the next read.
#include "engine/scanner.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "address/address.h"
#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/controls.h"
#include "engine/fragments.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/site.h"
#include "report/messages.h"
#include "report/report.h"

using namespace plat;

DWORD dwMaxScanSize = kDefaultMaxScanSize;
void (*pfnItemQueued)(int index, const RefPlace& place) = nullptr;
void (*pfnImageChecked)(int page, const char* url, const CheckOutcome& outcome, const RefPlace& place) = nullptr;
std::string* pPageCapture;
unsigned nPartlyScanned;
unsigned nRefusedReferences;
unsigned nAboveRoot;
int bQueueFull;

namespace {

constexpr size_t kNoCarry = static_cast<size_t>(-1);
// Room kept in the read block for the bytes one read carries over to the
// next (an attribute name cut by the read's end, with the blanks before its
// '='): a read asks for the block less this room, so a carry of up to that
// many bytes never shortens the next read.
constexpr DWORD kCarryRoom = 100;
constexpr DWORD kReadSize = kReadBlock - kCarryRoom;  // 8,092 bytes
// The images sized on the page being scanned, by their addresses as checked:
// one entry for each image reference of the page at most.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
TextSet g_pageImages;
// The image references of the page handled so far, as written: one written
// alike resolves alike until a BASE moves the page's references.
TextSet g_pageImageRefs;
// How much of a reference too long to check the report shows.
constexpr size_t kShownOfTooLong = 100;
// How much of a value the scan keeps as the page writes it: an address of
// kUrlCap - 1 characters with character references among them. A value
// written longer is given as its decoded address instead.
constexpr size_t kRawCap = 1024;

enum class Mode : uint8_t {
  kScan,    // looking for a reference
  kLead,    // after the attribute's '=', before its value
  kValue,   // in a value without quotes
  kQuoted,  // in a value in quotes
};

// A character reference being read in a value: after '&', in a name, after
// "&#", in decimal digits, after "&#x", in hexadecimal digits.
enum class Ref : uint8_t { kNone, kAmp, kNamed, kHash, kDecimal, kHashX, kHex };

// Where a srcset value stands: before a candidate's address, in it, or in
// its descriptors.
enum class Set : uint8_t { kBefore, kUrl, kDescriptors };

/// The value of the reference being read, decoded as it comes.
struct Value {
  char text[kUrlCap];  // the address part, at most kUrlCap - 1 characters
  size_t len;
  bool overflow;    // a character other than white space did not fit
  bool fragment;    // a '#' ended the address part
  bool started;     // a character of a quoted value was seen
  bool dropped;     // a quoted value that opens with '<'
  Ref ref;
  char refText[8];  // what a reference has shown so far, kept for one that fails
  size_t refLen;
  uint32_t code;
  Set set;
  int parens;
  bool urlEndsInComma;
  // Where the address begins: its first character's line and column, and
  // its offset in the value as written.
  uint64_t line, column;
  size_t rawFirst;
  // The same for a character reference being read, while it may turn out
  // to be the address's first character.
  uint64_t refLine, refColumn;
  size_t refRaw;
};

/// Where the scan stands in lines and columns. It is counted only when asked
/// for (where an address begins) and at the end of each read, over the bytes
/// since: line ends are found with memchr, a line's characters are counted
/// from its last line end on, ASCII eight bytes at a time.
struct Cursor {
  uint64_t line;   // of the byte at `next`
  uint64_t bytes;  // bytes of that line before `next`
  uint64_t chars;  // its characters, while it is valid UTF-8
  bool invalid;    // the line is not valid UTF-8 before `next`
  uint8_t need;    // continuation bytes the last character still needs
  uint8_t lo, hi;  // the range of the next one
  size_t next;     // the offset in the current read counted up to
};

/// Where the reading of a stylesheet stands (a stylesheet of its own, a
/// <style> element's text or a style= value): what counts in CSS is its
/// comments, its strings, url(...) and @import.
struct CssState {
  enum class At : uint8_t {
    kText,        // between tokens
    kComment,     // after "/*"
    kString,      // in a string that names nothing
    kUrlLead,     // after "url(", before its value
    kUrlQuoted,   // in url("...")
    kUrlPlain,    // in url(...) without quotes
    kUrlEnd,      // after a url's value, up to its ')'
    kImport,      // in the string of an @import
  } at;
  char quote;
  char prev;         // the byte before, for "/*" and "*/"
  bool escaped;      // a backslash came before this byte
  bool importNext;   // after @import: a string here names a stylesheet
  char word[8];      // the name being read, in lower case, for url and @import
  size_t wordLen;
  // The reference being read, and where it begins.
  char text[kUrlCap];
  size_t len;
  bool overflow;
  uint64_t line, column;
};

// How much of a link or meta tag is kept to read its attributes.
constexpr size_t kTagTextCap = 2048;

/// A link or meta tag being kept whole, and a link's reference held until
/// its rel= is known.
struct TagCapture {
  enum class Tag : uint8_t { kNone, kLink, kMeta } tag;
  char text[kTagTextCap];  // the tag's bytes after its name, as written
  size_t len;
  bool cut;                // the tag went on past what is kept
  uint64_t line, column;   // where the tag's name ends, for a refresh target
  // A link's href= value and its place, handed on once the tag ends.
  bool pending;
  int bSrc;
  char value[kUrlCap];
  bool hasFragment;
  char fragment[kUrlCap];
  char written[kRawCap + 1];
  RefPlace place;
};

/// Everything the scan of one page keeps from one byte to the next.
struct PageState {
  ScanHandover* page;
  char szHtml[kUrlCap];  // the page's address as fetched
  // A BASE reference of this page: its later references resolve against
  // baseHref, as a browser resolves them. It never moves the run's base.
  bool baseFollowed;
  char baseHref[kUrlCap];
  bool bannerAbove;   // the report's last block stands under this page's banner
  bool aboveRoot;     // the reference last resolved climbs above the site's root
  // The markup around the current byte.
  int bComment;
  char prev1, prev2, prev3;  // the three bytes before, for "<!--" and "-->"
  char lastDelim;       // the last '<', '>', ';' or '.' outside quoted values, 0 for none
  bool tagOpening;      // the byte before was '<': this one decides on a tag
  bool inTag;
  bool capturing;       // a link or meta tag is being kept (capture)
  bool endTag;
  bool nameDone;
  char tagName[8];
  size_t tagNameLen;
  bool afterEq;         // an '=' of the tag, then only white space
  char quote;           // the quote of the tag's value the scan is in, or 0
  const char* rawEnd;   // "</script" or "</style" inside such an element
  size_t rawMatched;
  // The reference being read.
  Mode mode;
  int bSrc;
  bool srcset;
  bool bBase;
  bool style;  // the value is a style= attribute's: read as CSS
  bool anchor;  // the value is an id= or an a tag's name=: an anchor of the page
  // The fragment of the value, after its '#' (kept while fragments are
  // judged): as many characters as an address holds, else cut.
  char frag[kUrlCap];
  size_t fragLen;
  bool fragCut;
  char lastOfRead;  // the byte before the current read's first
  char valueQuote;
  Value v;
  // Where the current byte stands: its offset in the read, and the lines
  // and columns before the read's counted part.
  const char* buf;  // the current read
  size_t at;
  Cursor cursor;
  bool fromRef;  // the character being decoded comes from a character reference
  // The current value as the page writes it, from its first byte.
  char raw[kRawCap];
  size_t rawLen;
  bool rawCut;       // it did not fit
  char written[kRawCap + 1];  // the reference as written, for the front end
  // Where a reference stands when it was not read as a value of its own (a
  // refresh target, a deferred link): PlaceOf gives this one while set.
  const RefPlace* placeOverride;
  // A link or meta tag is kept whole, its attributes read once it ends:
  // rel= decides on a link's href=, http-equiv= and content= give a refresh
  // target.
  TagCapture capture;
  // CSS: the stylesheet, a <style> element's text (cssInRaw) or a style=
  // value.
  CssState css;
  bool cssInRaw;
};

bool IsDelim(char c) { return c == '<' || c == '>' || c == ';' || c == '.'; }
// The white space of markup: between a tag's name, its attributes and their
// '=' (a vertical tab too, as the scanner has always taken it).
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// White space that browsers take off either end of a value.
bool IsEdgeSpace(char c) { return c == ' ' || c == '\f'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Before a value, the scan stops at a letter or digit (bytes above 0x7F
// count as letters, so UTF-8 addresses are read), at one of " ' # < / . or
// at the '>' that ends the tag; everything else is passed over.
bool IsLeadStop(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return IsLetter(ch) || IsDigit(ch) || c >= 0x80 || c == '"' || c == '\'' || c == '#' || c == '<' || c == '/' ||
         c == '.' || c == '>';
}

bool IsValueEnd(char c) { return c == '"' || c == '\'' || c == '#' || c == '>' || c == ' ' || c == 0; }

bool IsDrivePath(const char* s) { return s[0] != 0 && s[1] == ':'; }

// --- lines and columns -----------------------------------------------------------

void NewLine(Cursor& c) {
  ++c.line;
  c.bytes = c.chars = 0;
  c.invalid = false;
  c.need = 0;
}

// Counts [p, end), which holds no line end, into the current line.
void CountLine(Cursor& c, const unsigned char* p, const unsigned char* end) {
  c.bytes += static_cast<uint64_t>(end - p);
  while (!c.invalid && p < end) {
    if (c.need > 0) {
      const unsigned char b = *p++;
      if (b < c.lo || b > c.hi) c.invalid = true;
      c.lo = 0x80;
      c.hi = 0xBF;
      --c.need;
      continue;
    }
    const unsigned char* q = p;
    for (uint64_t w; end - q >= 8; q += 8) {
      std::memcpy(&w, q, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
    }
    while (q < end && *q < 0x80) ++q;
    c.chars += static_cast<uint64_t>(q - p);
    p = q;
    if (p == end) break;
    // A lead byte: the character counts once, and its continuation bytes
    // must follow in the ranges UTF-8 allows (no overlong form, no
    // surrogate, nothing past U+10FFFF).
    const unsigned char b = *p++;
    ++c.chars;
    c.lo = 0x80;
    c.hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      c.need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c.need = 2;
      if (b == 0xE0) c.lo = 0xA0;
      if (b == 0xED) c.hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c.need = 3;
      if (b == 0xF0) c.lo = 0x90;
      if (b == 0xF4) c.hi = 0x8F;
    } else {
      c.invalid = true;
    }
  }
}

// Counts the read `buf` up to offset `to`.
void Advance(Cursor& c, const char* buf, size_t to) {
  if (to <= c.next) return;
  const char* p = buf + c.next;
  const char* const end = buf + to;
  while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    NewLine(c);
    p = static_cast<const char*>(nl) + 1;
  }
  CountLine(c, reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
  c.next = to;
}

// The line and column of the byte at offset `at` of the current read. A
// line not valid UTF-8 before it (a character cut, a byte no character
// begins with) counts its columns in bytes; what follows on the line does not
// change that.
void Locate(PageState& st, size_t at, uint64_t* line, uint64_t* column) {
  Cursor& c = st.cursor;
  Advance(c, st.buf, at);
  *line = c.line;
  *column = (c.invalid || c.need > 0 ? c.bytes : c.chars) + 1;
}

// A byte of the value as the page writes it.
void Raw(PageState& st, char c) {
  if (st.rawLen < sizeof st.raw) {
    st.raw[st.rawLen++] = c;
  } else {
    st.rawCut = true;
  }
}

// The value's first byte, or a srcset candidate's first character, was just
// taken: its place is kept. Once per value or candidate, out of the way of
// the bytes' path.
[[gnu::noinline]] void MarkStart(PageState& st) {
  Value& v = st.v;
  if (st.fromRef) {
    v.line = v.refLine;
    v.column = v.refColumn;
    v.rawFirst = v.refRaw;
  } else {
    Locate(st, st.at, &v.line, &v.column);
    v.rawFirst = st.rawLen > 0 ? st.rawLen - 1 : 0;
  }
}

// A srcset candidate's address begins: its place is kept, and what the value
// wrote before it is let go.
[[gnu::noinline]] void StartCandidate(PageState& st) {
  Value& v = st.v;
  MarkStart(st);
  if (!st.rawCut && v.rawFirst > 0) {
    st.rawLen -= v.rawFirst;
    std::memmove(st.raw, st.raw + v.rawFirst, st.rawLen);
    v.rawFirst = 0;
  }
}

int Clamped(uint64_t n) { return n > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// White space that is no part of an address: around it, and tabs and line
// ends anywhere in it.
bool IsValueBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Where the reference being handled stands, and how the page writes it: its
// value from the address's first character on, without the blanks (and for
// a srcset candidate the commas) after it. The blanks a plain value opens
// with move its place on.
RefPlace PlaceOf(PageState& st) {
  if (st.placeOverride) return *st.placeOverride;
  const Value& v = st.v;
  size_t first = v.rawFirst;
  uint64_t line = v.line, column = v.column;
  size_t end = st.rawLen;
  if (!st.srcset && !st.rawCut) {
    for (; first < end && IsValueBlank(st.raw[first]); ++first) {
      if (st.raw[first] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
  while (end > first && (IsValueBlank(st.raw[end - 1]) || (st.srcset && st.raw[end - 1] == ','))) --end;
  if (st.rawCut || end <= first) {
    bstr::Copy(st.written, v.text);
  } else {
    bstr::CopyN(st.written, st.raw + first, end - first);
  }
  return RefPlace{Clamped(line), Clamped(column), st.written};
}

bool EndsWithNoCase(const char* s, size_t len, const char* ext) {
  return len >= 3 && bstr::EqualNoCase(s + len - 3, ext, 3);
}

bool IsImageName(const char* v) {
  size_t vl = std::strlen(v);
  return EndsWithNoCase(v, vl, "gif") || EndsWithNoCase(v, vl, "jpg") || EndsWithNoCase(v, vl, "peg") ||
         EndsWithNoCase(v, vl, "png");
}

// A scheme that names nothing to fetch: every scheme but http, https, ftp
// and file (a drive letter is no scheme).
bool IsDroppedScheme(const char* v) {
  if (!IsAbsoluteAddress(v) || v[1] == ':') return false;
  static const char* const kFetched[] = {"http:", "https:", "ftp:", "file:"};
  for (const char* s : kFetched) {
    if (bstr::StartsNoCase(v, s)) return false;
  }
  return true;
}

// What is never checked: a scheme that names nothing to fetch, a mail
// address (any '@'), an anchor, a lone backslash.
bool IsDropped(const char* v) {
  return IsDroppedScheme(v) || std::strchr(v, '@') != nullptr || v[0] == '#' || std::strcmp(v, "\\") == 0;
}

void ShowProgress(int count) {
  if (hDlg == nullptr || count <= 0) return;
  SendMessage(hDlg, WM_COMMAND, CMD_SET_GAUGE, static_cast<LPARAM>(curlig * 100 / count));
  char text[64];
  FormatProgress(text, curlig, count);
  SetDlgItemText(hDlg, IDC_PROGRESS_TEXT, text);
}

// --- report lines of what was not checked ----------------------------------------

// A line about the page goes under the page's banner: the one its check
// began with (Everything), else one written for it.
void PageNote(PageState& st) {
  if (!st.bannerAbove) LogBanner(szCurUrl);
  st.bannerAbove = true;
}

// A reference that could not be resolved: one that climbs above the site's
// root is a failure of the page, any other one was too long to hold.
void RefuseTooLong(PageState& st, const char* v) {
  if (st.aboveRoot) {
    st.aboveRoot = false;
    ++nAboveRoot;
    PageNote(st);
    LogPrintf(LoadSt(kMsgAboveRoot), v);
    return;
  }
  bTooLong = 1;
  ++nRefusedReferences;
  const size_t len = std::strlen(v);
  size_t keep = len > kShownOfTooLong ? kShownOfTooLong : len;
  while (keep > 0 && keep < len && (static_cast<unsigned char>(v[keep]) & 0xC0) == 0x80) --keep;  // no half character
  char shown[kShownOfTooLong + 4];
  bstr::CopyN(shown, v, keep);
  if (keep < len) bstr::Append(shown, "...");
  PageNote(st);
  LogPrintf(LoadSt(kMsgTooLong), shown);
}

void SayQueueFull(PageState& st) {
  if (bQueueFull) return;
  bQueueFull = 1;
  PageNote(st);
  LogPrintf(LoadSt(kMsgQueueFull), nMaxQueue);
  ShowProgress(LB->GetCount());
}

// --- resolution ---------------------------------------------------------------

// A page off the base (an explored external page, or one reached by a
// redirect to another host) resolves its references against its own address.
bool IsForeignPage(const PageState& st) {
  return !st.baseFollowed && !bstr::StartsNoCase(st.szHtml, szBaseDom);
}

// A reference without a scheme on a foreign page, into szBuf: a remote page
// resolves it as a browser would; a local one against its own directory, or
// the root of its drive for a root reference. False when it does not fit.
bool ResolveOnForeignPage(const PageState& st, const char* v) {
  if (!st.page->bFile) return ResolveReference(st.szHtml, v, szBuf, kSzBufUsable);
  size_t keep = 2;  // the drive letter and its ':'
  if (v[0] != '/' && v[0] != '\\') {
    for (size_t k = 0; st.szHtml[k]; ++k) {
      if (st.szHtml[k] == '\\' || st.szHtml[k] == '/') keep = k + 1;
    }
  }
  bool fits = bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, keep) && bstr::AppendP(szBuf, kSzBufUsable, v);
  TidyFileName(szBuf);
  return fits;
}

// The reference `v` resolved into szBuf: relative to the base when it has no
// scheme and `full` is 0, else a full address. *bLocal is 1 for a reference
// resolved relative to the base. False when the result does not fit szBuf.
bool Resolve(PageState& st, const char* v, int full, int* bLocal) {
  const ScanHandover& page = *st.page;
  *bLocal = 0;
  st.aboveRoot = false;
  if (page.bFile) {
    // Root references and the site's published address name files below the
    // site's root.
    const SiteRef site = ResolveInSite(v, szBuf, kSzBufUsable);
    st.aboveRoot = site == SiteRef::kAboveRoot;
    if (site != SiteRef::kElsewhere) return site == SiteRef::kInside;
  }
  if (v[0] == '/' && v[1] == '/') {
    // A network-path reference names a host and takes the page's scheme. A
    // local page has no scheme a host is reached by: such a reference is
    // fetched the way the web serves it today, over https.
    const char* colon = page.bFile ? nullptr : std::strchr(st.szHtml, ':');
    bool ok = colon ? bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, static_cast<size_t>(colon - st.szHtml) + 1)
                    : bstr::CopyP(szBuf, kSzBufUsable, "https:");
    return bstr::AppendP(szBuf, kSzBufUsable, v) && ok;
  }
  const bool relative = !IsAbsoluteAddress(v);
  if (relative && st.baseFollowed) {
    // The page's own BASE: a full address, as a browser resolves it.
    return ResolveReference(st.baseHref, v, szBuf, kSzBufUsable);
  }
  char name[kUrlCap];
  if (page.bFile && relative) {
    // A reference that names a local file: its query is no part of the
    // file's name, and its escapes are decoded.
    bstr::CopyN(name, v, std::strcspn(v, "?"));
    DecodeFileEscapes(name);
    v = name;
  }
  if (v[0] == '?' || (relative && v[0] == 0)) {
    // A query-only reference: the page itself with that query.
    const size_t keep = page.bFile ? std::strlen(st.szHtml) : std::strcspn(st.szHtml, "?#");
    return bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, keep) && bstr::AppendP(szBuf, kSzBufUsable, v);
  }
  if (relative && IsForeignPage(st)) return ResolveOnForeignPage(st, v);
  bool fits;
  *bLocal = NewUrl(szBaseDom, page.szTmpBHref, v, szBuf, kSzBufUsable, full, &fits);
  return fits;
}

// A local reference relative to the base that climbs above it ("..\\..\\x"),
// in its one spelling: one that comes back onto the base is relative to the
// base again ("..\\html\\a.htm" from "...\\html\\" is "a.htm"), and any other
// climbs no more folders than it needs to. Left as it is when the spelling
// would not fit.
void ClimbFromBase(char* rel) {
  char joined[kTextCap];
  if (!bstr::Copy(joined, szBaseDom) || !bstr::Append(joined, rel)) return;
  TidyFileName(joined);
  // The folders that the tidied name shares with the base.
  size_t common = 0;
  for (size_t i = 0; szBaseDom[i] != 0 && szBaseDom[i] == joined[i]; ++i) {
    if (szBaseDom[i] == '\\') common = i + 1;
  }
  if (common == 0) return;  // another drive: no relative spelling
  char out[kTextCap];
  out[0] = 0;
  for (size_t i = common; szBaseDom[i] != 0; ++i) {
    if (szBaseDom[i] == '\\' && !bstr::Append(out, "..\\")) return;
  }
  if (!bstr::Append(out, joined + common) || std::strlen(out) > kSzBufUsable) return;
  bstr::CopyP(rel, kSzBufUsable + 1, out);
}

// An absolute reference into szBuf as it is, or the file below the site's
// root that the site's published address names on a local page.
bool ResolveAbsolute(PageState& st, const char* v) {
  st.aboveRoot = false;
  if (st.page->bFile) {
    const SiteRef site = ResolveInSite(v, szBuf, kSzBufUsable);
    st.aboveRoot = site == SiteRef::kAboveRoot;
    if (site != SiteRef::kElsewhere) return site == SiteRef::kInside;
  }
  return bstr::CopyP(szBuf, kSzBufUsable, v);
}

// --- what a reference is handed to ---------------------------------------------

// A BASE of a local page that names the site's published address: the
// page's references resolve in the folder below the root that it names, when
// that folder lies on the base of the run. Any other BASE of a local page is
// not followed.
void HandleLocalBase(PageState& st, const char* v) {
  char folder[kUrlCap];
  if (ResolveInSite(v, folder, sizeof folder) != SiteRef::kInside) return;
  char* sep = std::strrchr(folder, '\\');
  if (sep != nullptr) sep[1] = 0;
  const size_t baseLen = std::strlen(szBaseDom);
  if (sep == nullptr || std::strncmp(folder, szBaseDom, baseLen) != 0) return;
  bstr::Copy(st.page->szTmpBHref, folder + baseLen);
}

// A BASE reference holds for the rest of its page: it is resolved against
// the page's address, and the page's later references against it. The run's
// base stays; what it resolves to on the base is queued relative to it.
void HandleBase(PageState& st, const char* v) {
  if (st.page->bFile) {
    HandleLocalBase(st, v);
    return;
  }
  char base[kUrlCap];
  if (!ResolveReference(st.szHtml, v, base, sizeof base)) {
    bTooLong = 1;  // the page keeps the base it had rather than a cut one
    return;
  }
  if (!bstr::StartsNoCase(base, "http:") && !bstr::StartsNoCase(base, "https:")) return;
  bstr::Copy(st.baseHref, base);
  st.baseFollowed = true;
  g_pageImageRefs.clear();
  yield();
}

// An anchor of the page, kept for the fragments that name it; the first
// one past the run's limit says so under the page's banner.
[[gnu::noinline]] void HandleAnchor(PageState& st) {
  const Value& v = st.v;
  if (v.overflow || st.fragCut) return;  // longer than any fragment that is judged
  char name[2 * kUrlCap];
  bstr::Copy(name, v.text);
  if (v.fragment) {
    bstr::Append(name, "#");
    bstr::Append(name, st.frag);
  }
  if (name[0] == 0) return;
  if (AnchorFound(name, std::strlen(name))) {
    PageNote(st);
    LogPrintf(LoadSt(kMsgAnchorsFull), static_cast<unsigned>(nAnchorLimit));
  }
}

void HandleImage(PageState& st, const char* v, int bSrc) {
  if (!bCalcSize || !bSrc) {
    yield();
    return;
  }
  if (g_pageImageRefs.find(std::string_view(v)) != g_pageImageRefs.end()) {
    yield();
    return;
  }
  g_pageImageRefs.emplace(v);
  int bLocal;
  const bool fits = IsAbsoluteAddress(v) ? ResolveAbsolute(st, v) : Resolve(st, v, 1, &bLocal);
  if (!fits) {
    RefuseTooLong(st, v);
    yield();
    return;
  }
  // One image has one spelling: its address is tidied before it is checked.
  if (IsDrivePath(szBuf)) {
    if (!st.page->bFile) return;  // a remote page never makes us open a local file
    TidyFileName(szBuf);
  } else {
    SimplifyUrl(szBuf);
  }
  // An image is sized once on a page: a second reference to the same
  // address, exactly, is none.
  if (g_pageImages.find(std::string_view(szBuf)) != g_pageImages.end()) {
    yield();
    return;
  }
  g_pageImages.emplace(szBuf);
  const unsigned failures = dwImageFailures;
  char checked[kTextCap];  // szBuf serves the check as its work buffer
  bstr::Copy(checked, szBuf);
  CheckOutcome outcome;
  uint64_t ImgSize = CheckUrl(szBuf, -1, 0, &outcome);
  if (dwImageFailures != failures || bLogData) st.bannerAbove = false;  // the check wrote a block
  if (pfnImageChecked) pfnImageChecked(st.page->LBlig, checked, outcome, PlaceOf(st));
  if (ReportOpt == 1) LogPrintf("%5d Kb for %s\r\n", static_cast<int>((ImgSize + 512) / 1024), v);
  UrlSize += ImgSize;
  yield();
}

// Whether the last name of a local path has an ending ("page.htm").
bool NameHasEnding(const char* path) {
  const char* sep = std::strrchr(path, '\\');
  return std::strchr(sep ? sep + 1 : path, '.') != nullptr;
}

// The address in szBuf appended to the queue, unless it is there already.
void Queue(PageState& st, const char* v) {
  if (LB == nullptr) return;
  if (std::strlen(szBuf) > kMaxQueuedText) {
    RefuseTooLong(st, v);
    return;
  }
  if (LB->FindAddress(szBuf, -1) != -1) return;
  size_t len = std::strlen(szBuf);
  if (st.page->bFile && len > 1 && szBuf[len - 1] == '\\') {
    // A local directory is the same with or without its separator.
    szBuf[len - 1] = 0;
    const bool known = LB->FindAddress(szBuf, -1) != -1;
    szBuf[len - 1] = '\\';
    if (known) return;
  } else if (st.page->bFile && len > 0 && len + 1 < kSzBufUsable && !NameHasEnding(szBuf)) {
    // A folder named without its separator (folders rarely have an ending).
    szBuf[len] = '\\';
    szBuf[len + 1] = 0;
    const bool known = LB->FindAddress(szBuf, -1) != -1;
    szBuf[len] = 0;
    if (known) return;
  }
  if (LB->GetCount() >= nMaxQueue) {
    SayQueueFull(st);
    return;
  }
  int index = LB->AddString(szBuf);
  LB->SetItemData(index, PackData(static_cast<unsigned>(st.page->LBlig), false));
  if (pfnItemQueued && index >= 0) pfnItemQueued(index, PlaceOf(st));
  ShowProgress(LB->GetCount());
}

// A fragment of a reference inside the site, judged at the end of the run
// against the anchors of its target (the item queued for szBuf).
[[gnu::noinline]] void NoteFragment(PageState& st, const char* fragment) {
  if (LB == nullptr || st.page->LBlig < 0) return;
  const int target = LB->FindAddress(szBuf, -1);
  if (target >= 0) FragmentFound(target, st.page->LBlig, fragment, PlaceOf(st));
}

// `fragment` is what followed the reference's '#', or nullptr.
void HandleReference(PageState& st, const char* v, int bSrc, const char* fragment = nullptr) {
  if (IsDroppedScheme(v) || std::strcmp(v, "\\") == 0) {
    yield();
    return;
  }
  if (IsImageName(v)) {
    HandleImage(st, v, bSrc);
    return;
  }
  if (std::strchr(v, '@') != nullptr || v[0] == '#') {
    yield();
    return;
  }
  const ScanHandover& page = *st.page;
  int bLocal;
  if (!Resolve(st, v, 0, &bLocal)) {
    RefuseTooLong(st, v);
    yield();
    return;
  }
  if (IsDrivePath(szBuf)) {
    if (!page.bFile) {
      yield();  // a remote page never makes us open a local file
      return;
    }
    TidyFileName(szBuf);
  } else if (page.bFile && bLocal) {
    TidyFileName(szBuf);  // one file, one spelling
    if (szBuf[0] == '.' && szBuf[1] == '.' && (szBuf[2] == '\\' || szBuf[2] == 0)) ClimbFromBase(szBuf);
  }
  // Inside the site means on the base: queued relative to it.
  size_t baseLen = std::strlen(szBaseDom);
  if (baseLen > 0 && bstr::EqualNoCase(szBuf, szBaseDom, baseLen) && std::strlen(szBuf) >= baseLen) {
    bLocal = 1;
    std::memmove(szBuf, szBuf + baseLen, std::strlen(szBuf + baseLen) + 1);
  }
  // A file below the site's root but off the base is a file of the site, as
  // its server serves it: checked as a link inside the site is.
  const size_t rootLen = std::strlen(szSiteRoot);
  const bool inRoot = page.bFile && !bLocal && rootLen > 0 && std::strncmp(szBuf, szSiteRoot, rootLen) == 0;
  if (bLocal || inRoot ? !bCLL : !bCEL) return;
  // A remote run's base is a host's root: what is relative to it lies below.
  if (!page.bFile && bLocal) {
    SimplifyBelowRoot(szBuf);
  } else if (!page.bFile) {
    SimplifyUrl(szBuf);
  }
  // The base itself is "/", also when dot segments lead back to it (../ from dir/).
  if (szBuf[0] == 0) bstr::CopyP(szBuf, kSzBufUsable, "/");
  Queue(st, v);
  if (fragment != nullptr && bLocal && bCheckFragments) NoteFragment(st, fragment);
  yield();
}

// A value handed on to what takes it; a scan recorded for the cache keeps
// it, with where it stands, so that a replay hands on the same.
void Dispatch(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment) {
  switch (kind) {
    case CachedRefKind::kReference: HandleReference(st, v, bSrc, fragment); break;
    case CachedRefKind::kImage: HandleImage(st, v, bSrc); break;
    case CachedRefKind::kBase: HandleBase(st, v); break;
    case CachedRefKind::kTooLong: RefuseTooLong(st, v); break;
    case CachedRefKind::kBaseTooLong: bTooLong = 1; break;  // the base stays where it was
  }
}

void Hand(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment = nullptr) {
  if (CacheActive()) {
    const RefPlace place = PlaceOf(st);
    CacheRecordRef(kind, bSrc, place.line, place.column, v, place.written);
  }
  Dispatch(st, kind, v, bSrc, fragment);
}

// --- stylesheets ------------------------------------------------------------------

bool IsCssNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
}

void StartCssReference(PageState& st) {
  CssState& css = st.css;
  css.len = 0;
  css.overflow = false;
  Locate(st, st.at, &css.line, &css.column);
}

void AddCssChar(CssState& css, char c) {
  if (c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0) return;  // no part of an address
  if (css.len + 1 < sizeof css.text) {
    css.text[css.len++] = c;
  } else {
    css.overflow = true;
  }
}

// A reference of CSS has ended: resolved against the stylesheet (or the
// page) that holds it, an image sized as a page's image is, anything else
// queued with it as referrer. Fragments, data: and the other schemes that
// name nothing to fetch are dropped as in pages.
void EndCssReference(PageState& st) {
  CssState& css = st.css;
  css.text[css.len] = 0;
  char written[kUrlCap];
  bstr::Copy(written, css.text);
  size_t len = css.len;
  while (len > 0 && IsValueBlank(css.text[len - 1])) --len;
  css.text[len] = 0;
  const char* v = css.text;
  while (IsValueBlank(*v)) ++v;
  if (css.overflow) {
    if (!IsDropped(v)) Hand(st, CachedRefKind::kTooLong, v, 1);
    return;
  }
  if (v[0] == 0 || IsDropped(v)) return;
  css.text[std::strcspn(css.text, "#")] = 0;
  const RefPlace place{Clamped(css.line), Clamped(css.column), written};
  const RefPlace* before = st.placeOverride;
  st.placeOverride = &place;
  Hand(st, CachedRefKind::kReference, v, 1);
  st.placeOverride = before;
}

// One character of CSS.
[[gnu::noinline]] void CssChar(PageState& st, char c) {
  CssState& css = st.css;
  using At = CssState::At;
  const char prev = css.prev;
  css.prev = c;
  switch (css.at) {
    case At::kText:
      if (prev == '/' && c == '*') {
        css.at = At::kComment;
        css.prev = 0;
        css.wordLen = 0;
        return;
      }
      if (IsCssNameChar(c)) {
        if (css.wordLen < sizeof css.word) css.word[css.wordLen] = bstr::Lower(c);
        if (css.wordLen <= sizeof css.word) ++css.wordLen;
        return;
      }
      {
        auto word = [&](const char* w) {
          const size_t n = std::strlen(w);
          return css.wordLen == n && std::memcmp(css.word, w, n) == 0;
        };
        if (word("@import")) css.importNext = true;
        if (c == '(' && word("url")) {
          css.at = At::kUrlLead;
          css.importNext = false;
        } else if (c == '"' || c == '\'') {
          css.quote = c;
          css.escaped = false;
          css.at = css.importNext ? At::kImport : At::kString;
          if (css.importNext) StartCssReference(st);
          css.importNext = false;
        } else if (!IsValueBlank(c)) {
          css.importNext = false;
        }
        css.wordLen = 0;
      }
      return;
    case At::kComment:
      if (prev == '*' && c == '/') {
        css.at = At::kText;
        css.prev = 0;
      }
      return;
    case At::kString:
    case At::kUrlQuoted:
    case At::kImport: {
      const bool reading = css.at != At::kString;
      if (css.escaped) {
        css.escaped = false;
        if (reading && c != '\n') AddCssChar(css, c);
        return;
      }
      if (c == '\\') {
        css.escaped = true;
        return;
      }
      if (c == css.quote || c == '\n') {
        // A line end in a string breaks it: what it held names nothing.
        if (reading && c == css.quote) EndCssReference(st);
        css.at = css.at == At::kUrlQuoted ? At::kUrlEnd : At::kText;
        return;
      }
      if (reading) AddCssChar(css, c);
      return;
    }
    case At::kUrlLead:
      if (IsValueBlank(c)) return;
      if (c == ')') {
        css.at = At::kText;
      } else if (c == '"' || c == '\'') {
        css.quote = c;
        css.escaped = false;
        css.at = At::kUrlQuoted;
        StartCssReference(st);
      } else {
        css.at = At::kUrlPlain;
        css.escaped = false;
        StartCssReference(st);
        CssChar(st, c);
      }
      return;
    case At::kUrlPlain:
      if (css.escaped) {
        css.escaped = false;
        AddCssChar(css, c);
      } else if (c == '\\') {
        css.escaped = true;
      } else if (c == ')') {
        EndCssReference(st);
        css.at = At::kText;
      } else if (IsValueBlank(c)) {
        EndCssReference(st);
        css.at = At::kUrlEnd;
      } else if (c == '"' || c == '\'' || c == '(') {
        css.at = At::kUrlEnd;  // a bad url: nothing is taken from it
      } else {
        AddCssChar(css, c);
      }
      return;
    case At::kUrlEnd:
      if (c == ')') css.at = At::kText;
      return;
  }
}

// The CSS has ended (its file, its element or its value): a url( that runs
// to the end is taken as far as it goes, and the next CSS starts afresh.
[[gnu::noinline]] void EndCss(PageState& st) {
  if (st.css.at == CssState::At::kUrlPlain || st.css.at == CssState::At::kUrlQuoted) EndCssReference(st);
  st.css.at = CssState::At::kText;
  st.css.prev = 0;
  st.css.wordLen = 0;
  st.css.importNext = false;
}

[[gnu::noinline]] void StartCss(PageState& st) {
  st.css.at = CssState::At::kText;
  st.css.prev = 0;
  st.css.wordLen = 0;
  st.css.importNext = false;
}

// A read of a stylesheet.
void ScanCssChunk(PageState& st, const char* buf, size_t n) {
  st.buf = buf;
  for (size_t i = 0; i < n; ++i) {
    st.at = i;
    CssChar(st, buf[i]);
  }
}

// --- values ---------------------------------------------------------------------

void Store(Value& v, char c) {
  if (v.len + 1 < sizeof v.text) {
    v.text[v.len++] = c;
  } else if (!IsSpace(c)) {
    v.overflow = true;
  }
}

// A decoded character of a plain value: the address part ends at '#', tabs
// and line ends are no part of an address (browsers drop them), and white
// space at its start goes.
void AddChar(Value& v, char c) {
  if (v.fragment || c == 0) return;
  if (c == '#') {
    v.fragment = true;
  } else if (c == '\t' || c == '\r' || c == '\n' || (IsEdgeSpace(c) && v.len == 0)) {
    // left out
  } else {
    Store(v, c);
  }
}

void HandleCandidate(PageState& st);

// A decoded character of a srcset value: candidates are separated by commas,
// each an address (up to white space; commas at its end are none of it) and
// descriptors.
void SetChar(PageState& st, char c, bool literal) {
  Value& v = st.v;
  const bool space = IsValueBlank(c);
  switch (v.set) {
    case Set::kBefore:
      if (space || c == ',') return;
      v.set = Set::kUrl;
      v.len = 0;
      v.overflow = v.fragment = v.urlEndsInComma = false;
      StartCandidate(st);
      [[fallthrough]];
    case Set::kUrl:
      if (space) {
        HandleCandidate(st);
        return;
      }
      v.urlEndsInComma = c == ',';
      if (c == '#' && !literal) v.fragment = true;
      if (!v.fragment && c != 0) Store(v, c);
      return;
    case Set::kDescriptors:
      if (c == '(') {
        ++v.parens;
      } else if (c == ')' && v.parens > 0) {
        --v.parens;
      } else if (c == ',' && v.parens == 0) {
        v.set = Set::kBefore;
      }
      return;
  }
}

// What follows a value's '#': kept to be judged, tabs and line ends left out.
[[gnu::noinline]] void FragmentChar(PageState& st, char c) {
  if (!bCheckFragments || c == 0 || c == '\t' || c == '\r' || c == '\n') return;
  if (st.fragLen + 1 < sizeof st.frag) {
    st.frag[st.fragLen++] = c;
  } else {
    st.fragCut = true;
  }
}

// `literal` marks the characters of a reference that was none: they stand
// as written, and a '#' among them ends nothing.
void Decoded(PageState& st, char c, bool literal) {
  if (st.style) [[unlikely]] {
    CssChar(st, c);
  } else if (st.srcset) {
    SetChar(st, c, literal);
  } else if (st.v.fragment) [[unlikely]] {
    FragmentChar(st, c);
  } else if (literal) {
    Store(st.v, c);
  } else {
    AddChar(st.v, c);
  }
}

void FailRef(PageState& st) {
  Value& v = st.v;
  v.ref = Ref::kNone;
  st.fromRef = true;
  for (size_t k = 0; k < v.refLen; ++k) Decoded(st, v.refText[k], true);
  st.fromRef = false;
}

// The code point of a numeric reference, in UTF-8; one that no character
// may have is the replacement character.
void EmitCode(PageState& st) {
  uint32_t cp = st.v.code;
  st.v.ref = Ref::kNone;
  st.fromRef = true;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char out[4];
  size_t n;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  for (size_t k = 0; k < n; ++k) Decoded(st, out[k], false);
  st.fromRef = false;
}

void EndNamed(PageState& st) {
  Value& v = st.v;
  static const struct {
    const char* name;
    char c;
  } kNames[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  const size_t len = v.refLen - 1;
  for (const auto& n : kNames) {
    if (std::strlen(n.name) == len && std::memcmp(v.refText + 1, n.name, len) == 0) {
      v.ref = Ref::kNone;
      st.fromRef = true;
      Decoded(st, n.c, false);
      st.fromRef = false;
      return;
    }
  }
  FailRef(st);  // an unknown name stays as written
  st.fromRef = true;
  Decoded(st, ';', true);
  st.fromRef = false;
}

void Push(Value& v, char c) {
  if (v.refLen + 1 < sizeof v.refText) v.refText[v.refLen++] = c;
}

// A byte of the value as the page has it: character references are decoded
// here, before anything else looks at the value.
void Feed(PageState& st, char c) {
  Value& v = st.v;
  switch (v.ref) {
    case Ref::kNone:
      if (c == '&') {
        v.ref = Ref::kAmp;
        v.refText[0] = '&';
        v.refLen = 1;
        // What it decodes to may begin a srcset candidate.
        if (st.srcset && v.set == Set::kBefore) {
          Locate(st, st.at, &v.refLine, &v.refColumn);
          v.refRaw = st.rawLen > 0 ? st.rawLen - 1 : 0;
        }
      } else {
        Decoded(st, c, false);
      }
      return;
    case Ref::kAmp:
      if (c == '#') {
        v.ref = Ref::kHash;
        Push(v, c);
        return;
      }
      if (IsLetter(c)) {
        v.ref = Ref::kNamed;
        Push(v, c);
        return;
      }
      break;
    case Ref::kNamed:
      if (IsLetter(c) && v.refLen < 6) {
        Push(v, c);
        return;
      }
      if (c == ';') {
        EndNamed(st);
        return;
      }
      break;
    case Ref::kHash:
      if (c == 'x' || c == 'X') {
        v.ref = Ref::kHashX;
        Push(v, c);
        return;
      }
      if (IsDigit(c)) {
        v.ref = Ref::kDecimal;
        v.code = static_cast<uint32_t>(c - '0');
        return;
      }
      break;
    case Ref::kDecimal:
    case Ref::kHex: {
      const int digit = v.ref == Ref::kHex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
      if (digit >= 0) {
        const uint32_t next = v.code * (v.ref == Ref::kHex ? 16u : 10u) + static_cast<uint32_t>(digit);
        v.code = next > 0x110000 ? 0x110000 : next;
        return;
      }
      EmitCode(st);
      if (c != ';') Feed(st, c);
      return;
    }
    case Ref::kHashX:
      if (HexValue(c) >= 0) {
        v.ref = Ref::kHex;
        v.code = static_cast<uint32_t>(HexValue(c));
        return;
      }
      break;
  }
  FailRef(st);
  Feed(st, c);
}

void HandleCandidate(PageState& st) {
  Value& v = st.v;
  while (v.len > 0 && v.text[v.len - 1] == ',') --v.len;
  v.text[v.len] = 0;
  v.set = v.urlEndsInComma ? Set::kBefore : Set::kDescriptors;
  v.parens = 0;
  if (IsDropped(v.text) || (v.len == 0 && !v.overflow)) return;
  Hand(st, v.overflow ? CachedRefKind::kTooLong : CachedRefKind::kImage, v.text, st.bSrc);
}

// The value has ended: it is handed on.
void Finish(PageState& st) {
  Value& v = st.v;
  st.mode = Mode::kScan;
  if (v.ref == Ref::kDecimal || v.ref == Ref::kHex) {
    EmitCode(st);
  } else if (v.ref != Ref::kNone) {
    FailRef(st);
  }
  if (st.style) {
    EndCss(st);
    st.style = false;
    return;
  }
  if (st.srcset) {
    if (v.set == Set::kUrl) HandleCandidate(st);
    return;
  }
  while (v.len > 0 && IsEdgeSpace(v.text[v.len - 1])) --v.len;
  v.text[v.len] = 0;
  st.frag[st.fragLen] = 0;
  const char* fragment = v.fragment && !st.fragCut && bCheckFragments ? st.frag : nullptr;
  if (st.anchor) {
    st.anchor = false;
    HandleAnchor(st);
    return;
  }
  if (v.dropped || (v.len == 0 && !v.overflow)) {
    // A fragment of the page itself ("#install").
    if (fragment != nullptr && !v.dropped && !st.bBase && !st.baseFollowed && !IsForeignPage(st) &&
        st.page->LBlig >= 0)
      FragmentFound(st.page->LBlig, st.page->LBlig, fragment, PlaceOf(st));
    return;  // nothing: never the next attribute
  }
  if (st.bBase) {
    Hand(st, v.overflow ? CachedRefKind::kBaseTooLong : CachedRefKind::kBase, v.text, st.bSrc);
  } else if (v.overflow) {
    if (!IsDropped(v.text)) Hand(st, CachedRefKind::kTooLong, v.text, st.bSrc);
  } else if (st.capture.tag == TagCapture::Tag::kLink) {
    // What a link names depends on its rel=, which may come later.
    TagCapture& t = st.capture;
    if (t.pending) return;  // the first href= is the link's
    t.pending = true;
    t.bSrc = st.bSrc;
    bstr::Copy(t.value, v.text);
    t.hasFragment = fragment != nullptr;
    if (fragment) bstr::Copy(t.fragment, fragment);
    t.place = PlaceOf(st);
    bstr::Copy(t.written, t.place.written);
    t.place.written = t.written;
  } else {
    Hand(st, CachedRefKind::kReference, v.text, st.bSrc, fragment);
  }
}

// --- link and meta tags ------------------------------------------------------------

bool TagIs(const PageState& st, const char* name);

// A tag whose attributes decide what its reference is begins to be kept, from
// the byte `c` that ended its name.
[[gnu::noinline]] void StartCapture(PageState& st, char c) {
  TagCapture& t = st.capture;
  t.tag = TagIs(st, "link") ? TagCapture::Tag::kLink : TagCapture::Tag::kMeta;
  st.capturing = true;
  t.len = 0;
  t.cut = false;
  t.pending = false;
  Locate(st, st.at, &t.line, &t.column);
  t.text[t.len++] = c;
}

void CaptureByte(TagCapture& t, char c) {
  if (t.len < sizeof t.text) {
    t.text[t.len++] = c;
  } else {
    t.cut = true;
  }
}

/// One attribute of a kept tag: its value as written.
struct TagValue {
  const char* text;
  size_t len;
};

// The value of the first attribute called `name` (lower case) in the kept
// tag's text; false when the tag has none with a value.
bool TagAttribute(const TagCapture& t, const char* name, TagValue* out) {
  const char* p = t.text;
  const size_t n = t.len;
  const size_t nameLen = std::strlen(name);
  size_t i = 0;
  while (i < n) {
    while (i < n && (IsSpace(p[i]) || p[i] == '/')) ++i;
    if (i >= n || p[i] == '>') break;
    const size_t start = i;
    while (i < n && !IsSpace(p[i]) && p[i] != '=' && p[i] != '>' && p[i] != '/') ++i;
    const bool wanted = i - start == nameLen && bstr::EqualNoCase(p + start, name, nameLen);
    if (i == start) ++i;  // a stray byte
    size_t k = i;
    while (k < n && IsSpace(p[k])) ++k;
    if (k >= n || p[k] != '=') continue;
    i = k + 1;
    while (i < n && IsSpace(p[i])) ++i;
    size_t vstart = i, vend;
    if (i < n && (p[i] == '"' || p[i] == '\'')) {
      const char q = p[i];
      vstart = ++i;
      while (i < n && p[i] != q) ++i;
      vend = i;
      if (i < n) ++i;
    } else {
      while (i < n && !IsSpace(p[i]) && p[i] != '>') ++i;
      vend = i;
    }
    if (wanted) {
      *out = TagValue{p + vstart, vend - vstart};
      return true;
    }
  }
  return false;
}

// A rel= value naming an origin to connect to, not a resource to fetch.
bool NamesAnOrigin(const TagValue& rel) {
  size_t i = 0;
  while (i < rel.len) {
    while (i < rel.len && IsSpace(rel.text[i])) ++i;
    const size_t start = i;
    while (i < rel.len && !IsSpace(rel.text[i])) ++i;
    const size_t len = i - start;
    if ((len == 10 && bstr::EqualNoCase(rel.text + start, "preconnect", 10)) ||
        (len == 12 && bstr::EqualNoCase(rel.text + start, "dns-prefetch", 12)))
      return true;
  }
  return false;
}

// The address a refresh's content= names: after the delay, a ';' or ',',
// and "url=" (which may be left out), up to its quote or the end.
bool RefreshTarget(const TagValue& content, TagValue* url) {
  const char* p = content.text;
  const size_t n = content.len;
  size_t i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  while (i < n && (IsDigit(p[i]) || p[i] == '.')) ++i;
  while (i < n && IsSpace(p[i])) ++i;
  if (i < n && (p[i] == ';' || p[i] == ',')) ++i;
  while (i < n && IsSpace(p[i])) ++i;
  if (i + 3 <= n && bstr::EqualNoCase(p + i, "url", 3)) {
    size_t k = i + 3;
    while (k < n && IsSpace(p[k])) ++k;
    if (k < n && p[k] == '=') {
      i = k + 1;
      while (i < n && IsSpace(p[i])) ++i;
    }
  }
  size_t end = n;
  if (i < n && (p[i] == '"' || p[i] == '\'')) {
    const void* close = std::memchr(p + i + 1, p[i], n - i - 1);
    ++i;
    if (close) end = static_cast<size_t>(static_cast<const char*>(close) - p);
  }
  if (i >= end) return false;  // a refresh of the page itself
  *url = TagValue{p + i, end - i};
  return true;
}

// A refresh target as a reference of the page, decoded as a value is, at
// the place of its tag.
[[gnu::noinline]] void HandleRefresh(PageState& st, const TagValue& url) {
  st.v = Value{};
  st.srcset = false;
  st.bBase = false;
  st.style = false;
  st.anchor = false;
  st.fragLen = 0;
  st.fragCut = false;
  st.bSrc = 0;
  st.rawLen = 0;
  st.rawCut = false;
  for (size_t k = 0; k < url.len; ++k) Raw(st, url.text[k]);
  st.v.line = st.capture.line;
  st.v.column = st.capture.column;
  for (size_t k = 0; k < url.len; ++k) {
    if (url.text[k] != 0) Feed(st, url.text[k]);
  }
  Finish(st);
}

// The kept tag has ended: a link's reference is handed on unless its rel=
// names an origin; a refresh's target is a link of the page.
[[gnu::noinline]] void EndCapture(PageState& st) {
  TagCapture& t = st.capture;
  const TagCapture::Tag tag = t.tag;
  t.tag = TagCapture::Tag::kNone;
  st.capturing = false;
  TagValue value;
  if (tag == TagCapture::Tag::kLink) {
    if (!t.pending) return;
    t.pending = false;
    if (TagAttribute(t, "rel", &value) && NamesAnOrigin(value)) {
      yield();
      return;
    }
    st.placeOverride = &t.place;
    Hand(st, CachedRefKind::kReference, t.value, t.bSrc, t.hasFragment ? t.fragment : nullptr);
    st.placeOverride = nullptr;
  } else if (tag == TagCapture::Tag::kMeta) {
    TagValue content, url;
    if (!TagAttribute(t, "http-equiv", &value) || value.len != 7 || !bstr::EqualNoCase(value.text, "refresh", 7))
      return;
    if (!TagAttribute(t, "content", &content) || !RefreshTarget(content, &url)) return;
    if (t.cut && url.text + url.len == t.text + t.len) {
      char shown[kShownOfTooLong + 8];  // RefuseTooLong shows no more than its start
      bstr::CopyN(shown, url.text, url.len < sizeof shown - 1 ? url.len : sizeof shown - 1);
      Hand(st, CachedRefKind::kTooLong, shown, 0);
      return;
    }
    HandleRefresh(st, url);
  }
}

// --- markup ---------------------------------------------------------------------

bool TagIs(const PageState& st, const char* name) {
  const size_t len = std::strlen(name);
  return !st.endTag && st.tagNameLen == len && std::memcmp(st.tagName, name, len) == 0;
}

void AddName(PageState& st, char c) {
  if (st.tagNameLen < sizeof st.tagName) st.tagName[st.tagNameLen] = bstr::Lower(c);
  if (st.tagNameLen <= sizeof st.tagName) ++st.tagNameLen;  // a name too long to hold matches none
}

// Follows tags and their quoted values: a quoted value of a tag is passed
// over whole by the tag test, so its '.', ';' and '>' count for nothing.
void Track(PageState& st, char c) {
  if (st.quote) {
    if (c == st.quote) st.quote = 0;
    return;
  }
  if (IsDelim(c)) st.lastDelim = c;
  if (c == '<') {
    st.tagOpening = true;
    st.inTag = false;
    return;
  }
  if (st.tagOpening) {
    st.tagOpening = false;
    if (IsLetter(c) || c == '/') {
      st.inTag = true;
      st.endTag = c == '/';
      st.nameDone = false;
      st.tagNameLen = 0;
      st.afterEq = false;
      if (c != '/') AddName(st, c);
    }
    return;
  }
  if (!st.inTag) return;
  if (!st.nameDone) {
    if (!IsSpace(c) && c != '/' && c != '>') {
      AddName(st, c);
      return;
    }
    st.nameDone = true;
    if (TagIs(st, "link") || TagIs(st, "meta")) StartCapture(st, c);
  }
  if (c == '>') {
    st.inTag = false;
    st.afterEq = false;
    // Script and style text is no markup: nothing in it is looked at until
    // the element's end tag.
    if (TagIs(st, "script")) {
      st.rawEnd = "</script";
    } else if (TagIs(st, "style")) {
      st.rawEnd = "</style";
      st.cssInRaw = bCheckCss != 0;
      if (st.cssInRaw) StartCss(st);
    }
    st.rawMatched = 0;
  } else if (c == '=') {
    st.afterEq = true;
  } else if ((c == '"' || c == '\'') && st.afterEq) {
    st.quote = c;
    st.afterEq = false;
  } else if (!IsSpace(c)) {
    st.afterEq = false;
  }
}

// Inside a script or style element, only its end tag is looked for.
void RawChar(PageState& st, char c) {
  const size_t len = std::strlen(st.rawEnd);
  if (st.rawMatched == len) {
    if (IsSpace(c) || c == '/' || c == '>') {
      if (st.cssInRaw) {
        EndCss(st);
        st.cssInRaw = false;
      }
      st.rawEnd = nullptr;
      st.lastDelim = '<';
      st.tagOpening = false;
      st.inTag = st.endTag = st.nameDone = true;
      st.afterEq = false;
      st.prev1 = st.prev2 = st.prev3 = 0;
      Track(st, c);
      return;
    }
    st.rawMatched = 0;
  }
  if (st.cssInRaw) CssChar(st, c);
  if (bstr::Lower(c) == st.rawEnd[st.rawMatched]) {
    ++st.rawMatched;
  } else {
    st.rawMatched = c == '<' ? 1 : 0;
  }
}

// A byte outside any reference.
void ScanChar(PageState& st, char c) {
  if (st.rawEnd) {
    RawChar(st, c);
    return;
  }
  // A comment opens at "<!--" and closes at the first "-->" after it; its
  // opening dashes count, so "<!-->" and "<!--->" are whole comments.
  if (c == '>') {
    if (st.prev1 == '-' && st.prev2 == '-') st.bComment = 0;
  } else if (c == '-' && st.prev1 == '-' && st.prev2 == '!' && st.prev3 == '<' && !st.bComment) {
    st.bComment = 1;
    st.inTag = st.tagOpening = false;
    st.quote = 0;
  }
  st.prev3 = st.prev2;
  st.prev2 = st.prev1;
  st.prev1 = c;
  if (st.bComment) {
    if (IsDelim(c)) st.lastDelim = c;
    return;
  }
  Track(st, c);
}

void LeadChar(PageState& st, char c) {
  if (c == '"' || c == '\'') {
    // A quoted value runs to the same quote, whatever stands between.
    st.valueQuote = st.quote = c;
    st.afterEq = false;
    st.mode = Mode::kQuoted;
  } else if (c == '<' || c == '>') {
    st.mode = Mode::kScan;  // no value: the tag ends, or another begins
    ScanChar(st, c);
  } else if (IsLeadStop(c)) {
    st.mode = Mode::kValue;
    Track(st, c);
    Raw(st, c);
    MarkStart(st);
    Feed(st, c);
  } else {
    Track(st, c);
  }
}

void ValueChar(PageState& st, char c) {
  // A value without quotes ends at a blank, '>', '#' or a quote; the '#' of
  // a character reference ("&#64;") is none.
  if (IsValueEnd(c) && !(c == '#' && st.v.ref == Ref::kAmp)) {
    Track(st, c);
    Finish(st);
    return;
  }
  Track(st, c);
  Raw(st, c);
  Feed(st, c);
}

void QuotedChar(PageState& st, char c) {
  if (c == st.valueQuote) {
    st.quote = 0;
    Finish(st);
    return;
  }
  if (!st.v.started && c == '<') st.v.dropped = true;
  st.v.started = true;
  if (c == 0) return;
  Raw(st, c);
  if (st.rawLen == 1) MarkStart(st);
  Feed(st, c);
}

// Blanks that may stand between an attribute's name and its '=': past this
// many the name is taken as one without a value.
constexpr size_t kBlanksBeforeEq = 64;

// What a reference's attribute is.
enum class Attr : uint8_t { kRef, kSrcset, kStyle, kId, kName };

// The attribute of a reference after the letter h or s, either case: ref,
// rcset, rc or (while CSS is read) tyle, then blanks if any and '='. Returns
// its length, 0 for none, -1 when the `avail` bytes are the beginning of one.
// *kind tells which.
long MatchAttribute(const char* p, size_t avail, Attr* kind) {
  static constexpr struct {
    char first;  // the letter the scan stopped at
    const char* name;
    size_t len;
    Attr kind;
  } kAttributes[] = {{'h', "ref", 3, Attr::kRef},   {'s', "rcset", 5, Attr::kSrcset}, {'s', "rc", 2, Attr::kRef},
                     {'s', "tyle", 4, Attr::kStyle}, {'i', "d", 1, Attr::kId},         {'n', "ame", 3, Attr::kName}};
  bool partial = false;
  const char first = bstr::Lower(p[-1]);
  for (const auto& [letter, a, len, attr] : kAttributes) {
    if (letter != first || (attr == Attr::kStyle && !bCheckCss)) continue;
    if (avail < len) {
      if (bstr::EqualNoCase(p, a, avail)) partial = true;
      continue;
    }
    if (!bstr::EqualNoCase(p, a, len)) continue;
    size_t k = len;
    while (k < avail && k - len < kBlanksBeforeEq && IsSpace(p[k])) ++k;
    if (k == avail && k - len < kBlanksBeforeEq) {
      partial = true;
    } else if (p[k] == '=') {
      *kind = attr;
      return static_cast<long>(k + 1);
    }
  }
  return partial ? -1 : 0;
}

void StartReference(PageState& st, const char* text, size_t count, Attr kind) {
  for (size_t k = 0; k < count; ++k) {
    if (st.capturing) CaptureByte(st.capture, text[k]);
    Track(st, text[k]);
  }
  st.bSrc = bstr::Lower(text[0]) == 's';
  st.srcset = kind == Attr::kSrcset;
  st.style = kind == Attr::kStyle;
  st.anchor = kind == Attr::kId || kind == Attr::kName;
  st.fragLen = 0;
  st.fragCut = false;
  if (st.style) StartCss(st);
  st.bBase = kind == Attr::kRef && st.inTag && TagIs(st, "base");
  st.mode = Mode::kLead;
  st.prev1 = st.prev2 = st.prev3 = 0;
  st.v = Value{};
  st.rawLen = 0;
  st.rawCut = false;
}

// The bytes that can change anything in a given state, as a table by byte.
struct StopTable {
  bool stop[256];
};

constexpr StopTable Stops(const char* bytes) {
  StopTable t{};
  for (const char* p = bytes; *p; ++p) t.stop[static_cast<unsigned char>(*p)] = true;
  return t;
}

constexpr StopTable kStopsInText = Stops("<>;.-");          // delimiters, and the '-' of "<!--"
constexpr StopTable kStopsAfterLt = Stops("<>;.-hHsS");     // ...and the letter of a reference
constexpr StopTable kStopsAfterLtAnchors = Stops("<>;.-hHsSiInN");  // ...and of an anchor
constexpr StopTable kStopsInDouble = Stops("\"-");          // the closing quote, the '-' of "<!-"
constexpr StopTable kStopsInSingle = Stops("'-");
constexpr StopTable kStopsInComment = Stops("<>;.");        // delimiters, and the '>' of "-->"
constexpr StopTable kStopsInRaw = Stops("<");               // the start of the end tag

// Where the scan may pass over bytes without looking at them one by one;
// nullptr where every byte counts (inside a tag, or reading a value).
const StopTable* FastStops(const PageState& st) {
  if (st.mode != Mode::kScan || st.capturing) return nullptr;
  if (st.rawEnd) return st.rawMatched == 0 && !st.cssInRaw ? &kStopsInRaw : nullptr;
  if (st.bComment) return &kStopsInComment;
  if (st.tagOpening) return nullptr;
  if (st.quote) return st.quote == '"' ? &kStopsInDouble : &kStopsInSingle;
  if (st.inTag) return nullptr;
  if (st.lastDelim != '<') return &kStopsInText;
  return bCheckFragments ? &kStopsAfterLtAnchors : &kStopsAfterLt;
}

// An anchor's attribute begins a name of its own, in a tag that has its
// name: id= on any element, name= on an a.
[[gnu::noinline]] bool AnchorMayBegin(const PageState& st, const char* buf, size_t i) {
  const char before = i > 0 ? buf[i - 1] : st.lastOfRead;
  return st.inTag && st.nameDone && (IsSpace(before) || before == '"' || before == '\'' || before == '/') &&
         (bstr::Lower(buf[i]) == 'i' || TagIs(st, "a"));
}

// Scans one read buf[0..n) (buf[n] is 0). Returns where the text to carry
// over to the next read begins, or kNoCarry.
size_t ScanChunk(PageState& st, const char* buf, size_t n) {
  st.buf = buf;
  for (size_t i = 0; i < n; ++i) {
    if (const StopTable* stops = FastStops(st)) {
      size_t j = i;
      while (j < n && !stops->stop[static_cast<unsigned char>(buf[j])]) ++j;
      if (j > i) {
        // Passed over; only the comment rule remembers them.
        const size_t passed = j - i;
        st.prev3 = passed >= 3 ? buf[j - 3] : passed == 2 ? st.prev1 : st.prev2;
        st.prev2 = passed >= 2 ? buf[j - 2] : st.prev1;
        st.prev1 = buf[j - 1];
        i = j;
        if (i == n) break;
      }
    }
    const char c = buf[i];
    st.at = i;
    // A reference is the letter h or s and its attribute, inside a tag: the
    // last delimiter before it, quoted values passed over, is a '<'.
    if (st.mode == Mode::kScan && st.lastDelim == '<' && !st.quote && !st.bComment && st.rawEnd == nullptr) {
      const char lc = bstr::Lower(c);
      if (lc == 'h' || lc == 's' || ((lc == 'i' || lc == 'n') && bCheckFragments && AnchorMayBegin(st, buf, i))) {
        Attr kind;
        const long attr = MatchAttribute(buf + i + 1, n - i - 1, &kind);
        if (attr < 0) {
          if (i > 0) st.lastOfRead = buf[i - 1];
          return i;  // cut by the read's end: examined again after the next read
        }
        if (attr > 0) {
          StartReference(st, buf + i, static_cast<size_t>(attr) + 1, kind);
          i += static_cast<size_t>(attr);
          continue;
        }
      }
    }
    if (st.capturing) CaptureByte(st.capture, c);
    switch (st.mode) {
      case Mode::kScan:
        ScanChar(st, c);
        break;
      case Mode::kLead:
        LeadChar(st, c);
        break;
      case Mode::kValue:
        ValueChar(st, c);
        break;
      case Mode::kQuoted:
        QuotedChar(st, c);
        break;
    }
    if (st.capturing && !st.inTag) EndCapture(st);
  }
  if (n > 0) st.lastOfRead = buf[n - 1];
  return kNoCarry;
}

// --- image hints ------------------------------------------------------------------
// With more than one connection and image sizes on, a quick pass over each
// chunk, before it is scanned, hints the images the scan will size to the
// look-ahead: they are then fetched side by side while the scan sizes them
// one by one. It reads plain tags only and is careful rather than complete:
// where it cannot be sure the scan reads a value the same way (a character
// reference, a value cut by the read's end, odd markup) it hints nothing,
// and it stops at a BASE tag, past which addresses resolve otherwise. A hint
// never changes what the scan does; at worst an image is fetched when the
// scan sizes it.

/// What the pass knows of the scan to come: the page (whose images already
/// sized are not hinted again).
struct Hints {
  PageState& st;
};

// A value the scan reads exactly as it stands.
bool PlainValue(const char* p, size_t n) {
  if (n == 0 || n >= kUrlCap || p[0] == ' ' || p[0] == '<' || p[n - 1] == ' ') return false;
  for (size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (c == '&' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The image `v` as HandleImage will size it.
void HintImage(Hints& h, const char* v) {
  if (g_pageImageRefs.find(std::string_view(v)) != g_pageImageRefs.end()) return;
  int bLocal;
  const bool fits = IsAbsoluteAddress(v) ? bstr::CopyP(szBuf, kSzBufUsable, v) : Resolve(h.st, v, 1, &bLocal);
  if (!fits || IsDrivePath(szBuf)) return;
  SimplifyUrl(szBuf);
  if (g_pageImages.find(std::string_view(szBuf)) != g_pageImages.end()) return;
  FetchAhead(szBuf, true, 0);
}

// A srcset value: its candidates' addresses, each up to white space, its
// fragment and then the commas at its end none of it; descriptors up to a
// comma outside parentheses.
void HintCandidates(Hints& h, const char* p, size_t n) {
  size_t k = 0;
  while (k < n) {
    while (k < n && (p[k] == ' ' || p[k] == ',')) ++k;
    const size_t start = k;
    while (k < n && p[k] != ' ') ++k;
    if (k == start) break;
    const bool endsInComma = p[k - 1] == ',';
    char v[kUrlCap];
    bstr::CopyN(v, p + start, k - start);
    v[std::strcspn(v, "#")] = 0;
    for (size_t len = std::strlen(v); len > 0 && v[len - 1] == ','; --len) v[len - 1] = 0;
    if (v[0] != 0 && !IsDropped(v)) HintImage(h, v);
    if (endsInComma) continue;
    for (int parens = 0; k < n; ++k) {
      if (p[k] == '(') ++parens;
      if (p[k] == ')' && parens > 0) --parens;
      if (p[k] == ',' && parens == 0) break;
    }
  }
}

void HintValue(Hints& h, bool srcset, const char* p, size_t n) {
  if (!PlainValue(p, n)) return;
  if (srcset) {
    HintCandidates(h, p, n);
    return;
  }
  char v[kUrlCap];
  bstr::CopyN(v, p, n);
  v[std::strcspn(v, "#")] = 0;
  if (v[0] == 0 || IsDroppedScheme(v) || std::strcmp(v, "\\") == 0 || !IsImageName(v)) return;
  HintImage(h, v);
}

bool EndsWithName(const char* name, size_t len, const char* tail) {
  const size_t t = std::strlen(tail);
  return len >= t && bstr::EqualNoCase(name + len - t, tail, t);
}

// A tag's attributes from buf[i]: its src= and srcset= images are hinted
// unless `dead` (the scan takes no reference past a '.' or ';' outside
// quoted values). Returns where the text after the tag begins; sets *stop
// when the tag goes on past the chunk.
size_t HintTag(Hints& h, const char* buf, size_t i, size_t n, bool dead, bool* stop) {
  while (i < n) {
    const char c = buf[i];
    if (IsValueBlank(c) || c == '/') {
      ++i;
      continue;
    }
    if (c == '>') return i + 1;
    if (c == '<') return i;  // the scan takes a new tag here
    // An attribute name, then perhaps '=' and a value.
    const size_t start = i;
    while (i < n && !IsValueBlank(buf[i]) && buf[i] != '=' && buf[i] != '>' && buf[i] != '/' && buf[i] != '<') {
      if (buf[i] == '.' || buf[i] == ';' || buf[i] == '"' || buf[i] == '\'') dead = true;
      ++i;
    }
    if (i >= n) break;
    if (buf[i] != '=') continue;
    const size_t nameLen = i - start;
    const bool srcset = EndsWithName(buf + start, nameLen, "srcset");
    const bool wanted = srcset || EndsWithName(buf + start, nameLen, "src");
    ++i;
    while (i < n && IsValueBlank(buf[i])) ++i;
    if (i >= n) break;
    if (buf[i] == '"' || buf[i] == '\'') {
      const void* close = std::memchr(buf + i + 1, buf[i], n - i - 1);
      if (close == nullptr) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(close) - buf);
      const char* value = buf + i + 1;
      const size_t len = end - i - 1;
      // "<!--" opens a comment for the scan even inside a quoted value.
      for (size_t k = 0; k + 3 < len; ++k) {
        if (value[k] == '<' && value[k + 1] == '!' && value[k + 2] == '-' && value[k + 3] == '-') dead = true;
      }
      if (wanted && !dead) HintValue(h, srcset, value, len);
      i = end + 1;
      continue;
    }
    // A value without quotes: the scan passes over what cannot begin one,
    // and it ends at a blank or '>' (a line end or '#' inside it: not sure).
    const char first = buf[i];
    const bool begins = IsLetter(first) || IsDigit(first) || static_cast<unsigned char>(first) >= 0x80 ||
                        first == '/' || first == '.';
    const size_t vstart = i;
    while (i < n && !IsValueBlank(buf[i]) && buf[i] != '>' && buf[i] != '"' && buf[i] != '\'' && buf[i] != '#' &&
           buf[i] != '<')
      ++i;
    if (i >= n) break;
    const bool clean = begins && (buf[i] == ' ' || buf[i] == '>');
    if (wanted && clean && !dead) HintValue(h, srcset, buf + vstart, i - vstart);
    if (!clean) dead = true;
    for (size_t k = vstart; k < i; ++k) {
      if (buf[k] == '.' || buf[k] == ';') dead = true;
    }
  }
  *stop = true;
  return n;
}

// The end of a script or style element's text from buf[i]: past its end
// tag's name, or n.
size_t SkipRaw(const char* buf, size_t i, size_t n, const char* endTag) {
  const size_t len = std::strlen(endTag);
  while (i + len < n) {
    const void* lt = std::memchr(buf + i, '<', n - i);
    if (lt == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(lt) - buf);
    if (i + len < n && bstr::EqualNoCase(buf + i, endTag, len) &&
        (IsValueBlank(buf[i + len]) || buf[i + len] == '/' || buf[i + len] == '>'))
      return i + len;
    ++i;
  }
  return n;
}

// The end of a comment from buf[i]: past the first '>' right after "--"
// (`prev1` and `prev2` are the two bytes before buf[i]), or n.
size_t SkipComment(const char* buf, size_t i, size_t n, char prev1, char prev2) {
  const size_t from = i;
  auto before = [&](size_t at, size_t back) {
    return at >= from + back ? buf[at - back] : back - (at - from) == 1 ? prev1 : prev2;
  };
  while (i < n) {
    const void* gt = std::memchr(buf + i, '>', n - i);
    if (gt == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(gt) - buf);
    if (before(at, 1) == '-' && before(at, 2) == '-') return at + 1;
    i = at + 1;
  }
  return n;
}

void HintImages(PageState& st, const char* buf, size_t n) {
  Hints h{st};
  size_t i = 0;
  bool stop = false;
  const char* raw = nullptr;
  // Where the scan stands as the chunk begins.
  if (st.rawEnd) {
    raw = st.rawEnd;
  } else if (st.bComment) {
    i = SkipComment(buf, 0, n, st.prev1, st.prev2);
  } else if (st.inTag && st.nameDone && st.mode == Mode::kScan && !st.quote && !st.afterEq && !st.tagOpening) {
    if (TagIs(st, "base")) return;
    i = HintTag(h, buf, 0, n, st.lastDelim != '<', &stop);
    if (TagIs(st, "script")) raw = "</script";
    if (TagIs(st, "style")) raw = "</style";
  } else if (st.inTag || st.mode != Mode::kScan || st.tagOpening) {
    return;  // in the middle of something the pass does not follow
  }
  while (!stop && i < n) {
    if (raw) {
      i = SkipRaw(buf, i, n, raw);
      raw = nullptr;
      continue;
    }
    const void* lt = std::memchr(buf + i, '<', n - i);
    if (lt == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(lt) - buf) + 1;
    if (i + 2 < n && buf[i] == '!' && buf[i + 1] == '-' && buf[i + 2] == '-') {
      i = SkipComment(buf, i + 3, n, '-', '-');
      continue;
    }
    if (i < n && buf[i] == '/') {
      const void* gt = std::memchr(buf + i, '>', n - i);
      i = gt ? static_cast<size_t>(static_cast<const char*>(gt) - buf) + 1 : n;
      continue;
    }
    if (i >= n || !IsLetter(buf[i])) continue;
    const size_t start = i;
    while (i < n && !IsValueBlank(buf[i]) && buf[i] != '/' && buf[i] != '>' && buf[i] != '<') ++i;
    if (i >= n) break;
    const size_t len = i - start;
    auto is = [&](const char* name) { return len == std::strlen(name) && bstr::EqualNoCase(buf + start, name, len); };
    if (is("base")) break;  // the base may move: what follows resolves otherwise
    bool dead = false;
    for (size_t k = start; k < i; ++k) dead = dead || buf[k] == '.' || buf[k] == ';';
    i = HintTag(h, buf, i, n, dead, &stop);
    if (is("script")) raw = "</script";
    if (is("style")) raw = "</style";
  }
}

// The page's size lines, when images are sized.
void PageSizes(PageState& st) {
  const ScanHandover* page = st.page;
  if (!bCalcSize) return;
  UrlSize += page->CurSize;
  if (ReportOpt == 1) {
    char shown[kShownCap];
    LogPrintf(LoadSt(kMsgPageSize), static_cast<int>((page->CurSize + 512) / 1024), ShownAddress(st.szHtml, shown));
    LogPrintf(LoadSt(kMsgTotalSize), static_cast<int>((UrlSize + 512) / 1024),
              static_cast<int>((UrlSize + 512) / 3000));
  }
}

// Whether a remote body goes on past what was read: one more byte is asked for.
bool BodyGoesOn(ScanHandover* page) {
  char one;
  DWORD got = 0;
  return InternetReadFile(page->hReq, &one, 1, &got) && got > 0;
}

}  // namespace

DWORD ReadMaxScanSize() {
  char text[32];
  GetPrivateProfileString("Init", "MaxScanSize", "", text, sizeof text, szIni);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (!IsDigit(*p)) return kDefaultMaxScanSize;
  uint64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != 0 || value == 0) return kDefaultMaxScanSize;
  return static_cast<DWORD>(value);
}

void ResetScanTotals() {
  ResetFragmentState();
  nPartlyScanned = 0;
  nRefusedReferences = 0;
  nAboveRoot = 0;
  bQueueFull = 0;
}

void ResetScanState() {
  ResetScanTotals();
  g_pageImages.clear();
  g_pageImageRefs.clear();
  dwMaxScanSize = kDefaultMaxScanSize;
}

void FormatProgress(char (&text)[64], int done, int count) {
  if (bQueueFull) {
    bstr::Format(text, MessageText(kMsgProgressQueueFull), done, count);
  } else {
    bstr::Format(text, "%d / %d", done, count);
  }
}

void ScanPage(ScanHandover* page) {
  g_pageImages.clear();
  g_pageImageRefs.clear();
  PageState st{};
  st.page = page;
  st.cursor.line = 1;
  st.bannerAbove = ReportOpt != 0;  // the banner the check began with
  bstr::Copy(st.szHtml, page->szUrl);
  size_t decal = 0;
  DWORD total = 0;
  const DWORD limit = dwMaxScanSize;
  bool partly = false;
  const bool css = page->kind == ScanKind::kStylesheet;
  const bool hinting = !css && bCalcSize && nConnections > 1 && (!page->bFile || bCEL);
  // The anchors of a page inside the site are kept for the fragments that
  // name them.
  const bool anchors = bCheckFragments && !css && page->LBlig >= 0 && !IsForeignPage(st);
  if (anchors) AnchorsBeginPage(page->LBlig, szCurUrl);
  bool failed = false;

  for (;;) {
    DWORD want = kReadSize;
    if (decal + want > kFBufSize - 1) want = static_cast<DWORD>(kFBufSize - 1 - decal);
    if (!page->bFile) {
      // A remote page is read up to the limit, and no further.
      if (total >= limit) {
        partly = page->bSize ? page->CurSize > limit : BodyGoesOn(page);
        break;
      }
      if (want > limit - total) want = limit - total;
    }
    DWORD got = 0;
    BOOL ok = page->bFile ? plat::ReadFile(page->fh, fBuf + decal, want, &got, nullptr)
                          : InternetReadFile(page->hReq, fBuf + decal, want, &got);
    if (!ok) {
      failed = true;
      CacheRecordSpoil();
      ErrorOut(page->bFile ? "ReadFile" : "InternetReadFile");
      if (ReportOpt == 0) st.bannerAbove = true;  // the error block's banner names this page
      break;
    }
    size_t n = decal + got;
    fBuf[n] = 0;
    decal = 0;
    if (got == 0) break;
    total += got;
    if (pPageCapture != nullptr && !page->bFile && pPageCapture->size() < kPageCaptureCap)
      pPageCapture->append(fBuf + n - got, std::min<size_t>(got, kPageCaptureCap - pPageCapture->size()));
    if (bLogData) {
      LogWriteBytes(fBuf + n - got, got);
      st.bannerAbove = false;
    }
    if (!page->bSize) page->CurSize += got;
    // A local page's images are files unless external links are on: nothing
    // to fetch ahead, so the pass is not made.
    if (hinting && CheckStatus == kRunning) HintImages(st, fBuf, n);
    // A byte order mark is no character of the first line.
    if (total == got && n >= 3 && std::memcmp(fBuf, "\xEF\xBB\xBF", 3) == 0) st.cursor.next = 3;
    size_t carry = kNoCarry;
    if (css) {
      ScanCssChunk(st, fBuf, n);
    } else {
      carry = ScanChunk(st, fBuf, n);
    }
    // The lines and columns of this read are counted before the next one
    // takes the block; carried bytes are counted with it.
    Advance(st.cursor, fBuf, carry != kNoCarry ? carry : n);
    st.cursor.next = 0;
    if (carry != kNoCarry) {
      decal = n - carry;
      std::memmove(fBuf, fBuf + carry, decal);
    }
    if (CheckStatus != kRunning) {
      CacheRecordSpoil();  // what was not read is not known
      break;
    }
  }

  // What the body's end leaves open is taken as far as it goes.
  if (CheckStatus == kRunning) {
    if (css || st.cssInRaw) EndCss(st);
    if (st.capturing) EndCapture(st);
  }
  if (anchors) AnchorsEndPage(!partly && !failed && CheckStatus == kRunning);
  if (bLogData) LogWrite("\r\n");
  if (partly) {
    CacheRecordSpoil();
    ++nPartlyScanned;
    PageNote(st);
    LogPrintf(LoadSt(kMsgNotScannedPast), static_cast<unsigned>(limit));
  }
  PageSizes(st);
}

void ReplayPage(ScanHandover* page, const std::vector<CachedRef>& refs) {
  g_pageImages.clear();
  g_pageImageRefs.clear();
  PageState st{};
  st.page = page;
  st.cursor.line = 1;
  st.bannerAbove = ReportOpt != 0;
  bstr::Copy(st.szHtml, page->szUrl);
  // The page's images are fetched ahead as a scan's quick pass would, up to
  // a BASE, past which they resolve otherwise.
  const bool css = page->kind == ScanKind::kStylesheet;
  if (!css && bCalcSize && nConnections > 1 && (!page->bFile || bCEL) && CheckStatus == kRunning) {
    Hints h{st};
    for (const CachedRef& ref : refs) {
      if (ref.kind == CachedRefKind::kBase || ref.kind == CachedRefKind::kBaseTooLong) break;
      const char* v = ref.value.c_str();
      if (ref.kind == CachedRefKind::kImage ||
          (ref.kind == CachedRefKind::kReference && ref.bSrc && !IsDroppedScheme(v) && IsImageName(v)))
        HintImage(h, v);
    }
  }
  for (const CachedRef& ref : refs) {
    const RefPlace place{ref.line, ref.column, ref.written.c_str()};
    st.placeOverride = &place;
    Dispatch(st, ref.kind, ref.value.c_str(), ref.bSrc, nullptr);
    st.placeOverride = nullptr;
    if (CheckStatus != kRunning) break;
  }
  PageSizes(st);
}
