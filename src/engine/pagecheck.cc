// The page check.
#include "engine/pagecheck.h"

#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/bstr.h"
#include "engine/address.h"
#include "engine/cache.h"
#include "engine/listbox.h"
#include "engine/scanner.h"
#include "platform/dialog.h"
#include "platform/pump.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/lintrove.h"

using namespace plat;

unsigned dwImageFailures;
char szWaitNote[kTextCap];
int bRunLogin;
char szRunUser[kTextCap];
char szRunPass[kTextCap];

namespace {

constexpr DWORD kDrainLimit = 1u << 20;      // a non-200 body is read no further
constexpr DWORD kRetryWindow = 100;          // tenths of a second
constexpr DWORD kFirstPauseMs = 250;         // before the first repeat; doubled for each next one

// The nested image check reads through a block of its own, so the block the
// calling scan is working through stays intact.
char g_nestedBlock[kFBufSize];

bool IsRefusedExtension(const char* url) {
  static const char* const kRefused[] = {"zip", "arj", "exe", "xls", "doc", "ppt"};
  size_t len = std::strlen(url);
  if (len < 3) return false;
  for (const char* ext : kRefused) {
    if (bstr::EqualNoCase(url + len - 3, ext, 3)) return true;
  }
  return false;
}

// Who may be sent the stored login after an answer asked for one.
enum class Login { kNobody, kServer, kProxy };

// The run's own origin on a 401; the proxy the request went through on a
// 407, as a server that answers 407 by itself is no proxy of ours. Anyone
// else gets nothing, however it was reached (a redirect, a link, a BASE).
Login LoginFor(HINTERNET hReq, const char* url, DWORD status) {
  if (status == 401) {
    char origin[sizeof szCredOrigin];
    return szCredOrigin[0] != 0 && InternetUrlOrigin(url, origin, sizeof origin) &&
                   std::strcmp(origin, szCredOrigin) == 0
               ? Login::kServer
               : Login::kNobody;
  }
  char proxy[1024];
  DWORD size = sizeof proxy;
  const bool copied = InternetQueryOption(hReq, INTERNET_OPTION_PROXY, proxy, &size) != 0;
  // A proxy name too long for the buffer still names a proxy.
  return (copied ? size > 0 : size > 1) ? Login::kProxy : Login::kNobody;
}

// Sends `url` again with the stored login: for kServer to the server itself,
// for kProxy only to the proxy (the server is sent none). On failure writes
// the error block and returns false; the handles made so far are left in
// *hConnect and *hReq for the caller to close.
bool SendWithLogin(Login login, const char* url, HINTERNET* hConnect, HINTERNET* hReq) {
  URL_COMPONENTSA UrlC;
  CrackUrl(url, &UrlC);
  char szUser[kTextCap];
  char szPass[kTextCap];
  if (bRunLogin) {
    bstr::Copy(szUser, szRunUser);
    bstr::Copy(szPass, szRunPass);
  } else {
    char stored[1024];
    GetPrivateProfileString("Init", "szUser", "", szUser, sizeof szUser, szIni);
    GetPrivateProfileString("Init", "szPass", "", stored, sizeof stored, szIni);
    UnprotectSecret(stored, szPass, sizeof szPass);
    SecureZero(stored, sizeof stored);
  }
  const bool server = login == Login::kServer;
  *hConnect = InternetConnect(hOpen, UrlC.lpszHostName, INTERNET_INVALID_PORT_NUMBER,
                              server ? szUser : nullptr, server ? szPass : nullptr,
                              INTERNET_SERVICE_HTTP, 0, 0);
  if (*hConnect == nullptr) {
    SecureZero(szPass, sizeof szPass);
    ErrorOut("InternetConnect");
    return false;
  }
  // The retry speaks the scheme of the address: an https site's
  // credentials never travel in the clear.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (bstr::StartsNoCase(url, "https:")) flags |= INTERNET_FLAG_SECURE;
  const char* path = UrlC.lpszUrlPath[0] ? UrlC.lpszUrlPath : "/";
  *hReq = HttpOpenRequest(*hConnect, "GET", path, "HTTP/1.0", szCurUrl, nullptr, flags, 0);
  if (*hReq != nullptr && !server) {
    InternetSetOption(*hReq, INTERNET_OPTION_PROXY_USERNAME, szUser, static_cast<DWORD>(std::strlen(szUser)));
    InternetSetOption(*hReq, INTERNET_OPTION_PROXY_PASSWORD, szPass, static_cast<DWORD>(std::strlen(szPass)));
  }
  SecureZero(szPass, sizeof szPass);
  if (*hReq == nullptr) {
    ErrorOut("HttpOpenRequest");
    return false;
  }
  if (!HttpSendRequest(*hReq, nullptr, 0, nullptr, 0)) {
    ErrorOut("HttpSend");
    return false;
  }
  return true;
}

void Drain(HINTERNET hReq, char* block) {
  DWORD total = 0;
  DWORD got = 0;
  while (total < kDrainLimit) {
    if (!InternetReadFile(hReq, block, kReadBlock, &got) || got == 0) break;
    total += got;
  }
}

// The directory of `url` below the base: what lies between the base and the
// last separator, that separator included; empty when `url` is not on the
// base.
void PageDirectory(const char* url, int bFile, char (&dir)[kUrlCap]) {
  dir[0] = 0;
  size_t baseLen = std::strlen(szBaseDom);
  if (!bstr::EqualNoCase(url, szBaseDom, baseLen) || std::strlen(url) < baseLen) return;
  const char* rest = url + baseLen;
  // The directory ends at the path's last separator; a '/' in the query or
  // fragment (p.php?page=a/b) is none.
  const char* sep = nullptr;
  for (const char* p = rest; *p && (bFile || (*p != '?' && *p != '#')); ++p) {
    if (*p == (bFile ? '\\' : '/')) sep = p;
  }
  if (sep == nullptr) return;
  if (!bstr::CopyN(dir, rest, static_cast<size_t>(sep - rest) + 1)) {
    dir[0] = 0;  // never a cut directory: links then resolve against the base
    bTooLong = 1;
  }
}

// While a desktop is attached, a pause hands its events over at least this
// often, so the window stays alive while a failing open waits to be repeated.
constexpr DWORD kEventSliceMs = 40;

void Sleep(DWORD ms) {
  if (pfnPumpPlatformEvents == nullptr) {
    ::usleep(static_cast<useconds_t>(ms) * 1000u);
    return;
  }
  const DWORD start = GetTickCount();
  for (DWORD slept = 0; slept < ms; slept = GetTickCount() - start) {
    const DWORD slice = ms - slept < kEventSliceMs ? ms - slept : kEventSliceMs;
    ::usleep(static_cast<useconds_t>(slice) * 1000u);
    pfnPumpPlatformEvents();
  }
}

/// What one check holds open and what it has learnt so far, from the first
/// open to the last close.
struct Check {
  Check(bool isNested, const char* url, int explore)
      : nested(isNested),
        block(isNested ? g_nestedBlock : fBuf),
        bFile(url[0] != 0 && url[1] == ':'),
        bExplore(explore) {}

