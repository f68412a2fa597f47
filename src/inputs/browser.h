// The address shown by an open web browser: the browser windows among the
// desktop's top-level windows (their title names Netscape, Internet Explorer
// or Opera) and, nearest generations first, a child window whose text begins
// with "http", their address field.
#pragma once

#include <cstddef>

#include "platform/windows.h"
#include "state/globals.h"

// Text of the window examined last (at most kMaxAddress characters); after
// the search it holds the result.
extern char szTitreHw[kUrlCap];
// Work list: browser windows and child windows whose own children are still
// to be searched, in the order found; maxHw entries, curHw the next one to
// search. The search runs once per process; ResetBrowserSearch empties them.
extern plat::DesktopWindow listeHw[200];
extern int maxHw;
extern int curHw;

// The work list and the text emptied, as before any search.
void ResetBrowserSearch();

// The enumeration callback, in two modes: lParam 0 for top-level windows
// (a browser window starts the child search), 1 for child windows. Returns 0
// to end the whole search.
plat::BOOL EnumWindowsProc(plat::DesktopWindow hwnd, plat::LPARAM lParam);

// Runs the search over the desktop's windows and copies the text it ended on
// into `out` (at most cap - 1 bytes). True when that text begins with "http",
// letters compared without regard to case. Installed as
// pfnDiscoverBrowserAddress by the desktop program.
bool DiscoverBrowserAddress(char* out, size_t cap);
