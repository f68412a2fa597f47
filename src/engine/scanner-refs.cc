// A reference resolved against its page and handed on: to the queue, the image
// check, the fragments, or a report line when it cannot be checked.
#include "engine/scanner-internal.h"

namespace scan {

// A line about the page goes under the page's banner: the one its check
// began with (Everything), else one written for it.
void PageNote(PageState& st) {
  if (!st.bannerAbove) LogBanner(szCurUrl);
  st.bannerAbove = true;
}

// A reference that could not be resolved: one that climbs above the site's
// root is a failure of the page, any other one was too long to hold.
void RefuseTooLong(PageState& st, const char* v) {
  if (st.aboveRoot) {
    st.aboveRoot = false;
    ++nAboveRoot;
    PageNote(st);
    LogPrintf(LoadSt(kMsgAboveRoot), v);
    if (pfnAboveRoot) pfnAboveRoot(st.page->LBlig, v, PlaceOf(st));
    return;
  }
  bTooLong = 1;
  ++nRefusedReferences;
  const size_t len = std::strlen(v);
  size_t keep = len > kShownOfTooLong ? kShownOfTooLong : len;
  while (keep > 0 && keep < len && (static_cast<unsigned char>(v[keep]) & 0xC0) == 0x80) --keep;  // no half character
  char shown[kShownOfTooLong + 4];
  bstr::CopyN(shown, v, keep);
  if (keep < len) bstr::Append(shown, "...");
  PageNote(st);
  LogPrintf(LoadSt(kMsgTooLong), shown);
  if (pfnTooLong) pfnTooLong(st.page->LBlig, shown, PlaceOf(st));
}

namespace {

void SayQueueFull(PageState& st) {
  if (bQueueFull) return;
  bQueueFull = 1;
  PageNote(st);
  LogPrintf(LoadSt(kMsgQueueFull), nMaxQueue);
  ShowProgress(LB->GetCount());
}

}  // namespace

// A page off the base (an explored external page, or one reached by a
// redirect to another host) resolves its references against its own address.
bool IsForeignPage(const PageState& st) {
  return !st.baseFollowed && !bstr::StartsNoCase(st.szHtml, szBaseDom);
}

namespace {

// A reference without a scheme on a foreign page, into szBuf: a remote page
// resolves it as a browser would; a local one against its own directory, or
// the root of its drive for a root reference. False when it does not fit.
bool ResolveOnForeignPage(const PageState& st, const char* v) {
  if (!st.page->bFile) return ResolveReference(st.szHtml, v, szBuf, kSzBufUsable);
  size_t keep = 2;  // the drive letter and its ':'
  if (v[0] != '/' && v[0] != '\\') {
    for (size_t k = 0; st.szHtml[k]; ++k) {
      if (st.szHtml[k] == '\\' || st.szHtml[k] == '/') keep = k + 1;
    }
  }
  bool fits = bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, keep) && bstr::AppendP(szBuf, kSzBufUsable, v);
  TidyFileName(szBuf);
  return fits;
}

}  // namespace

// The reference `v` resolved into szBuf: relative to the base when it has no
// scheme and `full` is 0, else a full address. *bLocal is 1 for a reference
// resolved relative to the base. False when the result does not fit szBuf.
bool Resolve(PageState& st, const char* v, int full, int* bLocal) {
  const ScanHandover& page = *st.page;
  *bLocal = 0;
  st.aboveRoot = false;
  if (page.bFile) {
    // Root references and the site's published address name files below the
    // site's root.
    const SiteRef site = ResolveInSite(v, szBuf, kSzBufUsable);
    st.aboveRoot = site == SiteRef::kAboveRoot;
    if (site != SiteRef::kElsewhere) return site == SiteRef::kInside;
  }
  if (v[0] == '/' && v[1] == '/') {
    // A network-path reference names a host and takes the page's scheme. A
    // local page has no scheme a host is reached by: such a reference is
    // fetched the way the web serves it today, over https.
    const char* colon = page.bFile ? nullptr : std::strchr(st.szHtml, ':');
    bool ok = colon ? bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, static_cast<size_t>(colon - st.szHtml) + 1)
                    : bstr::CopyP(szBuf, kSzBufUsable, "https:");
    return bstr::AppendP(szBuf, kSzBufUsable, v) && ok;
  }
  const bool relative = !IsAbsoluteAddress(v);
  if (relative && st.baseFollowed) {
    // The page's own BASE: a full address, as a browser resolves it.
    return ResolveReference(st.baseHref, v, szBuf, kSzBufUsable);
  }
  char name[kUrlCap];
  if (page.bFile && relative) {
    // A reference that names a local file: its query is no part of the
    // file's name, and its escapes are decoded.
    bstr::CopyN(name, v, std::strcspn(v, "?"));
    DecodeFileEscapes(name);
    v = name;
  }
  if (v[0] == '?' || (relative && v[0] == 0)) {
    // A query-only reference: the page itself with that query.
    const size_t keep = page.bFile ? std::strlen(st.szHtml) : std::strcspn(st.szHtml, "?#");
    return bstr::CopyNP(szBuf, kSzBufUsable, st.szHtml, keep) && bstr::AppendP(szBuf, kSzBufUsable, v);
  }
  if (relative && IsForeignPage(st)) return ResolveOnForeignPage(st, v);
  bool fits;
  *bLocal = NewUrl(szBaseDom, page.szTmpBHref, v, szBuf, kSzBufUsable, full, &fits);
  return fits;
}