  const bool nested;  // a nested image check, which never scans
  char* const block;  // the read block of the check's own reads
  const int bFile;    // a drive path: a local file
  const int bExplore;  // the page may be scanned for links
  char szUrl[kUrlCap];  // the address of the current hop
  HINTERNET hReq = nullptr;
  HINTERNET hConnect = nullptr;  // the connection of the credential retry
  HANDLE fh = nullptr;
  DWORD dwCode = 0;   // the status of the last answer (200 for an opened file); 0 when nothing opened
  DWORD dwCode2 = 0;  // the status of the last redirect followed
  uint64_t CurSize = 0;  // sizes and totals are 64-bit: a length may pass 4 GiB
  int bSize = 1;         // CurSize is the announced length
  int redirects = 0;
  Login login = Login::kNobody;  // who the last answer asked a login of
  bool partial = false;          // the scan stopped at the scan limit
  // The cache's part: the entry that may answer the current hop, the
  // validators it was asked with, whether it answered (without asking, or
  // by a 304), and each hop's answer as it is to be kept.
  const CacheEntry* cached = nullptr;
  std::string conditions;
  bool fromCache = false;
  bool revalidated = false;
  bool pageFromCache = false;     // the final answer came from the cache
  bool scanned = false;           // refs hold what the page's scan found
  std::vector<CachedRef> refs;
  std::vector<std::pair<std::string, CacheEntry>> hops;
};

/// For a nested image check: szCurUrl and szCurPage as they were, put back
/// when the check ends, and meanwhile the page being scanned as the page the
/// image was found on.
class CurrentAddresses {
 public:
  explicit CurrentAddresses(bool nested) : nested_(nested) {
    if (!nested_) return;
    bstr::Copy(url_, szCurUrl);
    bstr::Copy(page_, szCurPage);
    bstr::Copy(szCurPage, url_);
  }
  ~CurrentAddresses() {
    if (!nested_) return;
    bstr::Copy(szCurUrl, url_);
    bstr::Copy(szCurPage, page_);
  }
  CurrentAddresses(const CurrentAddresses&) = delete;
  CurrentAddresses& operator=(const CurrentAddresses&) = delete;

