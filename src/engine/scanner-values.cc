// Values: an attribute's value read byte by byte, its character references
// decoded.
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

}  // namespace scan
