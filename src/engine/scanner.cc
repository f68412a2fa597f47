// The link scanner: character rules over the raw bytes of a page, chunk by
// chunk, with no HTML parser.
#include "engine/scanner.h"

#include <cstring>

#include "engine/address.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "platform/bstr.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/lintrove.h"

using namespace plat;

namespace {

constexpr size_t kNoCarry = static_cast<size_t>(-1);
constexpr DWORD kReadSize = 8092;

struct PageState {
  ScanHandover* page;
  int bComment;
  bool baseFollowed;  // a BASE reference moved base and directory on this page
  char szHtml[260];
};

bool IsDelim(char c) { return c == '<' || c == '>' || c == ';' || c == '.'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Step 8 stops at a letter or digit (bytes above 0x7F count as letters, so
// UTF-8 addresses are read) or at one of " # < / .
bool IsLeadStop(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         c == '"' || c == '#' || c == '<' || c == '/' || c == '.';
}

bool IsValueEnd(char c) { return c == '"' || c == '\'' || c == '#' || c == '>' || c == ' ' || c == 0; }

// Whether the `avail` bytes at p match `word` (either case), or, with
// `prefixOnly`, whether they are the beginning of it.
bool Matches(const char* p, size_t avail, const char* word) {
  size_t len = std::strlen(word);
  return avail >= len && bstr::EqualNoCase(p, word, len);
}
bool Begins(const char* p, size_t avail, const char* word) {
  size_t len = std::strlen(word);
  return avail < len && bstr::EqualNoCase(p, word, avail);
}

bool EndsWithNoCase(const char* s, size_t len, const char* ext) {
  return len >= 3 && bstr::EqualNoCase(s + len - 3, ext, 3);
}

// The scheme of `v` is one of the schemes that name nothing to fetch.
bool IsDroppedScheme(const char* v) {
  static const char* const kDropped[] = {"mailto", "news", "javascript", "tel", "sms", "data"};
  for (const char* s : kDropped) {
    size_t len = std::strlen(s);
    if (bstr::EqualNoCase(v, s, len) && std::strlen(v) > len && v[len] == ':') return true;
  }
  return false;
}

// An image counts as sized when its name equals a whole entry of szImage.
bool ImageListed(const char* name) {
  size_t len = std::strlen(name);
  for (const char* p = szImage; *p;) {
    const char* comma = std::strchr(p, ',');
    size_t entry = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    if (entry == len && bstr::EqualNoCase(p, name, len)) return true;
    if (!comma) break;
    p = comma + 1;
  }
  return false;
}

void ShowProgress(int count) {
  if (hDlg == nullptr || count <= 0) return;
  SendMessage(hDlg, WM_COMMAND, CMD_SET_GAUGE, static_cast<LPARAM>(curlig * 100 / count));
  char text[40];
  bstr::Format(text, "%d / %d", curlig, count);
  SetDlgItemText(hDlg, IDC_PROGRESS_TEXT, text);
}

// A page off the base (an explored external page, or one reached by a
// redirect to another host) resolves its references against its own address.
bool IsForeignPage(const PageState& st) {
  return !st.baseFollowed && !bstr::StartsNoCase(st.szHtml, szBaseDom);
}

// A reference without a scheme on a foreign page, into szBuf: a remote page
// resolves it as a browser would; a local one against its own directory, or
// the root of its drive for a root reference. False when it does not fit.
bool ResolveOnForeignPage(const PageState& st, const char* v) {
  if (!st.page->bFile) return ResolveReference(st.szHtml, v, szBuf, sizeof szBuf);
  size_t keep = 2;  // the drive letter and its ':'
  if (v[0] != '/' && v[0] != '\\') {
    for (size_t k = 0; st.szHtml[k]; ++k) {
      if (st.szHtml[k] == '\\' || st.szHtml[k] == '/') keep = k + 1;
    }
  }
  bool fits = bstr::CopyN(szBuf, st.szHtml, keep) && bstr::Append(szBuf, v);
  UrlToFile(szBuf);
  SimplifyUrl(szBuf);
  return fits;
}

void HandleBase(PageState& st, const char* v) {
  if (st.page->bFile || !bstr::StartsNoCase(v, "http")) return;
  if (!bstr::StartsNoCase(v, szBaseDom)) {
    char base[260];
    long end = HostEnd(v);
    bool ok = end >= 0 ? bstr::CopyN(base, v, static_cast<size_t>(end) + 1)
                       : (bstr::Copy(base, v) && bstr::Append(base, "/"));
    if (!ok) {
      bTooLong = 1;  // the base stays where it was rather than being cut
      return;
    }
    bstr::Copy(szBaseDom, base);
    if (hDlg) SetDlgItemText(hDlg, IDC_BASE, szBaseDom);
  }
  st.baseFollowed = true;
  char* dir = st.page->szTmpBHref;
  dir[0] = 0;
  size_t baseLen = std::strlen(szBaseDom);
  if (std::strlen(v) > baseLen) {
    const char* rest = v + baseLen;
    const char* last = std::strrchr(rest, '/');
    if (last) bstr::CopyNP(dir, 260, rest, static_cast<size_t>(last - rest) + 1);
  }
  yield();
}

void HandleImage(PageState& st, const char* v, int bSrc) {
  if (!bCalcSize || !bSrc) {
    yield();
    return;
  }
  const char* slash = std::strrchr(v, '/');
  const char* name = slash ? slash + 1 : v;
  if (ImageListed(name) || std::strlen(szImage) > 492) return;
  if (std::strlen(szImage) + std::strlen(name) + 1 < sizeof szImage) {
    bstr::Append(szImage, name);
    bstr::Append(szImage, ",");
  }
  bool fits;
  if (IsAbsoluteAddress(v)) {
    fits = bstr::Copy(szBuf, v);
  } else if (IsForeignPage(st)) {
    fits = ResolveOnForeignPage(st, v);
  } else {
    NewUrl(szBaseDom, st.page->szTmpBHref, v, szBuf, 1, &fits);
  }
  if (!fits) {
    bTooLong = 1;
    yield();
    return;
  }
  if (szBuf[0] != 0 && szBuf[1] == ':') {
    if (!st.page->bFile) return;  // a remote page never makes us open a local file
    UrlToFile(szBuf);
  }
  uint64_t ImgSize = CheckUrl(szBuf, -1, 0);
  if (ReportOpt == 1) LogPrintf("%5d Kb for %s\r\n", static_cast<int>((ImgSize + 512) / 1024), v);
  UrlSize += ImgSize;
  yield();
}

void HandleReference(PageState& st, const char* v, int bSrc) {
  size_t vl = std::strlen(v);
  if (EndsWithNoCase(v, vl, "gif") || EndsWithNoCase(v, vl, "jpg") || EndsWithNoCase(v, vl, "peg") ||
      EndsWithNoCase(v, vl, "png")) {
    HandleImage(st, v, bSrc);
    return;
  }
  if (IsDroppedScheme(v) || std::strchr(v, '@') != nullptr || v[0] == '#') {
    yield();
    return;
  }

  int bLocal;
  bool fits;
  if (!IsAbsoluteAddress(v) && IsForeignPage(st)) {
    fits = ResolveOnForeignPage(st, v);
    bLocal = 0;
  } else {
    bLocal = NewUrl(szBaseDom, st.page->szTmpBHref, v, szBuf, 0, &fits);
    if (bLocal && st.page->bFile) UrlToFile(szBuf);
  }
  if (!fits) {
    bTooLong = 1;
    yield();
    return;
  }
  // A remote page never makes us open a local file.
  if (!st.page->bFile && szBuf[0] != 0 && szBuf[1] == ':') {
    yield();
    return;
  }
  // Inside the site means on the base: queued relative to it.
  size_t baseLen = std::strlen(szBaseDom);
  if (baseLen > 0 && bstr::EqualNoCase(szBuf, szBaseDom, baseLen) && std::strlen(szBuf) >= baseLen) {
    bLocal = 1;
    std::memmove(szBuf, szBuf + baseLen, std::strlen(szBuf + baseLen) + 1);
  }
  if (bLocal ? !bCLL : !bCEL) return;
  SimplifyUrl(szBuf);
  // The base itself is "/", also when dot segments lead back to it (../ from dir/).
  if (szBuf[0] == 0) bstr::Copy(szBuf, "/");

  if (LB != nullptr && std::strlen(szBuf) <= kMaxQueuedText && LB->FindAddress(szBuf, -1) == -1 &&
      LB->GetCount() < kMaxQueueItems) {
    int index = LB->AddString(szBuf);
    LB->SetItemData(index, (static_cast<DWORD>(st.page->LBlig) & 0xFFFFu) << 16);
    ShowProgress(LB->GetCount());
  }
  yield();
}

// Scans one chunk buf[0..n) (buf[n] is 0). Returns where the text to carry
// over to the next chunk begins, or kNoCarry.
size_t ScanChunk(PageState& st, char* buf, size_t n) {
  long lastDelim = -1;  // the last '<', '>', ';' or '.' before position i
  auto pass = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      if (IsDelim(buf[k])) lastDelim = static_cast<long>(k);
    }
  };
  size_t i = 0;
  while (i < n) {
    char c = buf[i];
    if (c == '-' && buf[i + 1] == '>') st.bComment = 0;
    if (c == '<' && buf[i + 1] == '!' && buf[i + 2] == '-') st.bComment = 1;
    char lc = bstr::Lower(c);
    if (st.bComment || (lc != 'h' && lc != 's')) {
      pass(i, i + 1);
      ++i;
      continue;
    }
    const int bSrc = lc == 's';

    // The tag test: the walk back from c must stop at a '<'. Made before the
    // attribute test so a cut candidate outside a tag needs nothing kept.
    const size_t tag = lastDelim >= 0 ? static_cast<size_t>(lastDelim) : 0;
    const bool inTag = buf[tag] == '<';
    const bool canCarry = n - tag <= kMaxCarry;

    const size_t avail = n - (i + 1);
    size_t attr = 0;
    if (Matches(buf + i + 1, avail, "ref=")) {
      attr = 4;
    } else if (Matches(buf + i + 1, avail, "rc=")) {
      attr = 3;
    } else if (inTag && canCarry && (Begins(buf + i + 1, avail, "ref=") || Begins(buf + i + 1, avail, "rc="))) {
      return tag;
    }
    if (attr == 0 || !inTag) {
      pass(i, i + 1);
      ++i;
      continue;
    }

    // A BASE reference: the tag's '<' is followed by the word base and white space.
    const bool bBase = bstr::EqualNoCase(buf + tag + 1, "base", 4) && IsSpace(buf[tag + 5]);

    size_t j = i + 1 + attr;
    if (buf[j] == '#' || (buf[j] == '"' && buf[j + 1] == '#')) {
      pass(i, j);
      i = j;  // an anchor: the scan goes on with that character
      continue;
    }
    while (j < n && !IsLeadStop(buf[j])) ++j;
    if (j < n && buf[j] == '"') ++j;
    if (j >= n) {
      if (canCarry) return tag;
      pass(i, i + 1);
      ++i;
      continue;
    }
    if (buf[j] == '"' || buf[j] == '<') {
      pass(i, j + 1);
      i = j + 1;  // an empty value
      continue;
    }

    char value[260];
    size_t vl = 0;
    bool tooLong = false;
    size_t k = j;
    do {
      // Tabs and line ends do not end a value, but they are no part of an
      // address either: left out, as browsers do, so that a queued text never
      // holds a tab (which would read as its annotation).
      if (buf[k] == '\t' || buf[k] == '\r' || buf[k] == '\n') {
        // skipped
      } else if (vl + 1 < sizeof value) {
        value[vl++] = buf[k];
      } else {
        tooLong = true;
      }
      ++k;
    } while (k < n && !IsValueEnd(buf[k]));
    if (k >= n && !tooLong) {
      if (canCarry) return tag;
      // Cut by the read's end and too far from its '<' to be kept: dropped,
      // never queued cut.
      pass(i, i + 1);
      ++i;
      continue;
    }
    value[vl] = 0;
    pass(i, k + 1 < n ? k + 1 : n);
    i = k + 1;
    if (tooLong) {
      bTooLong = 1;  // never queued cut
      continue;
    }
    if (bBase) {
      HandleBase(st, value);
    } else {
      HandleReference(st, value, bSrc);
    }
  }
  // A tag that the read's end cuts before its reference's letter: kept for
  // the next read, so that the reference's tag test finds its '<' again. The
  // kept text holds no '>', so scanning it again leaves the comment state as
  // it is.
  if (!st.bComment && lastDelim >= 0 && buf[lastDelim] == '<' && n - static_cast<size_t>(lastDelim) <= kMaxCarry) {
    return static_cast<size_t>(lastDelim);
  }
  return kNoCarry;
}

}  // namespace