 private:
  const bool nested_;
  char url_[kUrlCap];
  char page_[kUrlCap];
};

// Opens the local file c.szUrl; a directory tries its three default documents
// in turn. On failure writes the error block and returns false.
bool OpenLocal(Check& c) {
  static const char* const kDefaults[] = {"index.htm", "index.html", "default.htm"};
  const size_t len = std::strlen(c.szUrl);
  const bool directory = len > 0 && c.szUrl[len - 1] == '\\';
  for (int mode = 0; mode < (directory ? 3 : 1); ++mode) {
    c.szUrl[len] = 0;
    if (directory && !bstr::Append(c.szUrl, kDefaults[mode])) {
      c.szUrl[len] = 0;
      bTooLong = 1;
      SetLastError(ENAMETOOLONG);
      break;
    }
    c.fh = CreateFile(c.szUrl, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (c.fh != INVALID_HANDLE_VALUE) break;
    c.fh = nullptr;
  }
  if (c.fh == nullptr) {
    ErrorOut("OpenFile");
    return false;
  }
  DWORD high = 0;
  c.CurSize = GetFileSize(c.fh, &high);
  c.CurSize |= static_cast<uint64_t>(high) << 32;
  c.dwCode = 200;
  return true;
}

// --- the cache of answers -------------------------------------------------------

// Whether an open of `url` reads the body: a page that is to be scanned.
bool ReadsBody(const char* url, bool nested, int bExplore) {
  return !nested && bExplore && !IsRefusedExtension(url);
}

// The entry of the cache that can stand for the answer to `url`: a page to
// be scanned needs the references its scan found, within the scan limit.
// None while the body is dumped into the report (the dump needs the answer),
// nor with Bypass local cache, which asks everything again (and keeps it).
const CacheEntry* UsableEntry(const char* url, bool readsBody) {
  if (!CacheActive() || bLogData || bBLC) return nullptr;
  const CacheEntry* e = CacheFind(url);
  if (e == nullptr) return nullptr;
  if (e->status == 200 && readsBody && (!e->scanned || e->size > dwMaxScanSize)) return nullptr;
  return e;
}

bool IsHeaderValue(const std::string& v) {
  if (v.empty() || v.size() > 1000) return false;
  for (char ch : v) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  }
  return true;
}

// The request headers that ask whether the answer in `e` still holds: its
// validators, for a page or an image (a redirect is asked again whole).
std::string ConditionsOf(const CacheEntry* e) {
  std::string headers;
  if (e == nullptr || e->status != 200) return headers;
  if (IsHeaderValue(e->etag)) headers += "If-None-Match: " + e->etag + "\r\n";
  if (IsHeaderValue(e->lastModified)) headers += "If-Modified-Since: " + e->lastModified + "\r\n";
  return headers;
}

// The look-ahead's question before it fetches a redirect's target.
BOOL AheadHeaders(const char* url, BOOL withBody, char* headers, size_t cap) {
  const CacheEntry* e = UsableEntry(url, withBody != 0);
  if (e != nullptr && CacheFresh(*e, url)) return FALSE;
  const std::string conditions = ConditionsOf(e);
  if (conditions.size() >= cap) return FALSE;  // never sent otherwise than the open sends it
  std::memcpy(headers, conditions.c_str(), conditions.size() + 1);
  return TRUE;
}

// A header of the answer in c.hReq, as the server sent it; empty when absent
// or too long to keep.
std::string AnswerHeader(const Check& c, DWORD level) {
  char value[1024];
  DWORD size = sizeof value;
  if (!HttpQueryInfo(c.hReq, level, value, &size, nullptr) || size >= sizeof value) return std::string();
  return std::string(value, size);
}

// The current hop's answer as it is to be kept (a page's size and
// references are filled in once it is scanned).
void KeepHop(Check& c, const char* url) {
  CacheEntry e;
  if (c.fromCache) {
    // All but the references, which a replay takes over.
    e.asked = c.cached->asked;
    e.status = c.cached->status;
    e.location = c.cached->location;
    e.size = c.cached->size;
    e.bSize = c.cached->bSize;
    e.etag = c.cached->etag;
    e.lastModified = c.cached->lastModified;
    e.mtime = c.cached->mtime;
    e.scanned = c.cached->scanned;
    e.thisRun = c.cached->thisRun;
    if (c.revalidated) {
      e.asked = CacheNow();
      e.thisRun = true;
    }
  } else {
    e.thisRun = true;
    e.asked = CacheNow();
    e.status = c.dwCode;
    e.size = c.CurSize;
    e.bSize = c.bSize;
    if (c.hReq != nullptr && c.dwCode == 200) {
      e.etag = AnswerHeader(c, HTTP_QUERY_ETAG);
      e.lastModified = AnswerHeader(c, HTTP_QUERY_LAST_MODIFIED);
    }
  }
  c.hops.emplace_back(url, std::move(e));
}

// What the current hop needs from the cache, found before it is opened.
void LookUpHop(Check& c) {
  c.fromCache = c.revalidated = false;
  c.conditions.clear();
  c.cached = c.hConnect != nullptr ? nullptr : UsableEntry(c.szUrl, ReadsBody(c.szUrl, c.nested, c.bExplore));
  if (c.cached == nullptr) return;
  if (CacheFresh(*c.cached, c.szUrl)) {
    c.fromCache = true;
  } else {
    c.conditions = ConditionsOf(c.cached);
  }
}

// Opens c.szUrl over HTTP, returning once its headers are in. While bTimeout
// is set (an earlier open timed out), a failing open is repeated within a
// window of 10 seconds from this open's first attempt, with a pause that
// doubles between attempts. On failure writes the error block, sets bTimeout
// when the last attempt timed out, and returns false.
// What an open tells the session beyond the request: an image's answer and
// every redirect target's are kept for the rest of the run, and an answer
// whose body is not read (an image, a page that is not scanned) may come from
// what the session holds.
DWORD OpenFlags(const Check& c) {
  DWORD flags = IOU_Flags;
  if (c.nested || c.redirects > 0) flags |= INTERNET_FLAG_KEEP_ANSWER;
  if (c.nested || !c.bExplore || IsRefusedExtension(c.szUrl)) flags |= INTERNET_FLAG_NO_BODY;
  return flags;
}

bool OpenRemote(Check& c) {
  const DWORD start = GetTickCount();
  DWORD pause = kFirstPauseMs;
  for (;;) {
    c.hReq = InternetOpenUrl(hOpen, c.szUrl, c.conditions.empty() ? nullptr : c.conditions.c_str(),
                             static_cast<DWORD>(c.conditions.size()), OpenFlags(c), 0);
    if (c.hReq != nullptr) return true;
    const DWORD dt = (GetTickCount() - start) / 100;
    if (!bTimeout || dt >= kRetryWindow) break;
    const DWORD left = (kRetryWindow - dt) * 100;
    const DWORD code = GetLastError();
    Sleep(pause < left ? pause : left);
    yield();
    SetLastError(code);
    pause *= 2;
  }
  bTimeout = 0;
  if (ErrorOut("InternetOpenUrl") == ERROR_INTERNET_TIMEOUT) bTimeout = 1;
  c.dwCode = 0;
  return false;
}

// With bLogData, the answer's header block goes into the report. False when
// it could not be read whole (the error block is written).
bool DumpHeaders(Check& c) {
  if (!bLogData) return true;
  DWORD need = 0;
  HttpQueryInfo(c.hReq, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &need, nullptr);
  DWORD size = need < kFBufSize ? need : static_cast<DWORD>(kFBufSize);
  if (!HttpQueryInfo(c.hReq, HTTP_QUERY_RAW_HEADERS_CRLF, c.block, &size, nullptr)) {
    ErrorOut("HttpQueryInfo");
    return false;
  }
  c.block[size < kFBufSize ? size : kFBufSize - 1] = 0;
  LogWrite("> Header: \r\n");
  LogWrite(c.block);
  return true;
}

// What the answer of the current hop asks for next.
enum class Answer {
  kPage,      // 200: the page is there
  kRedirect,  // 301 or 302: its Location is to be followed
  kLogin,     // 401 or 407 that may be answered with the stored login (c.login)
  kDone,      // anything else, or a failure: the check ends here
};

// The answer the cache holds for the current hop, with the lines its status
// writes, as ReadAnswer writes them for an answer that came.
Answer ReplayAnswer(Check& c) {
  const CacheEntry& e = *c.cached;
  c.dwCode = e.status;
  if (e.status == 200) {
    c.CurSize = e.size;
    c.bSize = e.bSize;
    return Answer::kPage;
  }
  if (!(c.dwCode == 302 && bEx302)) {
    if (ReportOpt == 0) LogBanner(szCurUrl);
    LogLinkIn();
    LogStatus(c.dwCode);
  }
  return Answer::kRedirect;
}

// Reads the status of the answer to c.hReq and writes what the report says of
// it: the header dump of a page, the status block of anything else (but of a
// 302 with Exclude 302). A body that is not the page is drained.
Answer ReadAnswer(Check& c) {
  yield();
  if (c.fromCache) return ReplayAnswer(c);
  DWORD code = c.dwCode;
  DWORD size = sizeof code;
  if (!HttpQueryInfo(c.hReq, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) {
    ErrorOut("HttpQueryInfo");
    Drain(c.hReq, c.block);
    return Answer::kDone;  // the status of the answer before stands
  }
  c.dwCode = code;
  if (c.dwCode == 304 && !c.conditions.empty()) {
    // Not changed since it was kept: the kept answer stands.
    Drain(c.hReq, c.block);
    c.fromCache = c.revalidated = true;
    return ReplayAnswer(c);
  }

  if (c.dwCode == 200) {
    if (!DumpHeaders(c)) {
      c.dwCode = 0;  // a page that could not be read whole is no good page
      return Answer::kDone;
    }
    size = sizeof c.CurSize;
    if (!HttpQueryInfo(c.hReq, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &c.CurSize, &size,
                       nullptr)) {
      c.bSize = 0;
      c.CurSize = 0;
    }
    return Answer::kPage;
  }

  if (!(c.dwCode == 302 && bEx302)) {
    if (ReportOpt == 0) LogBanner(szCurUrl);
    LogLinkIn();
    LogStatus(c.dwCode);
  }
  Drain(c.hReq, c.block);

  if (c.dwCode == 301 || c.dwCode == 302) return Answer::kRedirect;
  // One retry with the login per check: a second refusal is the answer.
  if ((c.dwCode == 401 || c.dwCode == 407) && c.hConnect == nullptr) {
    c.login = LoginFor(c.hReq, c.szUrl, c.dwCode);
    if (c.login != Login::kNobody) return Answer::kLogin;
  }
  LogWrite("\r\n");
  return Answer::kDone;
}

// Refuses a redirect target too long to hold, with the error block of an
// address that is not valid.
void RefuseLongTarget() {
  bTooLong = 1;
  SetLastError(ERROR_INTERNET_INVALID_URL);
  ErrorOut("InternetOpenUrl");
}

// Moves c.szUrl on to the Location of the redirect in c.hReq, which is
// closed. False when the chain is too long, or the Location is missing or
// too long to hold.
bool FollowRedirect(Check& c) {
  if (c.redirects >= kMaxRedirects) {
    c.dwCode2 = c.dwCode;  // the chain is too long: this redirect is not followed
    return false;
  }
  char target[kUrlCap];
  if (c.fromCache) {
    bstr::Copy(target, c.cached->location.c_str());  // resolved when it was kept
  } else {
    // The Location takes szBuf's usable characters, never its sentinel.
    DWORD size = kSzBufUsable;
    if (!HttpQueryInfo(c.hReq, HTTP_QUERY_LOCATION, szBuf, &size, nullptr)) {
      // One too long to hold is refused; a missing one leaves only the status
      // block.
      if (GetLastError() == ENOBUFS) RefuseLongTarget();
      return false;
    }
    szBuf[size < kSzBufUsable ? size : kSzBufUsable - 1] = 0;
    InternetCloseHandle(c.hReq);
    c.hReq = nullptr;
    // A relative target resolves against the address that answered with it.
    if (!ResolveReference(c.szUrl, szBuf, target, sizeof target)) {
      RefuseLongTarget();  // never a cut address
      return false;
    }
  }
  char from[kUrlCap];
  bstr::Copy(from, c.szUrl);
  bstr::Copy(c.szUrl, target);
  if (CacheActive()) {
    KeepHop(c, from);
    c.hops.back().second.location = target;
  }
  if (!bEx302) LogPrintf(LoadSt(kMsgLinkTo), c.szUrl);
  c.dwCode2 = c.dwCode;
  ++c.redirects;
  return true;
}

// Sends c.szUrl again with the stored login, in place of the answer that
// asked for it. False (the error block written) when it could not be sent.
bool RetryWithLogin(Check& c) {
  InternetCloseHandle(c.hReq);
  c.hReq = nullptr;
  return SendWithLogin(c.login, c.szUrl, &c.hConnect, &c.hReq);
}

// Fetches c.szUrl, hop by hop: redirects followed, a login sent where one was
// asked for. True when a page answered 200, with c.hReq at its body.
bool FetchRemote(Check& c) {
  LookUpHop(c);
  if (!c.fromCache && !OpenRemote(c)) return false;
  for (;;) {
    switch (ReadAnswer(c)) {
      case Answer::kPage:
        if (CacheActive()) KeepHop(c, c.szUrl);
        c.pageFromCache = c.fromCache;
        return true;
      case Answer::kRedirect:
        if (!FollowRedirect(c)) return false;
        LookUpHop(c);
        if (!c.fromCache && !OpenRemote(c)) return false;
        break;
      case Answer::kLogin:
        if (!RetryWithLogin(c)) return false;
        break;
      case Answer::kDone:
        return false;
    }
  }
}

// A local page whose length and write time are those the cache holds is
// not read again; else its scan is kept with them.
void LookUpLocalPage(Check& c) {
  if (!CacheActive()) return;
  long long mtime = 0;
  if (!GetFileWriteTime(c.szUrl, &mtime)) return;
  c.hops.clear();
  CacheEntry e;
  e.asked = CacheNow();
  e.status = 200;
  e.size = c.CurSize;
  e.mtime = mtime;
  c.hops.emplace_back(c.szUrl, std::move(e));
  c.cached = UsableEntry(c.szUrl, true);
  c.pageFromCache = c.cached != nullptr && c.cached->status == 200 && c.cached->size == c.CurSize &&
                    c.cached->mtime == mtime;
}

// The decision to scan: a page to be explored is handed to the scanner,
// unless its name ends like a file that is no page. A remote page of any
// length is scanned; the scanner reads it up to the run's scan limit and says
// so when it stops there.
void ScanIfExplored(Check& c, int LBlig) {
  if (!c.bExplore || IsRefusedExtension(c.szUrl)) return;
  char szTmpBHref[kUrlCap];
  PageDirectory(c.szUrl, c.bFile, szTmpBHref);
  ScanHandover scan{c.bFile, c.fh, c.hReq, c.szUrl, szTmpBHref, c.CurSize, c.bSize, LBlig};
  if (c.bFile) LookUpLocalPage(c);
  if (c.pageFromCache) {
    // The page did not change: what its scan found is handed on again. The
    // check holds the references meanwhile (the replay's own checks may keep
    // new answers) and gives them back when it keeps its answer.
    c.refs = CacheTakeRefs(c.szUrl);
    c.scanned = true;
    ReplayPage(&scan, c.refs);
    c.CurSize = scan.CurSize;
    return;
  }
  const unsigned partlyBefore = nPartlyScanned;
  CacheRecordBegin();
  ScanPage(&scan);
  c.scanned = CacheRecordTake(&c.refs);
  c.partial = nPartlyScanned != partlyBefore;
  c.CurSize = scan.CurSize;
  // A body that failed part way (cut, reset, out of time, badly framed) was
  // reported by the scan; the result says so too, as for an address that
  // could not be read. A failed read is sticky, so a read of nothing tells.
  DWORD none = 0;
  if (c.hReq != nullptr && !InternetReadFile(c.hReq, c.block, 0, &none)) c.dwCode = 0;
}

// Closes every handle of the check, in the order request, connection, file,
// even when one of them fails to close (the connection holds a copy of the
// password); then reports each failure. False when any failed.
bool CloseAll(Check& c) {
  struct Failed {
    const char* name;
    DWORD code;
  } failed[3];
  int failures = 0;
  if (c.hReq != nullptr && !InternetCloseHandle(c.hReq)) failed[failures++] = {"CloseHandle on Request", GetLastError()};
  if (c.hConnect != nullptr && !InternetCloseHandle(c.hConnect))
    failed[failures++] = {"CloseHandle on Connect", GetLastError()};
  if (c.fh != nullptr && !CloseHandle(c.fh)) failed[failures++] = {"CloseHandle on File", GetLastError()};
  c.hReq = c.hConnect = nullptr;
  c.fh = nullptr;
  for (int i = 0; i < failures; ++i) {
    SetLastError(failed[i].code);
    ErrorOut(failed[i].name);
  }
  return failures == 0;
}

// A wait for a server, said in the progress text (and by lintrove-cli's
// progress line, which the gauge's command brings up again).
void SayWaitingForHost(const char* host, DWORD seconds) {
  szWaitNote[0] = 0;
  if (seconds > 0 && !bstr::Format(szWaitNote, MessageText(kMsgWaitingForHost), static_cast<unsigned>(seconds), host))
    szWaitNote[0] = 0;  // a host too long to name
  if (hDlg == nullptr || LB == nullptr) return;
  char progress[64];
  FormatProgress(progress, curlig, LB->GetCount());
  char text[sizeof progress + sizeof szWaitNote + 2];
  bstr::Format(text, "%s%s%s", progress, szWaitNote[0] ? "  " : "", szWaitNote);
  SetDlgItemText(hDlg, IDC_PROGRESS_TEXT, text);
  SendMessage(hDlg, WM_COMMAND, CMD_SET_GAUGE, static_cast<LPARAM>(JgCur));
}

}  // namespace

void ResetPageCheckState() {
  dwImageFailures = 0;
  szWaitNote[0] = 0;
  bRunLogin = 0;
  szRunUser[0] = 0;
  SecureZero(szRunPass, sizeof szRunPass);
}

void SetCredentialOrigin(const char* startAddress) {
  if (!InternetUrlOrigin(startAddress, szCredOrigin, sizeof szCredOrigin)) szCredOrigin[0] = 0;
}

DWORD ComputeIouFlags(int blc, int bpc, int wlc) {
  DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (blc) flags |= INTERNET_FLAG_RELOAD;
  if (bpc) flags |= INTERNET_FLAG_PRAGMA_NOCACHE;
  flags |= wlc ? INTERNET_FLAG_CACHE_ASYNC : INTERNET_FLAG_NO_CACHE_WRITE;
  return flags;
}

void InternetInitConnections() {
  DWORD value = static_cast<DWORD>(nConnections);
  if (!InternetSetOption(hOpen, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof value))
    ErrorOut("InternetSetOption");
  InternetForgetAnswers(hOpen);
  pfnWaitingForHost = SayWaitingForHost;
  pfnAheadHeaders = AheadHeaders;
}

bool FetchAhead(const char* url, bool nested, int bExplore) {
  if (nConnections <= 1 || url[0] == 0 || url[1] == ':') return false;
  DWORD body = 0;
  const bool readsBody = ReadsBody(url, nested, bExplore);
  if (readsBody) body = dwMaxScanSize == 0xFFFFFFFFu ? dwMaxScanSize : dwMaxScanSize + 1;  // one byte more tells a longer page
  // Asked as its check will ask it: not at all when the cache answers, else
  // with the validators the cache holds.
  const CacheEntry* e = UsableEntry(url, readsBody);
  if (e != nullptr && CacheFresh(*e, url)) return false;
  const std::string conditions = ConditionsOf(e);
  return InternetPrefetchUrl(hOpen, url, IOU_Flags, body, conditions.empty() ? nullptr : conditions.c_str()) != 0;
}

void InternetInit(int timeout) {
  // Each call is judged by its own result: the thread's last error may be
  // left over from anything before.
  DWORD value = 1;
  if (!InternetSetOption(hOpen, INTERNET_OPTION_CONNECT_RETRIES, &value, sizeof value))
    ErrorOut("InternetSetOption");
  value = static_cast<DWORD>(timeout) * 1000u;
  if (!InternetSetOption(hOpen, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value))
    ErrorOut("InternetSetOption");
  if (!InternetSetOption(hOpen, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value))
    ErrorOut("InternetSetOption");
}

namespace {

/// The last failure of one check: dwLastFailure counts from nothing while the
/// check runs, and what it held before comes back when the check wrote no
/// failure of its own.
class Failures {
 public:
  Failures() : before_(dwLastFailure) { dwLastFailure = 0; }
  ~Failures() {
    if (dwLastFailure == 0) dwLastFailure = before_;
  }
  Failures(const Failures&) = delete;
  Failures& operator=(const Failures&) = delete;

