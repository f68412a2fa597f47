// Report lines and the error block.
#include "report/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/bstr.h"
#include "report/messages.h"
#include "report/shown.h"

using plat::DWORD;

namespace {

bool ReportOpen() { return fhLog != nullptr && fhLog != plat::INVALID_HANDLE_VALUE; }

// Lines longer than what szBuf holds before its sentinel are composed here
// instead.
char g_longLine[2048];

}  // namespace

DWORD dwReportWriteError;

void LogWriteBytes(const void* data, DWORD size) {
  // An empty write returns before WriteFile, and a first recorded failure turns every later call
  // into a no-op.
  if (!ReportOpen() || size == 0 || dwReportWriteError != 0) return;
  DWORD written = 0;
  if (!plat::WriteFile(fhLog, data, size, &written, nullptr)) {
    dwReportWriteError = plat::GetLastError();
    // A failed write that leaves no error code must still be recorded as nonzero, because 0 means
    // no failure and would let later lines through.
    if (dwReportWriteError == 0) dwReportWriteError = EIO;
  }
}

void LogWrite(const char* text) { LogWriteBytes(text, static_cast<DWORD>(std::strlen(text))); }

void LogPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so composing a long line again needs its own copy of the
  // arguments.
  va_copy(again, ap);
  // The terminator never lands on the sentinel.
  int n = std::vsnprintf(szBuf, kSzBufUsable, fmt, ap);
  va_end(ap);
  // n is the length the whole text needs without its terminator, so n equal to kSzBufUsable
  // already means the text was cut.
  if (n >= 0 && static_cast<size_t>(n) < kSzBufUsable) {
    va_end(again);
    LogWriteBytes(szBuf, static_cast<DWORD>(n));
    return;
  }
  bTooLong = 1;
  n = std::vsnprintf(g_longLine, sizeof g_longLine, fmt, again);
  va_end(again);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof g_longLine) {
    LogWriteBytes(g_longLine, static_cast<DWORD>(n));
    return;
  }
  // Longer than any line the program composes; still written whole.
  char* big = new char[static_cast<size_t>(n) + 1];
  va_start(ap, fmt);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
  va_end(ap);
  LogWriteBytes(big, static_cast<DWORD>(n));
  delete[] big;
}

void LogBanner(const char* address) {
  char url[kShownCap];
  ShownAddress(address, url);
  // "Page " and " :" add seven characters, so the rule is as wide as the text after "> ". An
  // address of 20 characters gets 27 signs, one of 72 or more gets 79, which with the terminator
  // fills rule.
  size_t n = std::strlen(url) + 7;
  if (n > 79) n = 79;
  char rule[80];
  std::memset(rule, '=', n);
  rule[n] = 0;
  LogPrintf("\r\n> %s", rule);
  LogPrintf("\r\n> Page %s :\r\n> %s\r\n", url, rule);
}

void LogLinkIn() {
  if (szCurPage[0] == 0) return;
  char page[kShownCap];
  LogPrintf(LoadSt(kMsgLinkIn), ShownAddress(szCurPage, page));
}

void LogStatus(DWORD code) {
  LoadSt(static_cast<int>(code));
  if (szString[0] == 0) LoadSt(kMsgUnknown);
  LogPrintf("> Status: %d (%s)\r\n", static_cast<int>(code), szString);
}

DWORD dwLastFailure = 0;

size_t FailureText(DWORD code, char* out, size_t cap) {
  return code > 12000 && code <= 12171 ? plat::FormatInetMessage(code, out, cap)
                                       : plat::FormatSystemMessage(code, out, cap);
}

DWORD ErrorOut(const char* /*szCallFunc*/) {
  // The code is taken before anything is written, since those calls may replace the thread's last
  // error.
  DWORD code = plat::GetLastError();
  if (code == 0) return 0;
  dwLastFailure = code;
  if (!ReportOpen()) return code;
  if (ReportOpt == 0) LogBanner(szCurUrl);
  LogLinkIn();
  LogWrite(LoadSt(kMsgErrorPrefix));
  // LogBanner and LogLinkIn compose their lines in szBuf, so the failure's words can go there only
  // after both have run.
  szBuf[0] = 0;
  size_t len = 0;
  if (code == plat::ERROR_INTERNET_EXTENDED_ERROR) {
    DWORD size = kSzBufUsable;
    DWORD extended = 0;
    if (plat::InternetGetLastResponseInfo(&extended, szBuf, &size)) {
      // From here the extended code is the one returned, while dwLastFailure keeps the code read
      // at the start.
      code = extended;
      len = ::strnlen(szBuf, kSzBufUsable);
    }
  } else {
    len = FailureText(code, szBuf, kSzBufUsable);
  }
  if (len == 0 && code != plat::ERROR_INTERNET_EXTENDED_ERROR) {
    bstr::FormatP(szBuf, kSzBufUsable, "%u", static_cast<unsigned>(code));
    len = std::strlen(szBuf);
  }
  // Written as bytes and not through LogPrintf, so a percent sign in the text is not taken as a
  // format.
  LogWriteBytes(szBuf, static_cast<DWORD>(len));
  return code;
}

void ResetReportState() {
  // Left nonzero, this would keep LogWriteBytes from writing anything to the next report.
  dwReportWriteError = 0;
  dwLastFailure = 0;
}

void LogHeader() {
  char date[64];
  plat::FormatLocalTime(date, sizeof date);
  LogPrintf(LoadSt(kMsgReportHeader), szVersion, date);
}

// The names repeat after a hundred reports: 107 gives lintrv07.LOG again.
void ReportName(unsigned n, char (&out)[128]) { bstr::Format(out, "lintrv%02u.LOG", n % 100); }
