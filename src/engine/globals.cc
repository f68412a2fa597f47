/*
 * Holds the storage for the program's shared text buffers, option values, counters and handles,
 * plus one small check on the main text buffer.
 */
#include "engine/globals.h"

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
int bEx302;
int bBLC;
int bBPC;
int bWLC;
int ReportOpt;
int bLogData;
DWORD IOU_Flags;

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

// Both must hold for 1: kSentinel still at kSzBufUsable and bTooLong clear.
int CompositionExitCode() { return (szBuf[kSzBufUsable] == kSentinel && !bTooLong) ? 1 : 0; }
