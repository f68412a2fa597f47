// The desktop's own windows (those of every program on the screen), as the
// window enumeration and the window text request see them. Backed by the X
// server the DISPLAY variable names; without one there are no windows.
#pragma once

#include "platform/dialog.h"

namespace plat {

// A window of any program on the desktop (an X window id); not one of our
// dialogs, which are HWNDs.
enum class DesktopWindow : unsigned long { kNone = 0 };

using WNDENUMPROC = BOOL (*)(DesktopWindow hwnd, LPARAM lParam);

// Calls `proc` once per top-level window (the screen's managed client
// windows, else the root window's children), in the window manager's order,
// until `proc` returns 0. Returns 0 when `proc` stopped it, else nonzero
// (also when there is no display).
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);

// Calls `proc` for every descendant of `parent`, each child followed by its
// own descendants, until `proc` returns 0. Returns 0 when `proc` stopped it,
// else nonzero (also for a window that is gone).
BOOL EnumChildWindows(DesktopWindow parent, WNDENUMPROC proc, LPARAM lParam);

// The window's text (its _NET_WM_NAME, else its WM_NAME) in UTF-8, at most
// max - 1 bytes, never cutting a character in two, and a terminator. Returns
// the length copied; 0 and an empty text for a window without a name, a
// window that is gone or no display.
int GetWindowText(DesktopWindow hwnd, char* buf, int max);

// How long one answer of the X server (the connection's set-up, or one
// request) may take before the server is given up for the rest of the
// enumeration, in milliseconds (default 2000). For tests.
void SetDesktopReplyLimit(int milliseconds);

}  // namespace plat
