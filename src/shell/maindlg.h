// The main dialog's procedure and what it keeps besides a run.
#pragma once

#include "platform/dialog.h"

plat::LRESULT DlgCheck(plat::HWND hdlg, plat::UINT wMsg, plat::WPARAM wParam, plat::LPARAM lParam);

// The gauge's control and geometry forgotten, as before any dialog start.
// The hooks below stay.
void ResetMainDialogState();

// The HTTP library's version as the Bypass proxy cache gate reads it; tests
// put a stand-in here.
extern void (*pfnLibraryVersion)(int* major, int* minor);

// Bypass proxy cache needs a library of minor version above 70.
bool ProxyCacheAvailable(int major, int minor);

// Looks for the address shown by an open browser; true with the address in
// `out` when one beginning with "http" was found.
extern bool (*pfnDiscoverBrowserAddress)(char* out, size_t cap);

// The icon swap, the Open File dialog and the author button need a desktop;
// the desktop backend installs these, the headless one leaves them empty.
struct DesktopHooks {
  void (*minimized)(plat::HWND dlg) = nullptr;  // program icon in, caption flashed
  void (*restored)(plat::HWND dlg) = nullptr;   // previous icon back
  // Runs the Open dialog; true with the chosen path in `out`. False when
  // cancelled, or with *tooLong set when the chosen path does not fit `cap`.
  bool (*openFile)(plat::HWND dlg, const char* title, const char* filterName,
                   const char* filterPattern, char* out, size_t cap, bool* tooLong) = nullptr;
  // The dialog is filled; the desktop adds what it builds on it.
  void (*started)(plat::HWND dlg) = nullptr;
};
extern DesktopHooks g_desktop;
