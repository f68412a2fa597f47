// Markup: tags, comments, quoted values and the text of script and style
// elements, byte by byte.
#include "engine/scanner-internal.h"

namespace scan {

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

namespace {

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
