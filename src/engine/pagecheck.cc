// The page check.
#include "engine/pagecheck.h"

#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "engine/address.h"
#include "engine/scanner.h"
#include "platform/bstr.h"
#include "platform/pump.h"
#include "report/messages.h"
#include "report/report.h"

using namespace plat;

unsigned dwImageFailures;
int bRunLogin;
char szRunUser[251];
char szRunPass[251];

namespace {

constexpr DWORD kDrainLimit = 1u << 20;      // a non-200 body is read no further
constexpr DWORD kRetryWindow = 100;          // tenths of a second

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
  char szUser[251];
  char szPass[251];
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
    if (!InternetReadFile(hReq, block, 8192, &got) || got == 0) break;
    total += got;
  }
}

// The directory of `url` below the base: what lies between the base and the
// last separator, that separator included; empty when `url` is not on the
// base.
void PageDirectory(const char* url, int bFile, char (&dir)[260]) {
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

}  // namespace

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

uint64_t CheckUrl(const char* url, int LBlig, int bExplore) {
  const bool nested = LBlig == -1;
  char* block = nested ? g_nestedBlock : fBuf;

  // A. Entry.
  HINTERNET hReq = nullptr;
  HINTERNET hConnect = nullptr;
  HANDLE fh = nullptr;
  DWORD dwCode = 0;
  DWORD dwCode2 = 0;
  DWORD dwSize = 0;
  uint64_t CurSize = 0;  // sizes and totals are 64-bit: a length may pass 4 GiB
  int bSize = 1;
  int redirects = 0;
  const int bFile = (url[0] != 0 && url[1] == ':') ? 1 : 0;

  char savedUrl[260];
  char savedPage[260];
  if (nested) {
    bstr::Copy(savedUrl, szCurUrl);
    bstr::Copy(savedPage, szCurPage);
    bstr::Copy(szCurPage, savedUrl);
  }
  char szUrl[260];
  bool fits = bstr::Copy(szUrl, url);
  bstr::Copy(szCurUrl, szUrl);

  auto restore = [&]() {
    if (nested) {
      bstr::Copy(szCurUrl, savedUrl);
      bstr::Copy(szCurPage, savedPage);
    }
  };

  if (!nested && ReportOpt != 0) LogBanner(szCurUrl);
  yield();

  if (!fits) {
    // Never an address cut silently: refused with an error block.
    bTooLong = 1;
    SetLastError(bFile ? ENAMETOOLONG : ERROR_INTERNET_INVALID_URL);
    ErrorOut(bFile ? "OpenFile" : "InternetOpenUrl");
    restore();
    return 0;
  }

  if (bFile) {
    // B. Local file: a directory tries its three default documents in turn.
    static const char* const kDefaults[] = {"index.htm", "index.html", "default.htm"};
    size_t len = std::strlen(szUrl);
    const bool directory = len > 0 && szUrl[len - 1] == '\\';
    for (int mode = 0; mode < (directory ? 3 : 1); ++mode) {
      szUrl[len] = 0;
      if (directory && !bstr::Append(szUrl, kDefaults[mode])) {
        szUrl[len] = 0;
        bTooLong = 1;
        SetLastError(ENAMETOOLONG);
        break;
      }
      fh = CreateFile(szUrl, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (fh != INVALID_HANDLE_VALUE) break;
      fh = nullptr;
    }
    if (fh == nullptr) {
      ErrorOut("OpenFile");
      goto end;
    }
    DWORD high = 0;
    CurSize = GetFileSize(fh, &high);
    CurSize |= static_cast<uint64_t>(high) << 32;
    dwCode = 200;
    goto decide;
  }

  {
    // C. Remote open; while bTimeout is set, a failing open is repeated within
    // a 10-second window, with a growing pause between attempts.
    const DWORD t = GetTickCount();
    DWORD pause = 250;
  open:
    hReq = InternetOpenUrl(hOpen, szUrl, nullptr, 0, IOU_Flags, 0);
    if (hReq == nullptr) {
      DWORD dt = (GetTickCount() - t) / 100;
      if (bTimeout && dt < kRetryWindow) {
        DWORD left = (kRetryWindow - dt) * 100;
        DWORD ms = pause < left ? pause : left;
        DWORD code = GetLastError();
        Sleep(ms);
        yield();
        SetLastError(code);
        pause *= 2;
        goto open;
      }
      bTimeout = 0;
      if (ErrorOut("InternetOpenUrl") == ERROR_INTERNET_TIMEOUT) bTimeout = 1;
      dwCode = 0;
      goto end;
    }

  status:
    // D. Status.
    yield();
    dwSize = sizeof dwCode;
    {
      DWORD code = dwCode;
      if (!HttpQueryInfo(hReq, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &dwSize,
                         nullptr)) {
        ErrorOut("HttpQueryInfo");
        Drain(hReq, block);
        goto end;
      }
      dwCode = code;
    }

    if (dwCode == 200) {
      // E. Status 200.
      if (bLogData) {
        DWORD need = 0;
        HttpQueryInfo(hReq, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &need, nullptr);
        dwSize = need < kFBufSize ? need : static_cast<DWORD>(kFBufSize);
        if (!HttpQueryInfo(hReq, HTTP_QUERY_RAW_HEADERS_CRLF, block, &dwSize, nullptr)) {
          ErrorOut("HttpQueryInfo");
          dwCode = 0;  // a page that could not be read whole is no good page
          goto end;
        }
        block[dwSize < kFBufSize ? dwSize : kFBufSize - 1] = 0;
        LogWrite("> Header: \r\n");
        LogWrite(block);
      }
      dwSize = sizeof CurSize;
      if (!HttpQueryInfo(hReq, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &CurSize,
                         &dwSize, nullptr)) {
        bSize = 0;
        CurSize = 0;
      }
      goto decide;
    }

    // F. Any other status: the status block.
    if (!(dwCode == 302 && bEx302)) {
      if (ReportOpt == 0) LogBanner(szCurUrl);
      LogLinkIn();
      LogStatus(dwCode);
    }
    Drain(hReq, block);

    if (dwCode == 301 || dwCode == 302) {
      if (redirects >= kMaxRedirects) {
        dwCode2 = dwCode;  // the chain is too long: this redirect is not followed
        goto end;
      }
      // The Location takes szBuf's usable characters, never its sentinel.
      dwSize = kSzBufUsable;
      if (!HttpQueryInfo(hReq, HTTP_QUERY_LOCATION, szBuf, &dwSize, nullptr)) {
        // One too long to hold is refused with the error block of a target
        // too long; a missing one leaves only the status block.
        if (GetLastError() == ENOBUFS) {
          bTooLong = 1;
          SetLastError(ERROR_INTERNET_INVALID_URL);
          ErrorOut("InternetOpenUrl");
        }
        goto end;
      }
      szBuf[dwSize < kSzBufUsable ? dwSize : kSzBufUsable - 1] = 0;
      InternetCloseHandle(hReq);
      hReq = nullptr;
      // A relative target resolves against the address that answered with it.
      char target[260];
      if (!ResolveReference(szUrl, szBuf, target, sizeof target)) {
        // Never a cut address: a target too long to hold is refused, and
        // said so in the report.
        bTooLong = 1;
        SetLastError(ERROR_INTERNET_INVALID_URL);
        ErrorOut("InternetOpenUrl");
        goto end;
      }
      bstr::Copy(szUrl, target);
      if (!bEx302) LogPrintf(LoadSt(kMsgLinkTo), szUrl);
      dwCode2 = dwCode;
      ++redirects;
      goto open;
    }

    if ((dwCode == 401 || dwCode == 407) && hConnect == nullptr) {
      const Login login = LoginFor(hReq, szUrl, dwCode);
      if (login != Login::kNobody) {
        InternetCloseHandle(hReq);
        hReq = nullptr;
        if (!SendWithLogin(login, szUrl, &hConnect, &hReq)) goto end;
        goto status;
      }
    }

    LogWrite("\r\n");
    goto end;
  }

decide:
  // G. Decision to scan. A remote page of any length is scanned; the
  // scanner reads it up to the run's scan limit and says so when it stops.
  if (bExplore && !IsRefusedExtension(szUrl)) {
    char szTmpBHref[260];
    PageDirectory(szUrl, bFile, szTmpBHref);
    ScanHandover scan{bFile, fh, hReq, szUrl, szTmpBHref, CurSize, bSize, LBlig};
    ScanPage(&scan);
    CurSize = scan.CurSize;
    // A body that failed part way (cut, reset, out of time, badly framed) was
    // reported by the scan; the result says so too, as for an address that
    // could not be read. A failed read is sticky, so a read of nothing tells.
    DWORD none = 0;
    if (hReq != nullptr && !InternetReadFile(hReq, block, 0, &none)) dwCode = 0;
  }

end:
  // H. End: every handle closed, in the order request, connection, file,
  // even when one of them fails to close (the connection holds a copy of the
  // password); then each failure is reported, and the result is 0.
  if (nested && dwCode != 200) ++dwImageFailures;
  struct Failed {
    const char* name;
    DWORD code;
  } failed[3];
  int failures = 0;
  if (hReq != nullptr && !InternetCloseHandle(hReq)) failed[failures++] = {"CloseHandle on Request", GetLastError()};
  if (hConnect != nullptr && !InternetCloseHandle(hConnect))
    failed[failures++] = {"CloseHandle on Connect", GetLastError()};
  if (fh != nullptr && !CloseHandle(fh)) failed[failures++] = {"CloseHandle on File", GetLastError()};
  for (int i = 0; i < failures; ++i) {
    SetLastError(failed[i].code);
    ErrorOut(failed[i].name);
  }
  if (failures > 0) {
    restore();
    return 0;
  }
  restore();
  if (nested) return CurSize;
  return dwCode2 != 0 ? dwCode2 : dwCode;
}