namespace {

// A local reference relative to the base that climbs above it ("..\\..\\x"),
// in its one spelling: one that comes back onto the base is relative to the
// base again ("..\\html\\a.htm" from "...\\html\\" is "a.htm"), and any other
// climbs no more folders than it needs to. Left as it is when the spelling
// would not fit.
void ClimbFromBase(char* rel) {
  char joined[kTextCap];
  if (!bstr::Copy(joined, szBaseDom) || !bstr::Append(joined, rel)) return;
  TidyFileName(joined);
  // The folders that the tidied name shares with the base.
  size_t common = 0;
  for (size_t i = 0; szBaseDom[i] != 0 && szBaseDom[i] == joined[i]; ++i) {
    if (szBaseDom[i] == '\\') common = i + 1;
  }
  if (common == 0) return;  // another drive: no relative spelling
  char out[kTextCap];
  out[0] = 0;
  for (size_t i = common; szBaseDom[i] != 0; ++i) {
    if (szBaseDom[i] == '\\' && !bstr::Append(out, "..\\")) return;
  }
  if (!bstr::Append(out, joined + common) || std::strlen(out) > kSzBufUsable) return;
  bstr::CopyP(rel, kSzBufUsable + 1, out);
}

// An absolute reference into szBuf as it is, or the file below the site's
// root that the site's published address names on a local page.
bool ResolveAbsolute(PageState& st, const char* v) {
  st.aboveRoot = false;
  if (st.page->bFile) {
    const SiteRef site = ResolveInSite(v, szBuf, kSzBufUsable);
    st.aboveRoot = site == SiteRef::kAboveRoot;
    if (site != SiteRef::kElsewhere) return site == SiteRef::kInside;
  }
  return bstr::CopyP(szBuf, kSzBufUsable, v);
}

// A BASE of a local page that names the site's published address: the
// page's references resolve in the folder below the root that it names, when
// that folder lies on the base of the run. Any other BASE of a local page is
// not followed.
void HandleLocalBase(PageState& st, const char* v) {
  char folder[kUrlCap];
  if (ResolveInSite(v, folder, sizeof folder) != SiteRef::kInside) return;
  char* sep = std::strrchr(folder, '\\');
  if (sep != nullptr) sep[1] = 0;
  const size_t baseLen = std::strlen(szBaseDom);
  if (sep == nullptr || std::strncmp(folder, szBaseDom, baseLen) != 0) return;
  bstr::Copy(st.page->szTmpBHref, folder + baseLen);
}

// A BASE reference holds for the rest of its page: it is resolved against
// the page's address, and the page's later references against it. The run's
// base stays; what it resolves to on the base is queued relative to it.
void HandleBase(PageState& st, const char* v) {
  if (st.page->bFile) {
    HandleLocalBase(st, v);
    return;
  }
  char base[kUrlCap];
  if (!ResolveReference(st.szHtml, v, base, sizeof base)) {
    bTooLong = 1;  // the page keeps the base it had rather than a cut one
    return;
  }
  if (!bstr::StartsNoCase(base, "http:") && !bstr::StartsNoCase(base, "https:")) return;
  bstr::Copy(st.baseHref, base);
  st.baseFollowed = true;
  g_pageImageRefs.clear();
  yield();
}

}  // namespace

