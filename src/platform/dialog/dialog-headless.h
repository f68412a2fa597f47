// The backend without a display: controls live only in memory (the tests and
// lintrove-cli). Nothing is drawn, no program is started and no file is
// opened; the shell calls are recorded and answered with settable values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace plat {

/// Runs a modal dialog by draining the message queue until EndDialog, and
/// records what the program asked of the user and of the shell so that a
/// caller can look at it afterwards. Used on the user-interface thread only.
class HeadlessBackend : public DialogBackend {
 public:
  struct MessageBoxCall {
    std::string text, caption;
    UINT type;
  };
  struct ShellCall {
    std::string verb, file;
  };

  // Waits for and dispatches messages until the dialog has ended; returns
  // EndDialog's result (-1 when the dialog went away without one).
  LRESULT RunModal(HWND dlg) override;
  // Records the box; prints "caption: text" to stderr when printMessageBoxes
  // is set. Answers IDOK.
  int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
  // Records the call; answers shellHook's result when it is set, else
  // shellResult.
  intptr_t ShellOpen(HWND owner, const char* verb, const char* file) override;
  // Records the command line (it is not run); answers execResult.
  UINT Exec(const char* cmdLine) override;
  bool IsIconic(HWND /*dlg*/) override { return iconic; }
  // Counts the repaints asked for, by control id (0 for a dialog).
  void Invalidate(HWND ctl) override;

  // Empties the records and puts every setting back to its default.
  void Reset();

  std::vector<MessageBoxCall> messageBoxes;
  bool printMessageBoxes = false;
  std::vector<ShellCall> shellCalls;
  intptr_t shellResult = 42;
  std::function<intptr_t(const char* verb, const char* file)> shellHook;
  std::vector<std::string> execCalls;
  UINT execResult = 33;
  bool iconic = false;
  std::map<int, int> invalidations;
};

// The process-wide headless backend: what GetDialogBackend() answers until
// SetDialogBackend sets another (and again after SetDialogBackend(nullptr)).
HeadlessBackend& DefaultHeadlessBackend();

}  // namespace plat
