// Markup and the values it reads, byte by byte: tags, comments, quoted
// values and the text of script and style elements; an attribute's value
// with its character references decoded.
#include "engine/scanner-internal.h"

namespace scan {

namespace {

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

}  // namespace

namespace {
void HandleCandidate(PageState& st);
}  // namespace

namespace {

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
[[gnu::always_inline]] inline void Decoded(PageState& st, char c, bool literal) {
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

}  // namespace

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

namespace {

void HandleCandidate(PageState& st) {
  Value& v = st.v;
  while (v.len > 0 && v.text[v.len - 1] == ',') --v.len;
  v.text[v.len] = 0;
  v.set = v.urlEndsInComma ? Set::kBefore : Set::kDescriptors;
  v.parens = 0;
  if (IsDropped(v.text) || (v.len == 0 && !v.overflow)) return;
  Hand(st, v.overflow ? CachedRefKind::kTooLong : CachedRefKind::kImage, v.text, st.bSrc);
}

}  // namespace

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
    if (fragment != nullptr && !v.dropped && !st.bBase) SelfFragment(st, fragment);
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


bool TagIs(const PageState& st, const char* name) {
  const size_t len = std::strlen(name);
  return !st.endTag && st.tagNameLen == len && std::memcmp(st.tagName, name, len) == 0;
}

namespace {

void AddName(PageState& st, char c) {
  if (st.tagNameLen < sizeof st.tagName) st.tagName[st.tagNameLen] = bstr::Lower(c);
  if (st.tagNameLen <= sizeof st.tagName) ++st.tagNameLen;  // a name too long to hold matches none
}

// Follows tags and their quoted values: a quoted value of a tag is passed
// over whole by the tag test, so its '.', ';' and '>' count for nothing.
[[gnu::always_inline]] inline void Track(PageState& st, char c) {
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
[[gnu::always_inline]] inline void ScanChar(PageState& st, char c) {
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

// A byte of a value: most are no part of a character reference and are
// taken straight, without Feed's states.
[[gnu::always_inline]] inline void FeedByte(PageState& st, char c) {
  if (st.v.ref == Ref::kNone && c != '&') {
    Decoded(st, c, false);
  } else {
    Feed(st, c);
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
  FeedByte(st, c);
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
  FeedByte(st, c);
}

}  // namespace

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

namespace {

// Where the scan may pass over bytes without looking at them one by one;
// nullptr where every byte counts (inside a tag, or reading a value). Asked
// before every byte, so inlined into the loop.
[[gnu::always_inline]] inline const StopTable* FastStops(const PageState& st) {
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

}  // namespace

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

}  // namespace scan
