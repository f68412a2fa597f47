// The check run.
#include "engine/checkrun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bstr.h"
#include "engine/address.h"
#include "engine/cache.h"
#include "engine/fragments.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/rules.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "inputs/listimport.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/lintrove.h"
#include "shell/options.h"

using namespace plat;

int nMaxLevelOverride = -1;
unsigned nRunsStarted = 0;
DWORD dwReportCreateError = 0;
void (*pfnReportClosing)(plat::HANDLE report) = nullptr;
void (*pfnItemChecked)(int index, const char* url, DWORD result) = nullptr;
void (*pfnItemOutcome)(int index, const CheckOutcome& outcome) = nullptr;

namespace {

int level;
unsigned reflig = kStartItem;
int bFin;
// The look-ahead: the first queue item not yet asked for, and the base the
// items ahead were resolved against.
int aheadFrom;
// Which items ahead were handed to the look-ahead, by index modulo the ring.
constexpr int kAheadRing = 8192;
bool aheadAsked[kAheadRing];
char aheadBase[kUrlCap];
bool bSetup;       // a new run's set-up is in progress
bool bLoopActive;  // the level loop has not returned
// Set by the dialog start when the stored password could not be opened: it
// is then kept as it is until the user types another one.
bool bStoredPassKept;
// The run being set up starts from a local file or folder.
bool bLocalStart;

void SetGauge(HWND hdlg, int percent) {
  SendMessage(hdlg, WM_COMMAND, CMD_SET_GAUGE, static_cast<LPARAM>(percent));
}

void SetProgressText(HWND hdlg, int done, int count) {
  char text[64];
  FormatProgress(text, done, count);
  SetDlgItemText(hdlg, IDC_PROGRESS_TEXT, text);
}

void WriteInt(const char* section, const char* key, long value) {
  char text[24];
  bstr::Format(text, "%ld", value);
  WritePrivateProfileString(section, key, text, szIni);
}

// The leading decimal number of a text, 0 when it has none.
int LeadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 1000000) return 1000000;
  }
  return static_cast<int>(value);
}

// At the end of a run: Quit and Clear enabled, the Start caption of the
// template back.
void RestoreButtons(HWND hdlg) {
  EnableWindow(GetDlgItem(hdlg, IDCANCEL), TRUE);
  EnableWindow(GetDlgItem(hdlg, IDC_CLEAR), TRUE);
  SetDlgItemText(hdlg, IDOK, LoadSt(kMsgStart));
}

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

// The system's text for an errno code, without a line end.
const char* ErrorText(DWORD code, char (&text)[200]) {
  if (FormatSystemMessage(code, text, sizeof text) == 0) bstr::Format(text, "%u", static_cast<unsigned>(code));
  text[std::strcspn(text, "\r\n")] = 0;
  return text;
}

// The report closed and opened for the user. A report that did not
// reach the disk whole is said to be cut.
void CloseReport(HWND hdlg) {
  if (fhLog == nullptr) return;
  // What the run learnt is kept for the next, also when it was cut short.
  CacheSave();
  if (!FlushFileBuffers(fhLog) && dwReportWriteError == 0) dwReportWriteError = GetLastError();
  if (pfnReportClosing) pfnReportClosing(fhLog);
  DWORD size = GetFileSize(fhLog, nullptr);
  if (!CloseHandle(fhLog) && dwReportWriteError == 0) dwReportWriteError = GetLastError();
  fhLog = nullptr;
  if (dwReportWriteError != 0) {
    char reason[200];
    char text[600];
    bstr::Format(text, MessageText(kMsgReportCut), szLog, ErrorText(dwReportWriteError, reason));
    MessageBox(hdlg, text, TitreMb, MB_OK);
  }
  if (size == 0 || size == 0xFFFFFFFFu) return;
  if (ShellExecute(hdlg, "open", szLog, nullptr, nullptr, SW_SHOW) <= 32) {
    char command[160];
    bstr::Format(command, "NOTEPAD %s", szLog);
    if (WinExec(command, SW_SHOW) <= 31) ReportNotShown(hdlg);
  }
}

