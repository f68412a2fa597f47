// Lines and columns: where each reference stands on its page.
#include "engine/scanner-internal.h"

namespace scan {

namespace {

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

}  // namespace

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

namespace {

bool EndsWithNoCase(const char* s, size_t len, const char* ext) {
  return len >= 3 && bstr::EqualNoCase(s + len - 3, ext, 3);
}

}  // namespace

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

}  // namespace scan
