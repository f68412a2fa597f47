// The backend without a display.
#include "platform/dialog/dialog-headless.h"

#include <cstdio>

namespace plat {

LRESULT HeadlessBackend::RunModal(HWND dlg) {
  LRESULT result = -1;
  MSG msg;
  while (!DialogEnded(dlg, &result)) {
    // dlg only names the dialog whose end stops the wait; messages for other windows are
    // dispatched too. On FALSE the loop condition decides.
    if (GetMessage(&msg, dlg, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return result;
}

int HeadlessBackend::ShowMessageBox(HWND /*owner*/, const char* text, const char* caption,
                                    UINT type) {
  // The strings are copied, so the caller may reuse its buffers afterwards.
  messageBoxes.push_back(MessageBoxCall{text, caption, type});
  if (printMessageBoxes) std::fprintf(stderr, "%s: %s\n", caption, text);
  return IDOK;
}

intptr_t HeadlessBackend::ShellOpen(HWND /*owner*/, const char* verb, const char* file) {
  shellCalls.push_back(ShellCall{verb, file});
  return shellHook ? shellHook(verb, file) : shellResult;
}

UINT HeadlessBackend::Exec(const char* cmdLine) {
  execCalls.emplace_back(cmdLine);
  return execResult;
}

// A first repaint creates the entry at 0, then makes it 1.
void HeadlessBackend::Invalidate(HWND ctl) { ++invalidations[GetDlgCtrlID(ctl)]; }

void HeadlessBackend::Reset() {
  messageBoxes.clear();
  printMessageBoxes = false;
  shellCalls.clear();
  // 42 counts as success under ShellExecute's rule (> 32), as 33 does under WinExec's (> 31). Both
  // must match the member initialisers.
  shellResult = 42;
  shellHook = nullptr;
  execCalls.clear();
  execResult = 33;
  iconic = false;
  invalidations.clear();
}

HeadlessBackend& DefaultHeadlessBackend() {
  static HeadlessBackend backend;
  return backend;
}

}  // namespace plat