void ScanPage(ScanHandover* page) {
  PageState st{page, 0, false, {}};
  bstr::Copy(st.szHtml, page->szUrl);
  size_t decal = 0;
  DWORD total = 0;

  for (;;) {
    DWORD want = kReadSize;
    if (decal + want > kFBufSize - 1) want = static_cast<DWORD>(kFBufSize - 1 - decal);
    if (!page->bFile && !page->bSize) {
      if (total >= kMaxUnsizedScan) break;
      if (want > kMaxUnsizedScan - total) want = kMaxUnsizedScan - total;
    }
    DWORD got = 0;
    BOOL ok = page->bFile ? plat::ReadFile(page->fh, fBuf + decal, want, &got, nullptr)
                          : InternetReadFile(page->hReq, fBuf + decal, want, &got);
    if (!ok) {
      ErrorOut(page->bFile ? "ReadFile" : "InternetReadFile");
      break;
    }
    size_t n = decal + got;
    fBuf[n] = 0;
    decal = 0;
    if (got == 0) break;
    total += got;
    if (bLogData) LogWriteBytes(fBuf + n - got, got);
    if (!page->bSize) page->CurSize += got;
    size_t carry = ScanChunk(st, fBuf, n);
    if (carry != kNoCarry) {
      decal = n - carry;
      std::memmove(fBuf, fBuf + carry, decal);
    }
    if (CheckStatus != 1) break;
  }

  if (bLogData) LogWrite("\r\n");
  if (!bCalcSize) return;
  UrlSize += page->CurSize;
  if (ReportOpt == 1) {
    LogPrintf(LoadSt(kMsgPageSize), static_cast<int>((page->CurSize + 512) / 1024), st.szHtml);
    LogPrintf(LoadSt(kMsgTotalSize), static_cast<int>((UrlSize + 512) / 1024),
              static_cast<int>((UrlSize + 512) / 3000));
  }
}
