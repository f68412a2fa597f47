// Private to the dialog layer: what a window is, and the process-wide state
// shared by dialog.cc (windows and controls) and dialog-messages.cc (control
// messages and the message queue).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog/itemstore.h"

namespace plat {

/// A dialog (template, procedure, end state, its controls in tab order) or one
/// of its controls (id, kind, style, text, check, enabled flag, position in
/// dialog units, and the item list of a list box or combo box). A dialog's
/// title is its text. Only the user-interface thread reads or writes these
/// fields, except `ended` and `result`, which are guarded by Windows::mu.
struct Window {
  Window* parent = nullptr;  // a control's dialog; nullptr for a dialog
  Window* owner = nullptr;   // a dialog's owner

  // Dialog.
  const DialogTemplate* tmpl = nullptr;
  DLGPROC proc = nullptr;
  bool ended = false;
  LRESULT result = 0;
  std::vector<std::unique_ptr<Window>> controls;
  std::unordered_map<int, Window*> byId;  // the first control with each id

  // Control.
  int id = 0;
  ControlKind kind = ControlKind::Static;
  unsigned style = 0;
  std::string text;  // a combo box's edit text
  int check = BST_UNCHECKED;
  bool enabled = true;
  int x = 0, y = 0, cx = 0, cy = 0;
  bool tabStop = false;
  std::unique_ptr<ItemStore> list;  // ListBox and ComboBox only

  void* backendData = nullptr;

  bool IsDialog() const { return parent == nullptr; }
};

/// Every live window and the message queue. The queue is filled from any
/// thread; the rest changes on the user-interface thread only, but is read
/// under the same lock by the waiting and posting calls.
struct Windows {
  std::mutex mu;
  std::condition_variable arrived;  // a message was posted or a dialog ended
  std::deque<MSG> queue;
  std::unordered_set<Window*> live;  // dialogs and controls
  std::vector<Window*> dialogs;      // live dialogs, oldest first
};

Windows& TheWindows();

// `w` when it is a live window, else nullptr.
Window* Live(HWND w);
// REQUIRES: TheWindows().mu held.
bool IsLiveLocked(HWND w);

// Control messages (dialog-messages.cc).
LRESULT ControlMessage(Window* ctl, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace plat