// Why a stored password cannot be opened or stored, into `out`.
void SecretReason(SecretState state, char (&out)[600]) {
  char key[4096];
  if (!SecretKeyPath(key, sizeof key)) bstr::Copy(key, "secret.key");
  if (state == SecretState::kKeyNotPrivate) {
    bstr::Format(out, MessageText(kMsgKeyOpenToOthers), key);
  } else if (state == SecretState::kDamaged) {
    bstr::Copy(out, MessageText(kMsgStoredValueDamaged));
  } else {
    bstr::Format(out, MessageText(kMsgKeyUnusable), key);
  }
}

void SayPassword(HWND hdlg, int message, SecretState state) {
  char why[600];
  SecretReason(state, why);
  char text[900];
  bstr::Format(text, MessageText(message), why);
  MessageBox(hdlg, text, TitreMb, MB_OK);
}

// The user name and the password saved, the password in protected
// form only. The run keeps its own copy for the credential retries. A stored
// password that could not be opened stays as it is while the field holds
// nothing in its place for the same user; one that cannot be protected is
// not stored, and the old value stays too. Returns false when the password
// could not be stored, for the caller to say why once the lock is let go.
bool SaveCredentials(HWND hdlg) {
  if (PrivateProfileReadOnly()) {
    // Nothing is stored: the run keeps its login for itself.
    GetDlgItemText(hdlg, IDC_USER, szRunUser, kSzBufUsable);
    SecureZero(szRunPass, sizeof szRunPass);
    GetDlgItemText(hdlg, IDC_PASSWORD, szRunPass, kSzBufUsable);
    bRunLogin = 1;
    return true;
  }
  char storedUser[kTextCap];
  GetPrivateProfileString("Init", "szUser", "", storedUser, sizeof storedUser, szIni);
  GetDlgItemText(hdlg, IDC_USER, szRunUser, kSzBufUsable);
  WritePrivateProfileString("Init", "szUser", szRunUser, szIni);
  SecureZero(szRunPass, sizeof szRunPass);
  GetDlgItemText(hdlg, IDC_PASSWORD, szRunPass, kSzBufUsable);
  bRunLogin = 1;
  if (bStoredPassKept && szRunPass[0] == 0 && std::strcmp(storedUser, szRunUser) == 0) return true;
  char stored[1024];
  if (!ProtectSecret(szRunPass, stored, sizeof stored)) return false;
  WritePrivateProfileString("Init", "szPass", stored, szIni);
  bStoredPassKept = false;
  return true;
}

// The settings file cannot be read or written: said, and no run.
void RefuseSettings(HWND hdlg, DWORD code) {
  char reason[200];
  char text[sizeof szIni + 400];
  bstr::Format(text, MessageText(kMsgSettingsUnusable), szIni, ErrorText(code, reason));
  MessageBox(hdlg, text, TitreMb, MB_OK);
}

// The report number the settings hold, brought into 0..99 whatever they hold.
unsigned StoredLogNumber() {
  const int stored = static_cast<int>(GetPrivateProfileInt("Init", "LogNumber", 0, szIni));
  return static_cast<unsigned>((stored % 100 + 100) % 100);
}

