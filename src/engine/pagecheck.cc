// The page check.
#include "engine/pagecheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address/address.h"
#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/scanahead.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "engine/soft404.h"
#include "platform/dialog.h"
#include "platform/pump.h"
#include "report/messages.h"
#include "report/report.h"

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

// A body that is never read for links: a refused extension, or a remote
// script, image, document or archive by its name (whatever its type says, it
// is no page of the site), so that none of it is fetched.
bool NeverRead(const char* url, int bFile);

// Who may be sent the stored login after an answer asked for one.
enum class Login { kNobody, kServer, kProxy };

// The run's own origin on a 401; the proxy the request went through on a
// 407, as a server that answers 407 by itself is no proxy of ours. Anyone
// else gets nothing, however it was reached (a redirect, a link, a BASE).
// `url` is split once into *to, and the retry asks for exactly that split.
Login LoginFor(HINTERNET hReq, const char* url, DWORD status, WebAddress* to) {
  if (!InternetSplitUrl(url, to)) return Login::kNobody;
  if (status == 401)
    return szCredOrigin[0] != 0 && std::strcmp(to->origin, szCredOrigin) == 0 ? Login::kServer : Login::kNobody;
  char proxy[1024];
  DWORD size = sizeof proxy;
  const bool copied = InternetQueryOption(hReq, INTERNET_OPTION_PROXY, proxy, &size) != 0;
  // A proxy name too long for the buffer still names a proxy.
  return (copied ? size > 0 : size > 1) ? Login::kProxy : Login::kNobody;
}

// True when the request made for the retry asks for the origin that was
// approved: checked on the request itself before anything is sent with it.
bool AsksForOrigin(HINTERNET hReq, const char* origin) {
  char sent[sizeof WebAddress::server + sizeof WebAddress::object + 16];
  DWORD size = sizeof sent;
  char asked[sizeof WebAddress::origin];
  return InternetQueryOption(hReq, INTERNET_OPTION_URL, sent, &size) &&
         InternetUrlOrigin(sent, asked, sizeof asked) && std::strcmp(asked, origin) == 0;
}

