// Process-wide state of the program: the shared buffers, the options of the
// current run and the handles every subsystem reaches. Each buffer keeps the
// size the program is written against; all writes go through bstr helpers.
#pragma once

#include <cstddef>

#include "platform/winapi.h"

namespace plat {
struct Window;
}
class ListBox;

using plat::DWORD;

// The sizes the program's buffers are written against.
constexpr size_t kTextCap = 251;     // a text: szBuf, szString, a field's or a setting's value
constexpr size_t kUrlCap = 260;      // a full address or path: szCurUrl, szCurPage, szBaseDom
constexpr size_t kReadBlock = 8192;  // the most one read of a body or a file asks for
constexpr size_t kFBufSize = kReadBlock + 1;  // the read block and a terminating zero

// Work buffer for line composition, settings values and resolved addresses.
// Its last character is a sentinel: a composition that runs onto it is what
// the process's exit code reports.
extern char szBuf[kTextCap];
// What a text written into szBuf may take, its terminator included: every
// byte but the sentinel. A field read with it holds 249 characters at most.
constexpr size_t kSzBufUsable = kTextCap - 1;
// szBuf's last character while no composition has run onto it.
constexpr char kSentinel = 'A';
// The longest address a check holds, and so the longest the address box
// takes.
constexpr size_t kMaxAddress = kSzBufUsable - 1;

extern char szString[kTextCap];  // message texts (LoadSt)
extern char szCurUrl[kUrlCap];   // full address being checked
extern char szCurPage[kUrlCap];  // full address of the page the current item was found on
extern char szImage[512];        // names of the images already sized on the current page
extern char szBaseDom[kUrlCap];  // base address of the run
// The one origin ("http://host:80") that may be sent the stored credentials
// on a 401: the start address's, fixed when a run starts and never moved by a
// page; empty when the run has none (a local run, a list import).
extern char szCredOrigin[300];
extern char szIni[4096];     // settings file path
extern char szLog[128];      // report file name
extern char szVersion[5];    // program version text
extern char TitreMb[20];     // program word: agent name, Open dialog title

extern char* fBuf;  // the read block: kFBufSize bytes

// Options of the current run (0 or 1), read at the dialog start and captured
// from the dialog when a new run starts (engine/options.cc holds their rows).
extern int bCLL;       // queue links inside the site (Local links)
extern int bCEL;       // check links out of the site (External links)
extern int bCalcSize;  // fetch every page's images for their sizes (Images -> size)
extern int bCheckCss;  // read stylesheets, <style> blocks and style= values for references (default on)
extern int bCheckFragments;  // judge each #fragment against the anchors of its page (default off)
extern int bEx302;     // leave 302 redirects out of the report; a 302 counts as fine
extern int bBLC;       // Bypass local cache (INTERNET_FLAG_RELOAD): no kept answer of the cache is used
extern int bBPC;       // Bypass proxy cache: requests ask proxies for a fresh copy
extern int bWLC;       // Write to local cache (INTERNET_FLAG_CACHE_ASYNC, else NO_CACHE_WRITE)
extern int ReportOpt;  // 1 Everything: every page under its banner; 0 Only errors
extern int bLogData;   // dump each page's headers and body into the report (settings only)
extern DWORD IOU_Flags;  // the open flags of the three cache options (ComputeIouFlags)
// Transfers to one server at once (settings and lintrove-cli only): above 1
// the queue's next items, the images of a page and redirect targets are
// fetched ahead, and an image's answer is asked for once per run; 1 is one
// request at a time.
extern int nConnections;
constexpr int kDefaultConnections = 8;
// Settings and lintrove-cli only: a wall for robots fails the run (bStrict);
// each host that answers a page is asked once for an address that cannot
// exist on it, and pages that look like its "not found" answer are soft 404s
// (bSoft404).
extern int bStrict;
extern int bSoft404;
// The most items the queue takes (settings and lintrove-cli only); a link
// found past it is refused with the full-queue line. The queue, its index
// and lintrove-cli's records grow with the site, not with this cap.
extern int nMaxQueue;
constexpr int kDefaultMaxQueue = 1000000;
constexpr int kMaxQueueCap = 50000000;  // the largest value the setting takes

extern int bTimeout;     // an open failed with a time-out; failing opens are repeated
extern int CheckStatus;  // kIdle, kRunning or kSuspended
constexpr int kIdle = 0;       // no run, or a run that has ended
constexpr int kRunning = 1;    // the level loop is checking items
constexpr int kSuspended = 2;  // Suspend was pressed; Start resumes
extern int curlig;       // index of the next queue item to check
extern uint64_t UrlSize;  // bytes of the current page and its images
extern int bFrench;      // the interface language is French
extern int JgCur;        // the gauge's percentage
extern int oldJgCur;      // the percentage before; cleared at start-up, read by nothing

extern plat::HINTERNET hOpen;  // the HTTP session, open for the whole process
extern plat::HANDLE fhLog;     // the open report, or nullptr
extern plat::Window* hDlg;     // the main dialog
extern ListBox* LB;            // the link queue

// Set when a text did not fit the buffer it was composed in (a report line
// composed in a larger buffer instead, an address refused); reported by the
// exit code like a composition that ran onto szBuf's sentinel.
extern int bTooLong;

// Lets pending window messages through: drains and dispatches the message
// queue, then returns. Never waits.
void yield();

// Every buffer above empty (szBuf's sentinel in place), every option and
// state back to its start-up value, hDlg and LB cleared (neither deleted).
// Leaves fBuf, hOpen and fhLog alone. Each module that keeps run state of its
// own resets it likewise (ResetRunState, ResetPageCheckState, ...).
void ResetGlobals();

// Process exit code: 1 when every composition fitted its buffer, else 0.
int CompositionExitCode();
