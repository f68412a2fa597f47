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

void ScanPage(ScanHandover* page) {
  g_pageImages.clear();
  g_pageImageRefs.clear();
  PageState st{};
  st.page = page;
  st.cursor.line = 1;
  st.bannerAbove = ReportOpt != 0;  // the banner the check began with
  bstr::Copy(st.szHtml, page->szUrl);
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
    // A byte order mark is no character of the first line.
    if (total == got && n >= 3 && std::memcmp(fBuf, "\xEF\xBB\xBF", 3) == 0) st.cursor.next = 3;
    size_t carry = kNoCarry;
    if (css) {
      ScanCssChunk(st, fBuf, n);
    } else {
      carry = ScanChunk(st, fBuf, n);
    }
    // The lines and columns of this read are counted before the next one
    // takes the block; carried bytes are counted with it.
    Advance(st.cursor, fBuf, carry != kNoCarry ? carry : n);
    st.cursor.next = 0;
    if (carry != kNoCarry) {
      decal = n - carry;
      std::memmove(fBuf, fBuf + carry, decal);
    }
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
  g_pageImages.clear();
  g_pageImageRefs.clear();
  PageState st{};
  st.page = page;
  st.cursor.line = 1;
  st.bannerAbove = ReportOpt != 0;
  bstr::Copy(st.szHtml, page->szUrl);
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