// Creates the report under the first free number from `n` on, into szLog:
// an old report of the name is removed first, then the new file is created
// exclusively, never through a link. A name that another run claimed in
// between goes to that run, and the next number is tried; a name that cannot
// be removed (another user's file or link in a shared folder, a directory)
// stops the run. On success sets *used; on failure returns
// INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateReport(unsigned n, unsigned* used) {
  for (unsigned k = 0; k < 100; ++k) {
    const unsigned m = (n + k) % 100;
    ReportName(m, szLog);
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

// With read-only settings the report takes the first name from lintrv00.LOG
// that is not in the working folder, and when all hundred are, the oldest of
// them is replaced. The folder's lock keeps runs side by side from picking one
// name; the exclusive creation keeps a report of another kind of run whole.
// On success sets *used; on failure returns INVALID_HANDLE_VALUE with the
// last error set.
HANDLE CreateReportInFreeName(unsigned* used) {
  // A folder that cannot be opened for its lock still takes a report: only
  // replacing the oldest could then meet another run's choice.
  const bool locked = LockFolder(".");
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = EEXIST;
  for (unsigned m = 0; m < 100 && h == INVALID_HANDLE_VALUE; ++m) {
    ReportName(m, szLog);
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
  if (h == INVALID_HANDLE_VALUE) SetLastError(err);
  return h;
}

// Whether the address history already holds an entry that begins with
// `text`: the dialog's list, and the file itself, where another run may have
// added it since the dialog read it (its newest entries, as the dialog shows).
bool HistoryHolds(HWND hdlg, const char* text) {
  if (SendDlgItemMessageA(hdlg, IDC_ADDRESS, CB_FINDSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(text)) != CB_ERR)
    return true;
  const unsigned n = GetPrivateProfileInt("UrlList", "UrlNumber", 0, szIni);
  constexpr unsigned kNewest = 1000;
  for (unsigned k = n; k > 0 && n - k < kNewest; --k) {
    char key[24];
    char entry[kTextCap];
    bstr::Format(key, "url%u", k);
    GetPrivateProfileString("UrlList", key, "", entry, sizeof entry, szIni);
    if (entry[0] != 0 && bstr::StartsNoCase(entry, text)) return true;
  }
  return false;
}

// Setting up a new run: the queue emptied and filled with the start item (or
// the imported list), the base fixed. Returns true when the queue holds what
// to check.
bool SetUp(HWND hdlg) {
  LB->ClearList();
  reflig = kStartItem;
  level = 0;
  curlig = 0;
  szCurPage[0] = 0;
  ResetScanTotals();
  // Only a web start address names a site whose login the run may send.
  szCredOrigin[0] = 0;
  bLocalStart = false;

  char text[kTextCap];
  if (pszStartList != nullptr) {
    // A start list: its addresses checked as a list import checks them.
    if (ImportLines(pszStartList) == -1) return false;
    CheckDlgButton(hdlg, IDC_LOCAL_LINKS, BST_UNCHECKED);
    CheckDlgButton(hdlg, IDC_EXTERNAL_LINKS, BST_CHECKED);
    yield();
    return true;
  }
  GetDlgItemText(hdlg, IDC_ADDRESS, text, kSzBufUsable);
  if (text[0] == 0) return false;
  char local[kTextCap];
  if (PosixToDriveForm(text, local, sizeof local)) bstr::Copy(text, local);

  if (std::strchr(text, '#') != nullptr) {
    if (text[0] == '#') {
      if (ImportList("drivers.csv", 1) == -1) return false;
      if (ImportList("driversl.csv", 0) == -1) return false;
    } else {
      char* hash = std::strchr(text, '#');
      *hash = 0;
      long pos = std::atol(hash + 1);
      if (ImportList(text, pos < 0 ? 0 : static_cast<int>(pos > 1000000 ? 1000000 : pos)) == -1) return false;
      CheckDlgButton(hdlg, IDC_LOCAL_LINKS, BST_UNCHECKED);
      CheckDlgButton(hdlg, IDC_EXTERNAL_LINKS, BST_CHECKED);
    }
    yield();
    return true;
  }

  char item[kTextCap];
  if (text[1] == ':') {
    char* sep = std::strrchr(text, '\\');
    if (sep == nullptr) {
      UrlToFile(text);
      sep = std::strrchr(text, '\\');
      if (sep == nullptr) return false;
    }
    bstr::Copy(item, sep + 1);
    bstr::CopyN(szBaseDom, text, static_cast<size_t>(sep - text) + 1);
    bLocalStart = true;
  } else {
    char* slash = std::strchr(text, '/');
    if (slash == nullptr || slash[1] != '/') {
      char full[kTextCap];
      if (!bstr::Format(full, "http://%s", text) || std::strlen(full) > kMaxAddress) return false;
      bstr::Copy(text, full);
    }
    const char* pair = std::strchr(text, '/');
    if (std::strrchr(text, '/') == pair + 1 && !bstr::Append(text, "/")) return false;
    SetDlgItemText(hdlg, IDC_ADDRESS, text);
    long end = HostEnd(text);
    if (end < 0) return false;
    bstr::CopyN(szBaseDom, text, static_cast<size_t>(end) + 1);
    bstr::Copy(item, text + end + 1);
    SetCredentialOrigin(szBaseDom);
  }
  char shown[kShownCap];
  SetDlgItemText(hdlg, IDC_BASE, ShownAddress(szBaseDom, shown));
  int index = LB->AddString(item);
  LB->SetItemData(index, PackData(kStartItem, false));
  SetGauge(hdlg, 0);
  SetDlgItemText(hdlg, IDC_PROGRESS_TEXT, "1 / 1");
  yield();
  return true;
}

// Preparing a new run: the report created, the options, the history and the
// login saved. Returns false when the report cannot be created or the
// settings file cannot be used. Everything the start stores reaches the
// settings file in one write, under the lock that keeps runs sharing the file
// from taking one report number or losing each other's values.
bool Prepare(HWND hdlg) {
  if (!LockPrivateProfile(szIni)) {
    RefuseSettings(hdlg, GetLastError());
    return false;
  }
  // A rule that cannot be used is said before anything is checked.
  std::string refused;
  if (!LoadRunRules(&refused)) {
    UnlockPrivateProfile(szIni);
    MessageBox(nullptr, refused.c_str(), "Lintrove", MB_OK);
    return false;
  }
  char text[kTextCap];
  GetDlgItemText(hdlg, IDC_TIMEOUT, text, kSzBufUsable);
  SaveRunSetting("Timeout", text);
  InternetInit(LeadingNumber(text));

  // The number is used up only by a report that was created.
  const unsigned n = StoredLogNumber();
  unsigned used = n;
  HANDLE h = PrivateProfileReadOnly() ? CreateReportInFreeName(&used) : CreateReport(n, &used);
  if (h == INVALID_HANDLE_VALUE) {
    dwReportCreateError = GetLastError();
    UnlockPrivateProfile(szIni);  // the time-out stays saved
    char caption[24];
    bstr::Format(caption, "%u", n + 1);
    MessageBox(nullptr, LoadSt(kMsgNoLogFile), caption, MB_OK);
    return false;
  }
  dwReportCreateError = 0;
  WriteInt("Init", "LogNumber", static_cast<long>((used + 1) % 100));
  fhLog = h;
  dwReportWriteError = 0;
  LogHeader();

  CaptureRunOptions(hdlg);
  // A local run's site: the folder it starts in, or the root the options give.
  SetSiteRoot(bLocalStart ? szBaseDom : "");
  CaptureCacheOptions();
  IOU_Flags = ComputeIouFlags(bBLC, bBPC, bWLC);
  InternetInitConnections();

  unsigned next = GetPrivateProfileInt("UrlList", "UrlNumber", 0, szIni) + 1;
  GetDlgItemText(hdlg, IDC_ADDRESS, text, kSzBufUsable);
  if (!HistoryHolds(hdlg, text)) {
    SendDlgItemMessageA(hdlg, IDC_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    char key[24];
    bstr::Format(key, "url%u", next);
    WritePrivateProfileString("UrlList", key, text, szIni);
    WriteInt("UrlList", "UrlNumber", static_cast<long>(next));
  }

  const bool passwordStored = SaveCredentials(hdlg);

  if (!UnlockPrivateProfile(szIni)) {
    // Nothing of this start reached the file, the report number included:
    // no run, and its report goes again.
    DWORD code = GetLastError();
    CloseHandle(fhLog);
    fhLog = nullptr;
    DeleteFile(szLog);
    RefuseSettings(hdlg, code);
    return false;
  }
  if (!passwordStored) SayPassword(hdlg, kMsgPasswordNotStored, ProtectFailure());
  CacheLoad();
  ++nRunsStarted;
  return true;
}

void FinishRun(HWND hdlg) {
  // Every page has been read: each #fragment is judged against its page,
  // and the progress text ends with how many name no anchor.
  const unsigned missing = JudgeFragments();
  if (missing > 0) {
    char progress[64];
    FormatProgress(progress, curlig, LB->GetCount());
    char text[sizeof progress + 64];
    if (bstr::Format(text, MessageText(kMsgProgressMissingAnchors), progress, missing))
      SetDlgItemText(hdlg, IDC_PROGRESS_TEXT, text);
  }
  InternetForgetAnswers(hOpen);
  SetGauge(hdlg, 100);
  CheckStatus = kIdle;
  CloseReport(hdlg);
  RestoreButtons(hdlg);
}

// The item rewritten in place with its annotation.
void Annotate(int index, DWORD result) {
  char text[kTextCap];
  if (LB->GetStringLength(index) >= static_cast<int>(sizeof text)) return;
  LB->GetString(text, index);
  uint32_t data = LB->GetItemData(index);
  LB->DeleteString(index);
  char annotated[300];
  bstr::Copy(annotated, text);
  if (result == kResultSkipped) {
    bstr::Append(annotated, LoadSt(kMsgSkipped));
  } else if (result == 200) {
    bstr::Append(annotated, "\tOk");
  } else {
    char number[16];
    bstr::Format(number, "\t%d", static_cast<int>(result));
    bstr::Append(annotated, number);
  }
  LB->InsertString(annotated, index);
  LB->SetItemData(index, PackData(ReferrerOf(data), true));
}

// The full address of an item's address text into `out`; 1 when the text is
// relative to the base. "/" is the base itself, as the empty text is, also on
// a local run, where a root reference would name the root of the drive.
int ItemAddress(const char* text, char (&out)[kUrlCap], bool* fits) {
  const int bLocal = NewUrl(szBaseDom, "", std::strcmp(text, "/") == 0 ? "" : text, out, 1, fits);
  // A file below the site's root is one of the site, as its server serves it,
  // also off the start folder.
  const size_t rootLen = std::strlen(szSiteRoot);
  if (!bLocal && rootLen > 0 && out[0] != 0 && out[1] == ':' && std::strncmp(out, szSiteRoot, rootLen) == 0) return 1;
  return bLocal;
}

// szCurPage names the page on which the current item was found.
void SetReferrer(unsigned ref) {
  if (ref == reflig) return;
  char text[kTextCap];
  szCurPage[0] = 0;
  if (static_cast<int>(ref) < LB->GetCount() && LB->GetStringLength(static_cast<int>(ref)) < static_cast<int>(kTextCap)) {
    LB->GetString(text, static_cast<int>(ref));
    char* tab = std::strchr(text, '\t');
    if (tab) *tab = 0;
    // Resolved like the item itself was, so "/" names the base, not base + "/".
    bool fits;
    ItemAddress(text, szCurPage, &fits);
    if (!fits) szCurPage[0] = 0;
  }
  reflig = ref;
}

// With more than one connection, the next items of the queue that the run
// will open remotely are fetched ahead, in queue order, each as its check
// will open it: four times the connection limit of them, counting only those
// that need a request (not a local file, nor an answer the cache gives), and
// looking at most sixteen times that far beyond the current item. Items
// beyond `maxlig` belong to the next level.
void LookAhead(int maxlig, int maxlevel) {
  if (nConnections <= 1 || CheckStatus != kRunning) return;
  if (std::strcmp(aheadBase, szBaseDom) != 0) {
    // A BASE reference moved the base: the items ahead name other addresses.
    InternetCancelPrefetch(hOpen);
    bstr::Copy(aheadBase, szBaseDom);
    aheadFrom = 0;
  }
  const int count = LB->GetCount();
  const int window = 4 * nConnections;
  const int farthest = curlig + 1 + 16 * window < count ? curlig + 1 + 16 * window : count;
  // The requests ahead of the current item already asked for.
  int asked = 0;
  for (int j = curlig + 1; j < aheadFrom && j < farthest; ++j) asked += aheadAsked[j % kAheadRing] ? 1 : 0;
  int end = aheadFrom > curlig + 1 ? aheadFrom : curlig + 1;
  for (int j = end; j < farthest && asked < window; ++j, end = j) {
    aheadAsked[j % kAheadRing] = false;
    char text[kTextCap];
    if (LB->GetStringLength(j) >= static_cast<int>(sizeof text) - 1) continue;
    LB->GetString(text, j);
    char url[kUrlCap];
    bool fits;
    const int bLocal = ItemAddress(text, url, &fits);
    if (!fits || (!bLocal && !bCEL)) continue;
    // What the rules leave out is never asked for; a remapped address is
    // asked in the form it is checked in.
    char remapped[kUrlCap];
    if (RemapAddress(url, remapped)) bstr::Copy(url, remapped);
    if (ExcludingRule(url) != nullptr) continue;
    const int itemLevel = j < maxlig ? level : level + 1;
    if (FetchAhead(url, false, ((maxlevel != 0 && itemLevel < maxlevel) || bLocal) ? 1 : 0)) {
      aheadAsked[j % kAheadRing] = true;
      ++asked;
    }
  }
  if (end > aheadFrom) aheadFrom = end;
}

// The level loop, from item curlig. Returns when the run ends or is
// suspended.
void Loop(HWND hdlg) {
  EnableWindow(GetDlgItem(hdlg, IDCANCEL), FALSE);
  EnableWindow(GetDlgItem(hdlg, IDC_CLEAR), FALSE);
  SetDlgItemText(hdlg, IDOK, LoadSt(kMsgSuspend));
  CheckStatus = kRunning;
  InternetResumeWaits();
  const int maxlevel = nMaxLevelOverride >= 0
                           ? nMaxLevelOverride
                           : static_cast<int>(GetPrivateProfileInt("Init", "MaxLevel", 0, szIni));
  dwMaxScanSize = ReadMaxScanSize();
  bLoopActive = true;
  aheadFrom = 0;
  bstr::Copy(aheadBase, szBaseDom);
  for (;;) {
    bFin = 1;
    const int maxlig = LB->GetCount();
    while (curlig < maxlig) {
      bFin = 0;
      LB->SetCaretIndex(curlig, false);
      LB->SetSelIndex(curlig);
      yield();
      SetReferrer(ReferrerOf(LB->GetItemData(curlig)));
      UrlSize = 0;
      szImage[0] = 0;
      LookAhead(maxlig, maxlevel);

      DWORD result;
      CheckOutcome outcome;
      const bool itemFits = LB->GetStringLength(curlig) < static_cast<int>(sizeof szBuf) - 1;
      szBuf[0] = 0;
      if (itemFits) LB->GetString(szBuf, curlig);
      bool fits;
      const int bLocal = ItemAddress(szBuf, szCurUrl, &fits);
      fits = fits && itemFits;
      const int bExplore = ((maxlevel != 0 && level < maxlevel) || bLocal) ? 1 : 0;
      // The address rules: a remap says what is checked in its place, an
      // exclude that no include overrules leaves it unchecked.
      const char* rule = nullptr;
      if (fits) {
        char remapped[kUrlCap];
        if (RemapAddress(szCurUrl, remapped)) bstr::Copy(szCurUrl, remapped);
        rule = ExcludingRule(szCurUrl);
      }
      if (rule != nullptr) {
        result = kResultSkipped;
        outcome.rule = rule;
      } else if (!bLocal && !bCEL) {
        result = kResultSkipped;
      } else if (!fits) {
        // Never a cut address checked: refused with an error block.
        bTooLong = 1;
        SetLastError(ENAMETOOLONG);
        outcome.lastError = ErrorOut("OpenFile");
        result = 0;
      } else {
        result = static_cast<DWORD>(CheckUrl(szCurUrl, curlig, bExplore, &outcome));
      }
      outcome.result = result;
      if (pfnItemChecked) pfnItemChecked(curlig, szCurUrl, result);
      if (pfnItemOutcome) pfnItemOutcome(curlig, outcome);
      Annotate(curlig, result);

      ++curlig;
      const int m = LB->GetCount();
      SetGauge(hdlg, curlig * 100 / (m > 0 ? m : 1));
      SetProgressText(hdlg, curlig, m);
      yield();
      if (CheckStatus == kSuspended) {
        // Nothing is fetched ahead while suspended; a resume asks afresh.
        InternetCancelPrefetch(hOpen);
        bLoopActive = false;
        // Quit and Clear become usable once the loop has returned.
        EnableWindow(GetDlgItem(hdlg, IDCANCEL), TRUE);
        EnableWindow(GetDlgItem(hdlg, IDC_CLEAR), TRUE);
        return;
      }
    }
    ++level;
    if (bFin) break;
  }
  bLoopActive = false;
  FinishRun(hdlg);
}

}  // namespace

bool RunLoopActive() { return bLoopActive; }

void ResetRunState() {
  level = 0;
  reflig = kStartItem;
  bFin = 0;
  aheadFrom = 0;
  aheadBase[0] = 0;
  bSetup = false;
  bLoopActive = false;
  bStoredPassKept = false;
  bLocalStart = false;
  ResetSiteState();
  nRunsStarted = 0;
  dwReportCreateError = 0;
  ClearAddressRules();
  InternetResumeWaits();
}

void LoadStoredPassword(HWND hdlg) {
  char stored[1024];
  GetPrivateProfileString("Init", "szPass", "", stored, sizeof stored, szIni);
  char clear[kTextCap];
  const SecretState state = UnprotectSecret(stored, clear, sizeof clear);
  SetDlgItemText(hdlg, IDC_PASSWORD, clear);
  SecureZero(clear, sizeof clear);
  SecureZero(stored, sizeof stored);
  bStoredPassKept = state != SecretState::kOpened;
  if (bStoredPassKept) SayPassword(hdlg, kMsgPasswordUnreadable, state);
}

void RunStart(HWND hdlg) {
  if (bSetup) return;  // a second Start during the set-up's drain
  if (CheckStatus == kRunning) {
    CheckStatus = kSuspended;
    // The caption goes back at once; Quit and Clear wait for the loop, which
    // a Retry-After or a pause before a repeat no longer holds up.
    InternetStopWaits(InternetStop::kRetryWaits);
    SetDlgItemText(hdlg, IDOK, LoadSt(kMsgStart));
    return;
  }
  if (CheckStatus == kSuspended) {
    if (bLoopActive) {
      // Still inside the suspended item: the loop simply goes on.
      InternetResumeWaits();
      CheckStatus = kRunning;
      SetDlgItemText(hdlg, IDOK, LoadSt(kMsgSuspend));
      return;
    }
    Loop(hdlg);
    return;
  }
  bSetup = true;
  bool ready = SetUp(hdlg) && Prepare(hdlg);
  bSetup = false;
  if (ready) Loop(hdlg);
}

void RunClear(HWND hdlg) {
  if (bSetup || CheckStatus == kRunning || bLoopActive) return;
  InternetForgetAnswers(hOpen);
  if (CheckStatus == kSuspended) CloseReport(hdlg);
  CheckStatus = kIdle;
  SetGauge(hdlg, 0);
  SetDlgItemText(hdlg, IDC_BASE, "");
  SetDlgItemText(hdlg, IDC_PROGRESS_TEXT, "");
  LB->ClearList();
  RestoreButtons(hdlg);
}

void RunQuit(HWND hdlg) {
  if (bSetup || CheckStatus == kRunning || bLoopActive) return;
  InternetForgetAnswers(hOpen);
  if (CheckStatus == kSuspended) {
    CloseReport(hdlg);
    CheckStatus = kIdle;
  }
  EndDialog(hdlg, 0);
}

bool PosixToDriveForm(const char* text, char* out, size_t cap) {
  const char* path = nullptr;
  if (text[0] == '/') {
    path = text;
  } else if (bstr::EqualNoCase(text, "file://", 7)) {
    path = std::strchr(text + 7, '/');  // past an empty or "localhost" host
    if (path == nullptr) return false;
  } else {
    return false;
  }
  if (cap < 3) return false;
  out[0] = 'Z';
  out[1] = ':';
  size_t at = 2;
  const bool decode = text[0] != '/';
  for (const char* p = path; *p; ++p) {
    char c = *p;
    if (decode && c == '%' && std::strchr("0123456789abcdefABCDEF", p[1]) && p[1] &&
        std::strchr("0123456789abcdefABCDEF", p[2]) && p[2]) {
      char hex[3] = {p[1], p[2], 0};
      c = static_cast<char>(std::strtol(hex, nullptr, 16));
      p += 2;
      if (c == 0) return false;
    }
    if (at + 1 >= cap) return false;
    out[at++] = c == '/' ? '\\' : c;
  }
  out[at] = 0;
  return true;
}
