// The link scanner: character rules over the raw bytes of a page, with no
// HTML parser. The bytes are taken one at a time, in order. What the rules
// need to know of the bytes already taken (the last delimiter, whether a
// tag, a quoted value, a comment, a script or style element is open, the
// value being read) is kept in the page's state, so a read may end anywhere:
// only the few bytes of an attribute name cut by the read's end are carried
// over to the next read.
#include "engine/scanner.h"

#include "engine/scanner-internal.h"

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
void (*pfnAboveRoot)(int page, const char* reference, const RefPlace& place) = nullptr;
void (*pfnTooLong)(int page, const char* shown, const RefPlace& place) = nullptr;
std::string* pPageCapture;
unsigned nPartlyScanned;
unsigned nRefusedReferences;
unsigned nAboveRoot;
int bQueueFull;

using namespace scan;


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

namespace {

// One read of the body scanned: the `n` bytes in `block` (with the bytes the
// read before carried over at its start). Returns how many bytes it carries
// over to the next read, moved to the block's start.
size_t ScanRead(PageState& st, char* block, size_t n, bool first, bool css) {
  // A byte order mark is no character of the first line.
  if (first && n >= 3 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0) st.cursor.next = 3;
  size_t carry = kNoCarry;
  if (css) {
    ScanCssChunk(st, block, n);
  } else {
    carry = ScanChunk(st, block, n);
  }
  // The lines and columns of this read are counted before the next one
  // takes the block; carried bytes are counted with it.
  Advance(st.cursor, block, carry != kNoCarry ? carry : n);
  st.cursor.next = 0;
  if (carry == kNoCarry) return 0;
  std::memmove(block, block + carry, n - carry);
  return n - carry;
}

// A page's scan state at its start, the images of the page before it
// forgotten.
void BeginPage(PageState& st, ScanHandover* page) {
  g_pageImages.clear();
  g_pageImageRefs.clear();
  st.page = page;
  st.cursor.line = 1;
  st.bannerAbove = ReportOpt != 0;  // the banner the check began with
  bstr::Copy(st.szHtml, page->szUrl);
}

}  // namespace

void ScanPage(ScanHandover* page) {
  PageState st{};
  BeginPage(st, page);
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
    decal = ScanRead(st, fBuf, n, total == got, css);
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
  PageState st{};
  BeginPage(st, page);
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

// --- the scan made ahead of the loop, and its replay ---------------------------

namespace {

// A racy file larger than this is left to the loop rather than kept whole.
constexpr size_t kRacyKeep = 1u << 20;
// A page that hands on more than this (some 40,000 references) is left to
// the loop, which hands them on as it reads rather than holding them.
constexpr size_t kAheadScanCap = 2u << 20;

uint32_t AddText(AheadScan& scan, const char* text) {
  if (text == nullptr) return kNoAheadText;
  const uint32_t at = static_cast<uint32_t>(scan.text.size());
  scan.text.append(text, std::strlen(text) + 1);
  return at;
}

}  // namespace

void AheadRecord(AheadScan& scan, AheadEvent::Type type, CachedRefKind kind, int bSrc, const RefPlace* place,
                 const char* value, const char* fragment) {
  AheadEvent e{};
  e.type = type;
  e.kind = kind;
  e.bSrc = static_cast<uint8_t>(bSrc != 0);
  e.value = AddText(scan, value);
  e.fragment = AddText(scan, fragment);
  e.written = kNoAheadText;
  if (place != nullptr) {
    e.line = place->line;
    e.column = place->column;
    e.written = AddText(scan, place->written);
  }
  scan.events.push_back(e);
}

void ScanAheadFile(const char* url, ScanKind kind, AheadScan* out, char* block, const std::atomic<bool>* quit) {
  out->whole = false;
  HANDLE fh = CreateFile(url, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fh == INVALID_HANDLE_VALUE) return;
  FileIdentity before{};
  if (!GetFileIdentity(fh, &before)) {
    CloseHandle(fh);
    return;
  }
  const long long now = FileClockNow();
  out->identity = before;
  out->racy = before.written > now - nAheadRacyNs || before.changed > now - nAheadRacyNs;
  if (out->racy && before.size > kRacyKeep) {
    CloseHandle(fh);
    return;
  }
  char szUrl[kUrlCap];
  char szTmpBHref[kUrlCap] = {};
  bstr::Copy(szUrl, url);
  ScanHandover page{1, fh, nullptr, szUrl, szTmpBHref, before.size, 1, -1, kind};
  PageState st{};
  st.ahead = out;
  st.page = &page;
  st.cursor.line = 1;
  bstr::Copy(st.szHtml, url);
  const bool css = kind == ScanKind::kStylesheet;
  size_t decal = 0;
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    if (quit->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    const DWORD want = static_cast<DWORD>(decal + kReadSize > kFBufSize - 1 ? kFBufSize - 1 - decal : kReadSize);
    DWORD got = 0;
    if (!plat::ReadFile(fh, block + decal, want, &got, nullptr)) {
      ok = false;
      break;
    }
    const size_t n = decal + got;
    block[n] = 0;
    decal = 0;
    if (got == 0) break;
    total += got;
    if (out->racy) {
      if (out->body.size() + got > kRacyKeep) {
        ok = false;
        break;
      }
      out->body.append(block + n - got, got);
    }
    decal = ScanRead(st, block, n, total == got, css);
    AheadRecord(*out, AheadEvent::Type::kReadEnd, CachedRefKind::kReference, 0, nullptr, nullptr, nullptr);
    if (out->Bytes() > kAheadScanCap) {
      ok = false;
      break;
    }
  }
  if (ok) {
    if (css || st.cssInRaw) EndCss(st);
    if (st.capturing) EndCapture(st);
    FileIdentity after{};
    ok = GetFileIdentity(fh, &after) && after == before && total == before.size;
  }
  CloseHandle(fh);
  out->whole = ok;
  if (!ok) *out = AheadScan{};  // nothing of it is used: nothing is held
}

void ReplayAhead(ScanHandover* page, const AheadScan& scan) {
  PageState st{};
  BeginPage(st, page);
  const bool css = page->kind == ScanKind::kStylesheet;
  const bool anchors = bCheckFragments && !css && page->LBlig >= 0 && !IsForeignPage(st);
  if (anchors) AnchorsBeginPage(page->LBlig, szCurUrl);
  bool stopped = false;
  for (const AheadEvent& e : scan.events) {
    const char* value = scan.Text(e.value);
    const RefPlace place{e.line, e.column, e.written != kNoAheadText ? scan.Text(e.written) : ""};
    switch (e.type) {
      case AheadEvent::Type::kRef:
        st.placeOverride = &place;
        Hand(st, e.kind, value, e.bSrc, scan.Text(e.fragment));
        st.placeOverride = nullptr;
        break;
      case AheadEvent::Type::kAnchor: HandleAnchorName(st, value); break;
      case AheadEvent::Type::kSelfFragment:
        st.placeOverride = &place;
        SelfFragment(st, value);
        st.placeOverride = nullptr;
        break;
      case AheadEvent::Type::kReadEnd:
        // A scan looks for a stop after each read: one there ends it.
        if (CheckStatus != kRunning) {
          CacheRecordSpoil();
          stopped = true;
        }
        break;
    }
    if (stopped) break;
  }
  if (anchors) AnchorsEndPage(!stopped && CheckStatus == kRunning);
  PageSizes(st);
}