// Sends the address split into `to` again with the stored login: for kServer
// to the server itself, for kProxy only to the proxy (the server is sent
// none). On failure writes the error block and returns false; the handles
// made so far are left in *hConnect and *hReq for the caller to close.
bool SendWithLogin(Login login, const WebAddress& to, HINTERNET* hConnect, HINTERNET* hReq) {
  const bool server = login == Login::kServer;
  if (server && std::strcmp(to.origin, szCredOrigin) != 0) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    ErrorOut("InternetConnect");
    return false;
  }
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
  *hConnect = InternetConnect(hOpen, to.server, INTERNET_INVALID_PORT_NUMBER, server ? szUser : nullptr,
                              server ? szPass : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (*hConnect == nullptr) {
    SecureZero(szPass, sizeof szPass);
    ErrorOut("InternetConnect");
    return false;
  }
  // The retry speaks the scheme of the address: an https site's
  // credentials never travel in the clear.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (to.secure) flags |= INTERNET_FLAG_SECURE;
  *hReq = HttpOpenRequest(*hConnect, "GET", to.object, "HTTP/1.0", szCurUrl, nullptr, flags, 0);
  if (*hReq != nullptr && !AsksForOrigin(*hReq, to.origin)) {
    // Never sent: the request would go elsewhere than the origin approved.
    SecureZero(szPass, sizeof szPass);
    SetLastError(ERROR_INTERNET_INVALID_URL);
    ErrorOut("HttpOpenRequest");
    return false;
  }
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

// Reads a body that is not the page to its end (up to kDrainLimit). When
// `mark` is given, tells whether the body holds it, also across two reads.
bool Drain(HINTERNET hReq, char* block, const char* mark = nullptr) {
  const size_t markLen = mark ? std::strlen(mark) : 0;
  char carry[64] = {};  // the end of the read before, for a mark cut between two reads
  size_t carried = 0;
  bool found = false;
  DWORD total = 0;
  DWORD got = 0;
  while (total < kDrainLimit) {
    if (!InternetReadFile(hReq, block, kReadBlock, &got) || got == 0) break;
    total += got;
    if (markLen == 0 || found || markLen >= sizeof carry) continue;
    char joint[2 * sizeof carry];
    const size_t head = got < markLen - 1 ? got : markLen - 1;
    std::memcpy(joint, carry, carried);
    std::memcpy(joint + carried, block, head);
    found = memmem(joint, carried + head, mark, markLen) != nullptr || memmem(block, got, mark, markLen) != nullptr;
    carried = got < markLen - 1 ? got : markLen - 1;
    std::memcpy(carry, block + got - carried, carried);
  }
  return found;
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

// A pause looks for a stop of the waits at least this often, and while a
// desktop is attached hands its events over as often, so the window stays
// alive while a failing open waits to be repeated.
constexpr DWORD kEventSliceMs = 40;

// A stop of the waits (a Suspend, a signal) ends it at once: false then.
bool Sleep(DWORD ms) {
  const DWORD start = GetTickCount();
  for (DWORD slept = 0; slept < ms; slept = GetTickCount() - start) {
    if (InternetWaitsStopped() != InternetStop::kNone) return false;
    const DWORD slice = ms - slept < kEventSliceMs ? ms - slept : kEventSliceMs;
    ::usleep(static_cast<useconds_t>(slice) * 1000u);
    if (pfnPumpPlatformEvents != nullptr) pfnPumpPlatformEvents();
  }
  return InternetWaitsStopped() == InternetStop::kNone;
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
  WebAddress loginTo{};          // the address that asked for it, split once for the retry
  bool partial = false;          // the scan stopped at the scan limit
  bool redirectLoop = false;     // the chain was stopped at kMaxRedirects
  bool walled = false;           // the last answer was a robot check, not the page
  bool rateLimited = false;      // the last answer said the request count is used up
  bool soft404 = false;          // the page is its host's answer for what is missing
  // The cache's part: the entry that may answer the current hop, the
  // validators it was asked with, whether it answered (without asking, or
  // by a 304), and each hop's answer as it is to be kept.
  const CacheEntry* cached = nullptr;
  std::string conditions;
  bool fromCache = false;
  bool revalidated = false;
  bool pageFromCache = false;     // the final answer came from the cache
  bool scanned = false;           // refs hold what the page's scan found
  uint8_t scanKind = 0;           // what it was scanned as (kScanPage...)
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
// in turn, also when it is named without its final separator (as a server's
// redirect to the slash would have it). With CleanUrls a name that is no file
// nor folder also tries NAME.html and NAME.htm, as static hosts serve them.
// On failure writes the error block and returns false.
bool OpenLocal(Check& c) {
  static const char* const kDefaults[] = {"index.htm", "index.html", "default.htm"};
  static const char* const kCleanEndings[] = {".html", ".htm"};
  const size_t len = std::strlen(c.szUrl);
  auto open = [&c] {
    c.fh = CreateFile(c.szUrl, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (c.fh != INVALID_HANDLE_VALUE) return true;
    c.fh = nullptr;
    return false;
  };
  // Tries `base` followed by each of `names` until one opens; the last
  // error is that of the last try. False with ENAMETOOLONG when a name does
  // not fit.
  auto tryNames = [&c, &open](size_t base, const char* const* names, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      c.szUrl[base] = 0;
      if (!bstr::Append(c.szUrl, names[k])) {
        c.szUrl[base] = 0;
        bTooLong = 1;
        SetLastError(ENAMETOOLONG);
        return false;
      }
      if (open()) return true;
    }
    return false;
  };
  bool opened;
  if (len > 0 && c.szUrl[len - 1] == '\\') {
    opened = tryNames(len, kDefaults, std::size(kDefaults));
  } else if (!(opened = open()) && GetLastError() == ENOENT) {
    // A file that is not there may be a folder, or a clean address.
    const DWORD attributes = GetFileAttributes(c.szUrl);
    if (attributes == FILE_ATTRIBUTE_DIRECTORY && len + 1 < sizeof c.szUrl) {
      bstr::Append(c.szUrl, "\\");
      opened = tryNames(len + 1, kDefaults, std::size(kDefaults));
    } else if (attributes == INVALID_FILE_ATTRIBUTES && bCleanUrls) {
      opened = tryNames(len, kCleanEndings, std::size(kCleanEndings));
      if (!opened) {
        // The name itself is the one missing, not its last ending.
        const DWORD code = GetLastError();
        c.szUrl[len] = 0;
        SetLastError(code);
      }
    } else {
      SetLastError(ENOENT);  // what the open said
    }
  }
  if (!opened) {
    ErrorOut("OpenFile");
    return false;
  }
  DWORD high = 0;
  c.CurSize = GetFileSize(c.fh, &high);
  c.CurSize |= static_cast<uint64_t>(high) << 32;
  c.dwCode = 200;
  return true;
}

// Whether a page of this check that answers 200 is compared with its host's
// "not found" page: an item (not an image), over HTTP, with Soft 404 on.
bool WantsFingerprint(const Check& c) { return bSoft404 && !c.nested && !c.bFile && !IsRefusedExtension(c.szUrl); }

// --- the cache of answers -------------------------------------------------------

// Whether an open of `url` reads the body: a page that is to be scanned.
bool NeverRead(const char* url, int bFile);

bool ReadsBody(const char* url, bool nested, int bExplore) {
  return !nested && bExplore && !NeverRead(url, 0);
}

// Whether a page kept as scanned as `kind` is read the same way by this run:
// its stylesheet references were kept only while CSS was read, and a
// stylesheet is read only then.
bool ScanKindHolds(uint8_t kind) { return bCheckCss ? kind == kScanPageCss || kind == kScanStylesheet : kind == kScanPage; }

// The entry of the cache that can stand for the answer to `url`: a page to
// be scanned needs the references its scan found, within the scan limit, read
// as this run reads it. None while the body is dumped into the report (the
// dump needs the answer), nor with Bypass local cache, which asks everything
// again (and keeps it). While fragments are checked a page is always read:
// its anchors are not kept.
const CacheEntry* UsableEntry(const char* url, bool readsBody) {
  if (!CacheActive() || bLogData || bBLC) return nullptr;
  const CacheEntry* e = CacheFind(url);
  if (e == nullptr) return nullptr;
  if (e->status == 200 && readsBody &&
      (!e->scanned || e->size > dwMaxScanSize || !ScanKindHolds(e->scanKind) || bCheckFragments))
    return nullptr;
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
  // A page compared with its host's "not found" page is asked whole.
  const bool fingerprinted = withBody && bSoft404 && !IsRefusedExtension(url);
  // A target that is no page is opened without its body, whatever led to it.
  const CacheEntry* e = fingerprinted ? nullptr : UsableEntry(url, withBody && !NeverRead(url, 0));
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
  // A login's retry and a page compared with its host's "not found" page
  // (which needs its body) are asked whole.
  c.cached = c.hConnect != nullptr || WantsFingerprint(c) ? nullptr
                                                          : UsableEntry(c.szUrl, ReadsBody(c.szUrl, c.nested, c.bExplore));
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
  if (c.nested || NeverRead(c.szUrl, c.bFile) || (!c.bExplore && !WantsFingerprint(c))) flags |= INTERNET_FLAG_NO_BODY;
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
    const bool paused = Sleep(pause < left ? pause : left);
    yield();
    SetLastError(code);
    if (!paused) break;  // the waits were stopped: the last failure stands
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
  kRedirect,  // 301, 302, 303, 307 or 308: its Location is to be followed
  kLogin,     // 401 or 407 that may be answered with the stored login (c.login)
  kDone,      // anything else, or a failure: the check ends here
};

bool IsRedirectStatus(DWORD code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Whether the answer's header `name` is there, with a value holding `value`
// (without regard to case) when that is given.
bool HasHeader(HINTERNET hReq, const char* name, const char* value = nullptr) {
  char text[256];
  if (!bstr::Copy(text, name)) return false;
  DWORD size = sizeof text;
  if (!HttpQueryInfo(hReq, HTTP_QUERY_CUSTOM, text, &size, nullptr)) return false;
  if (value == nullptr) return true;
  const size_t n = std::strlen(value);
  for (const char* p = text; *p; ++p) {
    if (bstr::EqualNoCase(p, value, n)) return true;
  }
  return false;
}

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
// 302 with Exclude 302). A body that is not the page is drained. A 999, or a
// 403 or 503 that carries a robot check's mark, is a wall put up for robots
// (c.walled); a 403 that says the request count is used up, a limit
// (c.rateLimited).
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
  c.walled = c.dwCode == 999;
  c.rateLimited = false;
  bool cloudflare = false;
  if (c.dwCode == 403 || c.dwCode == 503) {
    c.walled = HasHeader(c.hReq, "cf-mitigated", "challenge") || HasHeader(c.hReq, "x-amzn-waf-action");
    cloudflare = !c.walled && HasHeader(c.hReq, "Server", "cloudflare");
    if (c.dwCode == 403 && !c.walled) {
      char remaining[32] = "X-RateLimit-Remaining";
      DWORD size = sizeof remaining;
      c.rateLimited = HttpQueryInfo(c.hReq, HTTP_QUERY_CUSTOM, remaining, &size, nullptr) &&
                      std::strcmp(remaining, "0") == 0;
    }
  }
  // Cloudflare's challenge page loads its script from this path.
  if (Drain(c.hReq, c.block, cloudflare ? "challenge-platform" : nullptr)) c.walled = true;

  if (IsRedirectStatus(c.dwCode)) return Answer::kRedirect;
  // One retry with the login per check: a second refusal is the answer.
  if ((c.dwCode == 401 || c.dwCode == 407) && c.hConnect == nullptr) {
    c.login = LoginFor(c.hReq, c.szUrl, c.dwCode, &c.loginTo);
    if (c.login != Login::kNobody) return Answer::kLogin;
  }
  LogWrite("\r\n");
  return Answer::kDone;
}

// Where a redirect from `from` with Location `location` leads: a relative
// target resolves against the address that answered with it. False when the
// Location is too long to hold in szBuf or the target to hold as an address:
// such a redirect is not followed, by the check nor by the look-ahead.
bool ResolveRedirect(const char* from, const char* location, char (&target)[kUrlCap]) {
  return std::strlen(location) < kSzBufUsable && ResolveReference(from, location, target, sizeof target);
}

// The look-ahead's view of the same rule.
bool AheadRedirectTarget(const char* from, const char* location, char* out, size_t cap) {
  char target[kUrlCap];
  return std::strlen(from) < kUrlCap && ResolveRedirect(from, location, target) && bstr::CopyP(out, cap, target);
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
    // The chain is too long (or a cycle): this redirect is not followed, and
    // its block says so, unless Exclude 302 left it out.
    c.dwCode2 = c.dwCode;
    c.redirectLoop = true;
    if (!(c.dwCode == 302 && bEx302)) {
      LogPrintf(LoadSt(kMsgRedirectChainStopped), kMaxRedirects);
      LogWrite("\r\n");
    }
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
    if (!ResolveRedirect(c.szUrl, szBuf, target)) {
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
  return SendWithLogin(c.login, c.loginTo, &c.hConnect, &c.hReq);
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

// The extension of an address's last segment, without its dot, into `ext`
// (empty for none, or one too long to be any of ours); a remote address's
// query and fragment are no part of it.
void ExtensionOf(const char* url, int bFile, char (&ext)[8]) {
  ext[0] = 0;
  const size_t end = bFile ? std::strlen(url) : std::strcspn(url, "?#");
  size_t dot = end;
  for (size_t k = end; k > 0; --k) {
    const char c = url[k - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      dot = k - 1;
      break;
    }
  }
  if (dot == end || end - dot - 1 >= sizeof ext) return;
  bstr::CopyN(ext, url + dot + 1, end - dot - 1);
}

// An ending of up to seven characters as one number, its letters lowered:
// the lists below are asked for every address checked, and one comparison
// per entry is what that costs.
constexpr uint64_t PackedEnding(std::string_view ext) {
  uint64_t v = 0;
  for (size_t i = 0; i < ext.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ext[i]);
    v |= static_cast<uint64_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) << (8 * i);
  }
  return v;
}

template <size_t N>
bool ExtensionIn(const char* ext, const uint64_t (&list)[N]) {
  const size_t n = ::strnlen(ext, 8);
  if (n == 0 || n > 7) return false;
  const uint64_t key = PackedEnding(std::string_view(ext, n));
  for (uint64_t e : list) {
    if (e == key) return true;
  }
  return false;
}

// The endings of a file a server makes a page from, or serves as one.
constexpr uint64_t kPageEndings[] = {
    PackedEnding("htm"), PackedEnding("html"),  PackedEnding("shtml"), PackedEnding("shtm"), PackedEnding("stm"),
    PackedEnding("xhtml"), PackedEnding("xht"), PackedEnding("php"),   PackedEnding("phtml"), PackedEnding("asp"),
    PackedEnding("aspx"), PackedEnding("jsp"),  PackedEnding("cfm")};
bool IsPageExtension(const char* ext) { return ExtensionIn(ext, kPageEndings); }

// The endings of what is no page: scripts, data, images, fonts, media,
// documents and archives.
constexpr uint64_t kNonPageEndings[] = {
    PackedEnding("js"),   PackedEnding("mjs"),  PackedEnding("cjs"),   PackedEnding("json"), PackedEnding("map"),
    PackedEnding("wasm"), PackedEnding("xml"),  PackedEnding("txt"),   PackedEnding("csv"),  PackedEnding("png"),
    PackedEnding("gif"),  PackedEnding("jpg"),  PackedEnding("jpeg"),  PackedEnding("webp"), PackedEnding("avif"),
    PackedEnding("svg"),  PackedEnding("ico"),  PackedEnding("bmp"),   PackedEnding("tif"),  PackedEnding("tiff"),
    PackedEnding("pdf"),  PackedEnding("zip"),  PackedEnding("gz"),    PackedEnding("tgz"),  PackedEnding("bz2"),
    PackedEnding("xz"),   PackedEnding("7z"),   PackedEnding("rar"),   PackedEnding("tar"),  PackedEnding("jar"),
    PackedEnding("exe"),  PackedEnding("dmg"),  PackedEnding("iso"),   PackedEnding("woff"), PackedEnding("woff2"),
    PackedEnding("ttf"),  PackedEnding("otf"),  PackedEnding("eot"),   PackedEnding("mp3"),  PackedEnding("mp4"),
    PackedEnding("m4a"),  PackedEnding("webm"), PackedEnding("ogg"),   PackedEnding("ogv"),  PackedEnding("wav"),
    PackedEnding("avi"),  PackedEnding("mov"),  PackedEnding("doc"),   PackedEnding("docx"), PackedEnding("xls"),
    PackedEnding("xlsx"), PackedEnding("ppt"),  PackedEnding("pptx"),  PackedEnding("odt"),  PackedEnding("ods"),
    PackedEnding("odp"),  PackedEnding("epub"), PackedEnding("rtf")};
bool IsNonPageExtension(const char* ext) { return ExtensionIn(ext, kNonPageEndings); }

bool NeverRead(const char* url, int bFile) {
  if (IsRefusedExtension(url)) return true;
  if (bFile) return false;
  char ext[8];
  ExtensionOf(url, bFile, ext);
  return IsNonPageExtension(ext);
}

// The start item: no page led to it.
bool IsStartItem(int LBlig) {
  return LB != nullptr && LBlig >= 0 && LBlig < LB->GetCount() && ReferrerOf(LB->GetItemData(LBlig)) == kStartItem;
}

// What a checked body is read as (one NeverRead spares is never asked
// about). A remote answer by its Content-Type (HTML or XHTML a page, CSS a
// stylesheet, anything else neither), or without one by its extension; a
// local file by its extension, the start file always as a page.
ScanKind LocalScanKind(const char* url, int LBlig) {
  char ext[8];
  ExtensionOf(url, 1, ext);
  if (bstr::EqualNoCase(ext, "css", 4)) return ScanKind::kStylesheet;
  return IsPageExtension(ext) || IsStartItem(LBlig) ? ScanKind::kPage : ScanKind::kNone;
}

ScanKind ScanKindOf(const Check& c, int LBlig) {
  if (c.bFile) return LocalScanKind(c.szUrl, LBlig);
  char ext[8];
  ExtensionOf(c.szUrl, c.bFile, ext);
  const ScanKind byName = bstr::EqualNoCase(ext, "css", 4) ? ScanKind::kStylesheet : ScanKind::kPage;
  char type[256];
  DWORD size = sizeof type;
  if (!HttpQueryInfo(c.hReq, HTTP_QUERY_CONTENT_TYPE, type, &size, nullptr)) {
    if (GetLastError() == ENOBUFS) return ScanKind::kNone;  // one too long to be HTML's
    return IsNonPageExtension(ext) ? ScanKind::kNone : byName;
  }
  type[size < sizeof type ? size : sizeof type - 1] = 0;
  const char* p = type;
  while (*p == ' ' || *p == '\t') ++p;
  size_t len = std::strcspn(p, ";");
  while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t')) --len;
  auto is = [&](const char* media) { return len == std::strlen(media) && bstr::EqualNoCase(p, media, len); };
  if (is("text/html") || is("application/xhtml+xml")) return ScanKind::kPage;
  if (is("text/css")) return ScanKind::kStylesheet;
  return ScanKind::kNone;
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

// The decision to scan: a page or stylesheet to be explored is handed to the
// scanner, unless its name ends like a file that is no page. A remote page of
// any length is scanned; the scanner reads it up to the run's scan limit and
// says so when it stops there.
void ScanIfExplored(Check& c, int LBlig) {
  if (!c.bExplore || NeverRead(c.szUrl, c.bFile)) return;
  // A page the cache answers is read as it was when kept (its answer's
  // Content-Type is not asked again).
  const ScanKind kind = c.pageFromCache && !c.bFile
                            ? (c.cached->scanKind == kScanStylesheet ? ScanKind::kStylesheet : ScanKind::kPage)
                            : ScanKindOf(c, LBlig);
  if (kind == ScanKind::kNone || (kind == ScanKind::kStylesheet && !bCheckCss)) return;
  char szTmpBHref[kUrlCap];
  PageDirectory(c.szUrl, c.bFile, szTmpBHref);
  ScanHandover scan{c.bFile, c.fh, c.hReq, c.szUrl, szTmpBHref, c.CurSize, c.bSize, LBlig, kind};
  if (c.bFile) LookUpLocalPage(c);
  if (c.pageFromCache) {
    // The page did not change: what its scan found is handed on again. The
    // check holds the references meanwhile (the replay's own checks may keep
    // new answers) and gives them back when it keeps its answer.
    c.scanKind = c.cached->scanKind;
    c.refs = CacheTakeRefs(c.szUrl);
    c.scanned = true;
    ReplayPage(&scan, c.refs);
    c.CurSize = scan.CurSize;
    return;
  }
  const unsigned partlyBefore = nPartlyScanned;
  // A local page a worker has read ahead is handed on from what it found,
  // when the file this check opened is the one it read, as it was.
  std::unique_ptr<AheadScan> ahead = c.bFile && ScanAheadActive() ? ScanAheadTake(LBlig, c.szUrl, kind, c.fh) : nullptr;
  CacheRecordBegin();
  if (ahead != nullptr) {
    ReplayAhead(&scan, *ahead);
  } else {
    ScanPage(&scan);
  }
  c.scanned = CacheRecordTake(&c.refs);
  c.scanKind = kind == ScanKind::kStylesheet ? kScanStylesheet : bCheckCss ? kScanPageCss : kScanPage;
  c.partial = nPartlyScanned != partlyBefore;
  c.CurSize = scan.CurSize;
  // A body that failed part way (cut, reset, out of time, badly framed) was
  // reported by the scan; the result says so too, as for an address that
  // could not be read. A failed read is sticky, so a read of nothing tells.
  DWORD none = 0;
  if (c.hReq != nullptr && !InternetReadFile(c.hReq, c.block, 0, &none)) c.dwCode = 0;
}

// The first bytes of a page that is not scanned, for its fingerprint; a
// failed read leaves what came.
void ReadForFingerprint(Check& c, std::string* body) {
  DWORD got = 0;
  while (body->size() < kPageCaptureCap && InternetReadFile(c.hReq, c.block, kReadBlock, &got) && got > 0)
    body->append(c.block, got);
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
  ResetSoft404();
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
  ResetSoft404();  // each run asks each host's probe afresh
  pfnWaitingForHost = SayWaitingForHost;
  pfnRedirectTarget = AheadRedirectTarget;
  pfnAheadHeaders = AheadHeaders;
}

ScanKind AheadScanKind(const char* url, int LBlig, int bExplore) {
  // Never while the body is dumped into the report, which the scan writes
  // as it reads; a directory is left to the check, which looks for its
  // default page.
  const size_t len = std::strlen(url);
  if (!bExplore || bLogData || len < 3 || url[1] != ':' || url[len - 1] == '\\' || NeverRead(url, 1))
    return ScanKind::kNone;
  const ScanKind kind = LocalScanKind(url, LBlig);
  if (kind == ScanKind::kStylesheet && !bCheckCss) return ScanKind::kNone;
  // A page whose images are fetched ahead as it is read is read by the loop.
  if (kind == ScanKind::kPage && bCalcSize && nConnections > 1 && bCEL) return ScanKind::kNone;
  return kind;
}

bool FetchAhead(const char* url, bool nested, int bExplore) {
  // Only what a check will open: an address it holds whole.
  if (nConnections <= 1 || url[0] == 0 || url[1] == ':' || std::strlen(url) >= kUrlCap) return false;
  DWORD body = 0;
  const bool readsBody = ReadsBody(url, nested, bExplore);
  if (readsBody)
    body = dwMaxScanSize == 0xFFFFFFFFu ? dwMaxScanSize : dwMaxScanSize + 1;  // one byte more tells a longer page
  else if (!nested && bSoft404 && !IsRefusedExtension(url))
    body = static_cast<DWORD>(kPageCaptureCap);  // what the soft-404 fingerprint reads
  // Asked as its check will ask it: not at all when the cache answers, else
  // with the validators the cache holds.
  // A page compared with its host's "not found" page is asked whole.
  const bool fingerprinted = !nested && bSoft404 && !IsRefusedExtension(url);
  const CacheEntry* e = fingerprinted ? nullptr : UsableEntry(url, readsBody);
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
  // A page compared with its host's "not found" page is kept by no run that
  // compares (its verdict needs the body), nor as a success by this one.
  if (WantsFingerprint(c)) return;
  CacheEntry& page = c.hops.back().second;
  if (!c.bFile || !c.pageFromCache) {
    page.size = c.CurSize;
    page.bSize = c.bSize;
  }
  // While fragments are checked a page's anchors count too, which are not
  // kept: the page is kept without its scan.
  page.scanned = c.scanned && !bCheckFragments;
  page.scanKind = page.scanned ? c.scanKind : 0;
  if (page.scanned) page.refs = std::move(c.refs);
  if (c.bFile && !page.scanned) return;  // a local file is only kept with its scan
  for (auto& hop : c.hops) CacheStore(hop.first.c_str(), std::move(hop.second));
}

// What `c` learnt, with `result` the number the queue shows.
void Learnt(const Check& c, DWORD result, CheckOutcome* outcome) {
  if (outcome == nullptr) return;
  outcome->result = result;
  outcome->finalStatus = c.dwCode2 != 0 ? c.dwCode : 0;
  outcome->lastError = dwLastFailure;
  outcome->partial = c.partial;
  outcome->redirectLoop = c.redirectLoop;
  outcome->walled = c.walled;
  outcome->rateLimited = c.rateLimited;
  outcome->soft404 = c.soft404;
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

  std::string body;  // the page's first bytes, for the soft-404 fingerprint
  bool fetched = false;
  if (c.bFile) {
    if (OpenLocal(c)) ScanIfExplored(c, LBlig);
  } else if ((fetched = FetchRemote(c)) && WantsFingerprint(c)) {
    // The scanner keeps what it reads (the images it checks meanwhile keep
    // nothing); a page it does not read is read here.
    pPageCapture = &body;
    ScanIfExplored(c, LBlig);
    pPageCapture = nullptr;
    if (body.empty()) ReadForFingerprint(c, &body);
  } else if (fetched) {
    ScanIfExplored(c, LBlig);
  }
  if (c.nested && c.dwCode != 200) ++dwImageFailures;
  if (CacheActive()) KeepAnswers(c);
  if (c.pageFromCache) ++nCacheUnchanged;
  const DWORD result = c.dwCode2 != 0 ? c.dwCode2 : c.dwCode;
  if (!CloseAll(c)) {
    Learnt(c, 0, outcome);
    return 0;
  }
  // A page that says "not found" with a 200, found once every handle of
  // the check is closed: the probe of its host may be asked now.
  if (fetched && c.dwCode == 200 && WantsFingerprint(c) && IsSoft404(url, c.szUrl, c.redirects, body)) {
    c.soft404 = true;
    if (ReportOpt == 0) LogBanner(szCurUrl);
    LogLinkIn();
    LogWrite(LoadSt(kMsgSoft404));
    LogWrite("\r\n");
  }
  Learnt(c, result, outcome);
  if (c.nested) return c.CurSize;
  return result;
}
