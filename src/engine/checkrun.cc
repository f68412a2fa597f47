// The check run.
#include "engine/checkrun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "address/address.h"
#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/controls.h"
#include "engine/fragments.h"
#include "engine/listbox.h"
#include "engine/options.h"
#include "engine/pagecheck.h"
#include "engine/password.h"
#include "engine/rules.h"
#include "engine/scanahead.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "report/messages.h"
#include "report/report.h"
#include "report/reportfile.h"

using namespace plat;

int nMaxLevelOverride = -1;
unsigned nRunsStarted = 0;
DWORD dwReportCreateError = 0;
void (*pfnItemChecked)(int index, const char* url, DWORD result) = nullptr;
void (*pfnItemOutcome)(int index, const CheckOutcome& outcome) = nullptr;
int (*pfnImportList)(const char* file, int column) = nullptr;
int (*pfnImportLines)(const char* file) = nullptr;
const char* pszStartList = nullptr;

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

// The report closed and opened for the user; what the run learnt is kept
// for the next first, also when the run was cut short.
void EndReport(HWND hdlg) {
  if (fhLog != nullptr) CacheSave();
  CloseReport(hdlg);
}

// The settings file cannot be read or written: said, and no run.
void RefuseSettings(HWND hdlg, DWORD code) {
  char reason[200];
  char text[sizeof szIni + 400];
  bstr::Format(text, MessageText(kMsgSettingsUnusable), szIni, ErrorText(code, reason));
  MessageBox(hdlg, text, TitreMb, MB_OK);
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
    if (pfnImportLines == nullptr || pfnImportLines(pszStartList) == -1) return false;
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
    if (pfnImportList == nullptr) return false;
    if (text[0] == '#') {
      if (pfnImportList("drivers.csv", 1) == -1) return false;
      if (pfnImportList("driversl.csv", 0) == -1) return false;
    } else {
      char* hash = std::strchr(text, '#');
      *hash = 0;
      long pos = std::atol(hash + 1);
      if (pfnImportList(text, pos < 0 ? 0 : static_cast<int>(pos > 1000000 ? 1000000 : pos)) == -1) return false;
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
  EndReport(hdlg);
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

// szCurPage names the page on which the current item was found.
void SetReferrer(unsigned ref) {
  if (ref == reflig) return;
  char text[kTextCap];
  szCurPage[0] = 0;
  if (static_cast<int>(ref) < LB->GetCount() && LB->GetStringLength(static_cast<int>(ref)) < static_cast<int>(kTextCap)) {
    LB->GetString(text, static_cast<int>(ref));
    text[AddressLength(text, CheckedOf(LB->GetItemData(static_cast<int>(ref))))] = 0;
    // Resolved like the item itself was, so "/" names the base, not base + "/".
    bool fits;
    ItemAddress(text, szCurPage, &fits);
    if (!fits) szCurPage[0] = 0;
  }
  reflig = ref;
}

// The address queue item j is checked at, as the look-ahead and the scan
// ahead see it: remapped as the rules say, and false when it does not fit
// or a rule leaves it out (it is never asked for ahead).
bool QueuedAddress(int j, char (&url)[kUrlCap], int* bLocal) {
  char text[kTextCap];
  if (LB->GetStringLength(j) >= static_cast<int>(sizeof text) - 1) return false;
  LB->GetString(text, j);
  bool fits;
  *bLocal = ItemAddress(text, url, &fits);
  if (!fits) return false;
  char remapped[kUrlCap];
  if (RemapAddress(url, remapped)) bstr::Copy(url, remapped);
  return ExcludingRule(url) == nullptr;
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
    char url[kUrlCap];
    int bLocal;
    if (!QueuedAddress(j, url, &bLocal) || (!bLocal && !bCEL)) continue;
    const int itemLevel = j < maxlig ? level : level + 1;
    if (FetchAhead(url, false, ((maxlevel != 0 && itemLevel < maxlevel) || bLocal) ? 1 : 0)) {
      aheadAsked[j % kAheadRing] = true;
      ++asked;
    }
  }
  if (end > aheadFrom) aheadFrom = end;
}

// With more than one job, the next local pages of the queue that the run
// will explore are given to the workers to read and scan ahead, in queue
// order, as far as their window has room, looking at most kScanAheadFar
// items beyond the current one. Items beyond `maxlig` belong to the next
// level.
constexpr int kScanAheadFar = 4096;
int scanAheadFrom;  // the first queue item not yet looked at

void ScanAheadFill(int maxlig, int maxlevel) {
  if (!ScanAheadActive() || CheckStatus != kRunning) return;
  size_t room = ScanAheadRoom(curlig);
  if (room == 0) return;
  const int count = LB->GetCount();
  const int farthest = curlig + 1 + kScanAheadFar < count ? curlig + 1 + kScanAheadFar : count;
  int j = scanAheadFrom > curlig + 1 ? scanAheadFrom : curlig + 1;
  static std::vector<AheadItem> items;
  static std::vector<std::string> urls;
  items.clear();
  urls.clear();
  urls.reserve(room);
  for (; j < farthest && items.size() < room; ++j) {
    char url[kUrlCap];
    int bLocal;
    if (!QueuedAddress(j, url, &bLocal)) continue;
    const int itemLevel = j < maxlig ? level : level + 1;
    const int bExplore = ((maxlevel != 0 && itemLevel < maxlevel) || bLocal) ? 1 : 0;
    const ScanKind kind = AheadScanKind(url, j, bExplore);
    if (kind == ScanKind::kNone) continue;
    urls.emplace_back(url);
    items.push_back({j, urls.back().c_str(), kind});
  }
  ScanAheadQueue(items);
  if (j > scanAheadFrom) scanAheadFrom = j;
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
  scanAheadFrom = 0;
  ScanAheadStart();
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
      ScanAheadFill(maxlig, maxlevel);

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
        if (pfnBeforeItemCheck != nullptr) pfnBeforeItemCheck(curlig, szCurUrl);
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
        ScanAheadStop();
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
  ScanAheadStop();
  bLoopActive = false;
  FinishRun(hdlg);
}

}  // namespace

bool RunLoopActive() { return bLoopActive; }

int ItemAddress(const char* text, char (&out)[kUrlCap], bool* fits) {
  const int bLocal = NewUrl(szBaseDom, "", std::strcmp(text, "/") == 0 ? "" : text, out, 1, fits);
  // A file below the site's root is one of the site, as its server serves it,
  // also off the start folder.
  const size_t rootLen = std::strlen(szSiteRoot);
  if (!bLocal && rootLen > 0 && out[0] != 0 && out[1] == ':' && std::strncmp(out, szSiteRoot, rootLen) == 0) return 1;
  return bLocal;
}

void ResetRunState() {
  level = 0;
  reflig = kStartItem;
  bFin = 0;
  aheadFrom = 0;
  aheadBase[0] = 0;
  bSetup = false;
  bLoopActive = false;
  ResetPasswordState();
  bLocalStart = false;
  ResetSiteState();
  nRunsStarted = 0;
  dwReportCreateError = 0;
  ClearAddressRules();
  InternetResumeWaits();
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
  if (CheckStatus == kSuspended) EndReport(hdlg);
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
    EndReport(hdlg);
    CheckStatus = kIdle;
  }
  EndDialog(hdlg, 0);
}
