// The report file's life: created, closed and opened for the user.
#include "report/reportfile.h"

#include <cerrno>
#include <cstring>

#include "base/bstr.h"
#include "platform/dialog.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "report/report.h"
#include "state/globals.h"

using namespace plat;

// Called by CloseReport after the flush and before the handle is closed, so the callee can still
// use the report; nullptr means no call.
void (*pfnReportClosing)(plat::HANDLE report) = nullptr;

namespace {

// Neither a viewer nor an editor could show the report: the user is told
// where it is, with its full path.
void ReportNotShown(HWND hdlg) {
  char path[4096];
  if (GetFullPathName(szLog, sizeof path, path) == 0) bstr::Copy(path, szLog);
  char text[4400];
  bstr::Format(text, MessageText(kMsgReportNotShown), path);
  SetMessageBoxCopyText(path);
  MessageBox(hdlg, text, TitreMb, MB_OK);
}

}  // namespace

// Keeps only the first line of the failure's words, so they fit inside a message; a code without
// words is shown as its number.
const char* ErrorText(DWORD code, char (&text)[200]) {
  if (FailureText(code, text, sizeof text) == 0) bstr::Format(text, "%u", static_cast<unsigned>(code));
  text[std::strcspn(text, "\r\n")] = 0;
  return text;
}

void CloseReport(HWND hdlg) {
  if (fhLog == nullptr) return;
  // Flushing and closing can fail too, but an earlier failure is kept, since the first one is the
  // reason shown to the user.
  if (!FlushFileBuffers(fhLog) && dwReportWriteError == 0) dwReportWriteError = GetLastError();
  if (pfnReportClosing) pfnReportClosing(fhLog);
  // The size has to be read while the handle is open; it decides below whether there is a report
  // to show.
  DWORD size = GetFileSize(fhLog, nullptr);
  if (!CloseHandle(fhLog) && dwReportWriteError == 0) dwReportWriteError = GetLastError();
  fhLog = nullptr;
  if (dwReportWriteError != 0) {
    char reason[200];
    char text[600];
    bstr::Format(text, MessageText(kMsgReportCut), szLog, ErrorText(dwReportWriteError, reason));
    MessageBox(hdlg, text, TitreMb, MB_OK);
  }
  // 0xFFFFFFFF is what GetFileSize returns on failure; neither then nor for an empty report is a
  // viewer started.
  if (size == 0 || size == 0xFFFFFFFFu) return;
  // ShellExecute reports success by a value above 32 and WinExec by one above 31, so each failure
  // leads to the next way of showing the report.
  if (ShellExecute(hdlg, "open", szLog, nullptr, nullptr, SW_SHOW) <= 32) {
    char command[160];
    bstr::Format(command, "NOTEPAD %s", szLog);
    if (WinExec(command, SW_SHOW) <= 31) ReportNotShown(hdlg);
  }
}

unsigned StoredLogNumber() {
  // The value is made signed first, so a stored -7 gives -7 + 100 = 93; as an unsigned number its
  // remainder would be 89.
  const int stored = static_cast<int>(GetPrivateProfileInt("Init", "LogNumber", 0, szIni));
  return static_cast<unsigned>((stored % 100 + 100) % 100);
}


// Replaces the report numbered n, and moves on only when the name is taken again before it can be
// created. From 98 the order is 98, 99, 0. szLog is left holding the name last tried.
HANDLE CreateReport(unsigned n, unsigned* used) {
  for (unsigned k = 0; k < 100; ++k) {
    const unsigned m = (n + k) % 100;
    ReportName(m, szLog);
    // ENOENT only means there was no old report of that name to remove.
    if (!DeleteFile(szLog) && GetLastError() != ENOENT) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFile(szLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *used = m;
      return h;
    }
    if (GetLastError() != EEXIST) return INVALID_HANDLE_VALUE;
  }
  SetLastError(EEXIST);
  return INVALID_HANDLE_VALUE;
}


HANDLE CreateReportInFreeName(unsigned* used) {
  // A folder that cannot be opened for its lock still takes a report: only
  // replacing the oldest could then meet another run's choice.
  const bool locked = LockFolder(".");
  HANDLE h = INVALID_HANDLE_VALUE;
  // EEXIST stands for "every name is taken" and leads to the replacement below; any other error
  // ends the search without deleting a report.
  DWORD err = EEXIST;
  for (unsigned m = 0; m < 100 && h == INVALID_HANDLE_VALUE; ++m) {
    ReportName(m, szLog);
    // CREATE_NEW tests for the file and creates it in one step, so an existing report is never
    // overwritten here.
    h = CreateFile(szLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *used = m;
    } else if (GetLastError() != EEXIST) {
      err = GetLastError();
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE && err == EEXIST) {
    // All hundred are there: the one written longest ago goes.
    unsigned oldest = 0;
    long long oldestTime = 0;
    bool found = false;
    for (unsigned m = 0; m < 100; ++m) {
      char name[128];
      ReportName(m, name);
      long long t = 0;
      // A file whose time cannot be read is passed over, and of equal times the lower number wins.
      // If no time can be read, number 0 is replaced.
      if (GetFileWriteTime(name, &t) && (!found || t < oldestTime)) {
        oldest = m;
        oldestTime = t;
        found = true;
      }
    }
    ReportName(oldest, szLog);
    if (DeleteFile(szLog) || GetLastError() == ENOENT) {
      h = CreateFile(szLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) *used = oldest;
    }
    if (h == INVALID_HANDLE_VALUE) err = GetLastError();
  }
  if (locked) UnlockFolder();
  // Set after the unlocking, which could otherwise leave its own error code for the caller.
  if (h == INVALID_HANDLE_VALUE) SetLastError(err);
  return h;
}
