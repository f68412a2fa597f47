// Image hints: a quick pass over each read for the images to fetch ahead.
#include "engine/scanner-internal.h"

namespace scan {

// With more than one connection and image sizes on, a quick pass over each
// chunk, before it is scanned, hints the images the scan will size to the
// look-ahead: they are then fetched side by side while the scan sizes them
// one by one. It reads plain tags only and is careful rather than complete:
// where it cannot be sure the scan reads a value the same way (a character
// reference, a value cut by the read's end, odd markup) it hints nothing,
// and it stops at a BASE tag, past which addresses resolve otherwise. A hint
// never changes what the scan does; at worst an image is fetched when the
// scan sizes it.

namespace {

// A value the scan reads exactly as it stands.
bool PlainValue(const char* p, size_t n) {
  if (n == 0 || n >= kUrlCap || p[0] == ' ' || p[0] == '<' || p[n - 1] == ' ') return false;
  for (size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (c == '&' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace scan
