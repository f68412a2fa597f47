/*
 * Gives the shared state its storage and start-up values, puts most of it back on request, and
 * derives the exit code from it. szBuf starts zero-filled, so its sentinel must be planted
 * (StartupInit or ResetGlobals) before the exit code can be 1.
 */
#include "state/globals.h"

char szBuf[kTextCap];
char szString[kTextCap];
char szCurUrl[kUrlCap];
char szCurPage[kUrlCap];
char szImage[512];
char szBaseDom[kUrlCap];
char szCredOrigin[300];
char szIni[4096];
char szLog[128];
char szVersion[5];
char TitreMb[20] = "Lintrove";
char* fBuf = nullptr;

int bCLL;
int bCEL;
int bCalcSize;
int bCheckCss = 1;
int bCheckFragments;
int bEx302;
int bBLC;
int bBPC;
int bWLC;
int ReportOpt;
int bLogData;
DWORD IOU_Flags;
int nConnections = kDefaultConnections;
int bStrict;
int bSoft404;
int nMaxQueue = kDefaultMaxQueue;

int bTimeout;
int CheckStatus;
int curlig;
uint64_t UrlSize;
int bFrench;
int JgCur;
int oldJgCur;

plat::HINTERNET hOpen;
plat::HANDLE fhLog;
plat::Window* hDlg;
ListBox* LB;

int bTooLong;

void ResetGlobals() {
  // Only the first byte is cleared; older text stays behind the terminator.
  szBuf[0] = 0;
  szBuf[kSzBufUsable] = kSentinel;
  szString[0] = 0;
  szCurUrl[0] = 0;
  szCurPage[0] = 0;
  szImage[0] = 0;
  szBaseDom[0] = 0;
  szCredOrigin[0] = 0;
  szIni[0] = 0;
  szLog[0] = 0;
  szVersion[0] = 0;
  bCLL = bCEL = bCalcSize = bEx302 = bBLC = bBPC = bWLC = ReportOpt = bLogData = 0;
  bCheckCss = 1;
  bCheckFragments = 0;
  IOU_Flags = 0;
  nConnections = kDefaultConnections;
  bStrict = bSoft404 = 0;
  nMaxQueue = kDefaultMaxQueue;
  bTimeout = 0;
  CheckStatus = kIdle;
  curlig = 0;
  UrlSize = 0;
  bFrench = 0;
  JgCur = oldJgCur = 0;
  hDlg = nullptr;
  LB = nullptr;
  bTooLong = 0;
}

// A 249-character text ends with its zero at index 249 and leaves the sentinel at 250; one more
// character overwrites it, giving 0.
int CompositionExitCode() { return (szBuf[kSzBufUsable] == kSentinel && !bTooLong) ? 1 : 0; }
