// Stylesheets: url() and @import in a stylesheet, a <style> element and a
// style= value.
#include "engine/scanner-internal.h"

namespace scan {

namespace {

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

}  // namespace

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

}  // namespace scan
