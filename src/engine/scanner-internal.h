// What the files of the scanner share: the state of the page being scanned,
// the character classes, and each section's procedures. Private to
// engine/scanner*.cc.
#pragma once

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
#include "engine/scanahead.h"
#include "engine/site.h"
#include "report/messages.h"
#include "report/report.h"


namespace scan {

using namespace plat;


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
inline TextSet g_pageImages;
// The image references of the page handled so far, as written: one written
// alike resolves alike until a BASE moves the page's references.
inline TextSet g_pageImageRefs;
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
  // A scan made ahead, off the run loop: what the page hands on is written
  // here, in order, instead of being handled (see scanahead.h).
  AheadScan* ahead;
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

inline bool IsDelim(char c) { return c == '<' || c == '>' || c == ';' || c == '.'; }
// The white space of markup: between a tag's name, its attributes and their
// '=' (a vertical tab too, as the scanner has always taken it).
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// White space that browsers take off either end of a value.
inline bool IsEdgeSpace(char c) { return c == ' ' || c == '\f'; }

inline int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Before a value, the scan stops at a letter or digit (bytes above 0x7F
// count as letters, so UTF-8 addresses are read), at one of " ' # < / . or
// at the '>' that ends the tag; everything else is passed over.
inline bool IsLeadStop(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return IsLetter(ch) || IsDigit(ch) || c >= 0x80 || c == '"' || c == '\'' || c == '#' || c == '<' || c == '/' ||
         c == '.' || c == '>';
}

inline bool IsValueEnd(char c) { return c == '"' || c == '\'' || c == '#' || c == '>' || c == ' ' || c == 0; }

// White space that is no part of an address: around it, and tabs and line
// ends anywhere in it.
inline bool IsValueBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

inline bool IsDrivePath(const char* s) { return s[0] != 0 && s[1] == ':'; }

// Taken for every byte of a value, and of a kept tag.
// A byte of the value as the page writes it.
inline void Raw(PageState& st, char c) {
  if (st.rawLen < sizeof st.raw) {
    st.raw[st.rawLen++] = c;
  } else {
    st.rawCut = true;
  }
}

inline void CaptureByte(TagCapture& t, char c) {
  if (t.len < sizeof t.text) {
    t.text[t.len++] = c;
  } else {
    t.cut = true;
  }
}

// A piece of a kept tag's text: an attribute's value.
struct TagValue {
  const char* text;
  size_t len;
};

/// What the pass knows of the scan to come: the page (whose images already
/// sized are not hinted again).
struct Hints {
  PageState& st;
};

// scanner-lines.cc
[[gnu::noinline]] void MarkStart(PageState& st);
[[gnu::noinline]] void StartCandidate(PageState& st);
void Advance(Cursor& c, const char* buf, size_t to);
void Locate(PageState& st, size_t at, uint64_t* line, uint64_t* column);
RefPlace PlaceOf(PageState& st);
bool IsImageName(const char* v);
bool IsDroppedScheme(const char* v);
bool IsDropped(const char* v);
void ShowProgress(int count);
int Clamped(uint64_t n);

// scanner-refs.cc
[[gnu::noinline]] void HandleAnchor(PageState& st);
void HandleAnchorName(PageState& st, const char* name);
void SelfFragment(PageState& st, const char* fragment);
void PageNote(PageState& st);
void RefuseTooLong(PageState& st, const char* v);
bool IsForeignPage(const PageState& st);
bool Resolve(PageState& st, const char* v, int full, int* bLocal);
void HandleImage(PageState& st, const char* v, int bSrc);
void Dispatch(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment);
void Hand(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment = nullptr);

// scanner-css.cc
[[gnu::noinline]] void CssChar(PageState& st, char c);
[[gnu::noinline]] void EndCss(PageState& st);
[[gnu::noinline]] void StartCss(PageState& st);
void ScanCssChunk(PageState& st, const char* buf, size_t n);

void Feed(PageState& st, char c);
void Finish(PageState& st);

// scanner-tags.cc
[[gnu::noinline]] void StartCapture(PageState& st, char c);
[[gnu::noinline]] void EndCapture(PageState& st);

// scanner-markup.cc
bool TagIs(const PageState& st, const char* name);
size_t ScanChunk(PageState& st, const char* buf, size_t n);

// scanner-hints.cc
void HintImage(Hints& h, const char* v);
void HintImages(PageState& st, const char* buf, size_t n);
void PageSizes(PageState& st);
bool BodyGoesOn(ScanHandover* page);

}  // namespace scan
