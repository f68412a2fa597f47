// Link and meta tags: kept whole, their attributes read once they end.
#include "engine/scanner-internal.h"

namespace scan {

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

namespace {

/// One attribute of a kept tag: its value as written.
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

}  // namespace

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
      if (st.ahead == nullptr) yield();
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

}  // namespace scan