// An anchor of the page, kept for the fragments that name it; the first
// one past the run's limit says so under the page's banner.
[[gnu::noinline]] void HandleAnchor(PageState& st) {
  const Value& v = st.v;
  if (v.overflow || st.fragCut) return;  // longer than any fragment that is judged
  char name[2 * kUrlCap];
  bstr::Copy(name, v.text);
  if (v.fragment) {
    bstr::Append(name, "#");
    bstr::Append(name, st.frag);
  }
  if (name[0] == 0) return;
  if (st.ahead != nullptr) {
    AheadRecord(*st.ahead, AheadEvent::Type::kAnchor, CachedRefKind::kReference, 0, nullptr, name, nullptr);
    return;
  }
  HandleAnchorName(st, name);
}

void HandleAnchorName(PageState& st, const char* name) {
  if (AnchorFound(name, std::strlen(name))) {
    PageNote(st);
    LogPrintf(LoadSt(kMsgAnchorsFull), static_cast<unsigned>(nAnchorLimit));
  }
}

void HandleImage(PageState& st, const char* v, int bSrc) {
  if (!bCalcSize || !bSrc) {
    yield();
    return;
  }
  if (g_pageImageRefs.find(std::string_view(v)) != g_pageImageRefs.end()) {
    yield();
    return;
  }
  g_pageImageRefs.emplace(v);
  int bLocal;
  const bool fits = IsAbsoluteAddress(v) ? ResolveAbsolute(st, v) : Resolve(st, v, 1, &bLocal);
  if (!fits) {
    RefuseTooLong(st, v);
    yield();
    return;
  }
  // One image has one spelling: its address is tidied before it is checked.
  if (IsDrivePath(szBuf)) {
    if (!st.page->bFile) return;  // a remote page never makes us open a local file
    TidyFileName(szBuf);
  } else {
    SimplifyUrl(szBuf);
  }
  // An image is sized once on a page: a second reference to the same
  // address, exactly, is none.
  if (g_pageImages.find(std::string_view(szBuf)) != g_pageImages.end()) {
    yield();
    return;
  }
  g_pageImages.emplace(szBuf);
  const unsigned failures = dwImageFailures;
  char checked[kTextCap];  // szBuf serves the check as its work buffer
  bstr::Copy(checked, szBuf);
  CheckOutcome outcome;
  uint64_t ImgSize = CheckUrl(szBuf, -1, 0, &outcome);
  if (dwImageFailures != failures || bLogData) st.bannerAbove = false;  // the check wrote a block
  if (pfnImageChecked) pfnImageChecked(st.page->LBlig, checked, outcome, PlaceOf(st));
  if (ReportOpt == 1) LogPrintf("%5d Kb for %s\r\n", static_cast<int>((ImgSize + 512) / 1024), v);
  UrlSize += ImgSize;
  yield();
}