 private:
  const DWORD before_;
};

// The check's answers kept for the next run: each hop of a check that ended
// in a whole good answer (a page read to its end or replayed, an image);
// after a failure the addresses are forgotten, to be asked again.
void KeepAnswers(Check& c) {
  const bool good = c.dwCode == 200 && !c.partial && c.hConnect == nullptr && !c.hops.empty() &&
                    c.hops.back().second.status == 200;
  if (!good) {
    for (const auto& hop : c.hops) CacheForget(hop.first.c_str());
    CacheForget(c.szUrl);
    return;
  }
  CacheEntry& page = c.hops.back().second;
  if (!c.bFile || !c.pageFromCache) {
    page.size = c.CurSize;
    page.bSize = c.bSize;
  }
  page.scanned = c.scanned;
  if (c.scanned) page.refs = std::move(c.refs);
  if (c.bFile && !c.scanned) return;  // a local file is only kept with its scan
  for (auto& hop : c.hops) CacheStore(hop.first.c_str(), std::move(hop.second));
}

// What `c` learnt, with `result` the number the queue shows.
void Learnt(const Check& c, DWORD result, CheckOutcome* outcome) {
  if (outcome == nullptr) return;
  outcome->result = result;
  outcome->finalStatus = c.dwCode2 != 0 ? c.dwCode : 0;
  outcome->lastError = dwLastFailure;
  outcome->partial = c.partial;
  bstr::Copy(outcome->opened, c.szUrl);
}

}  // namespace

uint64_t CheckUrl(const char* url, int LBlig, int bExplore, CheckOutcome* outcome) {
  Check c(LBlig == -1, url, bExplore);
  CurrentAddresses addresses(c.nested);
  Failures failures;
  const bool fits = bstr::Copy(c.szUrl, url);
  bstr::Copy(szCurUrl, c.szUrl);

  if (!c.nested && ReportOpt != 0) LogBanner(szCurUrl);
  yield();

  if (!fits) {
    // Never an address cut silently: refused with an error block.
    bTooLong = 1;
    SetLastError(c.bFile ? ENAMETOOLONG : ERROR_INTERNET_INVALID_URL);
    ErrorOut(c.bFile ? "OpenFile" : "InternetOpenUrl");
    c.szUrl[0] = 0;
    Learnt(c, 0, outcome);
    return 0;
  }

  if (c.bFile ? OpenLocal(c) : FetchRemote(c)) ScanIfExplored(c, LBlig);
  if (c.nested && c.dwCode != 200) ++dwImageFailures;
  if (CacheActive()) KeepAnswers(c);
  if (c.pageFromCache) ++nCacheUnchanged;
  const DWORD result = c.dwCode2 != 0 ? c.dwCode2 : c.dwCode;
  if (!CloseAll(c)) {
    Learnt(c, 0, outcome);
    return 0;
  }
  Learnt(c, result, outcome);
  if (c.nested) return c.CurSize;
  return result;
}