namespace {

// Whether the last name of a local path has an ending ("page.htm").
bool NameHasEnding(const char* path) {
  const char* sep = std::strrchr(path, '\\');
  return std::strchr(sep ? sep + 1 : path, '.') != nullptr;
}

// The address in szBuf appended to the queue, unless it is there already.
void Queue(PageState& st, const char* v) {
  if (LB == nullptr) return;
  if (std::strlen(szBuf) > kMaxQueuedText) {
    RefuseTooLong(st, v);
    return;
  }
  if (LB->FindAddress(szBuf, -1) != -1) return;
  size_t len = std::strlen(szBuf);
  if (st.page->bFile && len > 1 && szBuf[len - 1] == '\\') {
    // A local directory is the same with or without its separator.
    szBuf[len - 1] = 0;
    const bool known = LB->FindAddress(szBuf, -1) != -1;
    szBuf[len - 1] = '\\';
    if (known) return;
  } else if (st.page->bFile && len > 0 && len + 1 < kSzBufUsable && !NameHasEnding(szBuf)) {
    // A folder named without its separator (folders rarely have an ending).
    szBuf[len] = '\\';
    szBuf[len + 1] = 0;
    const bool known = LB->FindAddress(szBuf, -1) != -1;
    szBuf[len] = 0;
    if (known) return;
  }
  if (LB->GetCount() >= nMaxQueue) {
    SayQueueFull(st);
    return;
  }
  int index = LB->AddString(szBuf);
  LB->SetItemData(index, PackData(static_cast<unsigned>(st.page->LBlig), false));
  if (pfnItemQueued && index >= 0) pfnItemQueued(index, PlaceOf(st));
  ShowProgress(LB->GetCount());
}

// A fragment of a reference inside the site, judged at the end of the run
// against the anchors of its target (the item queued for szBuf).
[[gnu::noinline]] void NoteFragment(PageState& st, const char* fragment) {
  if (LB == nullptr || st.page->LBlig < 0) return;
  const int target = LB->FindAddress(szBuf, -1);
  if (target >= 0) FragmentFound(target, st.page->LBlig, fragment, PlaceOf(st));
}

// `fragment` is what followed the reference's '#', or nullptr.
void HandleReference(PageState& st, const char* v, int bSrc, const char* fragment) {
  if (IsDroppedScheme(v) || std::strcmp(v, "\\") == 0) {
    yield();
    return;
  }
  if (IsImageName(v)) {
    HandleImage(st, v, bSrc);
    return;
  }
  if (std::strchr(v, '@') != nullptr || v[0] == '#') {
    yield();
    return;
  }
  const ScanHandover& page = *st.page;
  int bLocal;
  if (!Resolve(st, v, 0, &bLocal)) {
    RefuseTooLong(st, v);
    yield();
    return;
  }
  if (IsDrivePath(szBuf)) {
    if (!page.bFile) {
      yield();  // a remote page never makes us open a local file
      return;
    }
    TidyFileName(szBuf);
  } else if (page.bFile && bLocal) {
    TidyFileName(szBuf);  // one file, one spelling
    if (szBuf[0] == '.' && szBuf[1] == '.' && (szBuf[2] == '\\' || szBuf[2] == 0)) ClimbFromBase(szBuf);
  }
  // Inside the site means on the base: queued relative to it.
  size_t baseLen = std::strlen(szBaseDom);
  if (baseLen > 0 && bstr::EqualNoCase(szBuf, szBaseDom, baseLen) && std::strlen(szBuf) >= baseLen) {
    bLocal = 1;
    std::memmove(szBuf, szBuf + baseLen, std::strlen(szBuf + baseLen) + 1);
  }
  // A file below the site's root but off the base is a file of the site, as
  // its server serves it: checked as a link inside the site is.
  const size_t rootLen = std::strlen(szSiteRoot);
  const bool inRoot = page.bFile && !bLocal && rootLen > 0 && std::strncmp(szBuf, szSiteRoot, rootLen) == 0;
  if (bLocal || inRoot ? !bCLL : !bCEL) return;
  // A remote run's base is a host's root: what is relative to it lies below.
  if (!page.bFile && bLocal) {
    SimplifyBelowRoot(szBuf);
  } else if (!page.bFile) {
    SimplifyUrl(szBuf);
  }
  // The base itself is "/", also when dot segments lead back to it (../ from dir/).
  if (szBuf[0] == 0) bstr::CopyP(szBuf, kSzBufUsable, "/");
  Queue(st, v);
  if (fragment != nullptr && bLocal && bCheckFragments) NoteFragment(st, fragment);
  yield();
}

}  // namespace

// A value handed on to what takes it; a scan recorded for the cache keeps
// it, with where it stands, so that a replay hands on the same.
void Dispatch(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment) {
  switch (kind) {
    case CachedRefKind::kReference: HandleReference(st, v, bSrc, fragment); break;
    case CachedRefKind::kImage: HandleImage(st, v, bSrc); break;
    case CachedRefKind::kBase: HandleBase(st, v); break;
    case CachedRefKind::kTooLong: RefuseTooLong(st, v); break;
    case CachedRefKind::kBaseTooLong: bTooLong = 1; break;  // the base stays where it was
  }
}

// A fragment of the page itself ("#install"), judged against its anchors
// when the page is one of the site's own.
void SelfFragment(PageState& st, const char* fragment) {
  if (st.ahead != nullptr) {
    const RefPlace place = PlaceOf(st);
    AheadRecord(*st.ahead, AheadEvent::Type::kSelfFragment, CachedRefKind::kReference, 0, &place, fragment, nullptr);
    return;
  }
  if (!st.baseFollowed && !IsForeignPage(st) && st.page->LBlig >= 0)
    FragmentFound(st.page->LBlig, st.page->LBlig, fragment, PlaceOf(st));
}

void Hand(PageState& st, CachedRefKind kind, const char* v, int bSrc, const char* fragment) {
  if (st.ahead != nullptr) {
    const RefPlace place = PlaceOf(st);
    AheadRecord(*st.ahead, AheadEvent::Type::kRef, kind, bSrc, &place, v, fragment);
    return;
  }
  if (CacheActive()) {
    const RefPlace place = PlaceOf(st);
    CacheRecordRef(kind, bSrc, place.line, place.column, v, place.written);
  }
  Dispatch(st, kind, v, bSrc, fragment);
}

}  // namespace scan
