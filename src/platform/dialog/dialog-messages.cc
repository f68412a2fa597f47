// Window messages: sending to a dialog procedure or a control, and the queue
// that any thread posts to and the user-interface thread drains.
#include <climits>
#include <cstring>

#include "base/bstr.h"
#include "platform/dialog/dialog-window.h"

namespace plat {

namespace {

// An index argument as an int; INT_MIN, an index no list has, for values
// that do not fit. -1 stays -1.
int IndexArg(WPARAM wParam) {
  intptr_t v = static_cast<intptr_t>(wParam);
  return v < INT_MIN || v > INT_MAX ? INT_MIN : static_cast<int>(v);
}

const char* TextArg(LPARAM lParam) { return reinterpret_cast<const char*>(lParam); }

// Copies item `index` into a buffer of at least its length plus one bytes.
LRESULT CopyItem(const ItemStore& list, int index, LPARAM lParam, LRESULT err) {
  char* buf = reinterpret_cast<char*>(lParam);
  const char* text = list.Text(index);
  if (!text || !buf) return err;
  size_t len = std::strlen(text);
  bstr::CopyP(buf, len + 1, text);
  return static_cast<LRESULT>(len);
}

LRESULT ListBoxMessage(Window* ctl, UINT msg, WPARAM wParam, LPARAM lParam) {
  ItemStore& list = *ctl->list;
  int index = IndexArg(wParam);
  switch (msg) {
    case LB_ADDSTRING:
      return list.Add(TextArg(lParam));
    case LB_INSERTSTRING:
      return list.Insert(index, TextArg(lParam));
    case LB_DELETESTRING:
      return list.Delete(index);
    case LB_RESETCONTENT:
      list.Reset();
      return 0;
    case LB_FINDSTRING:
      return list.FindPrefix(index, TextArg(lParam));
    case LB_FINDADDRESS:
      return list.FindAddress(index, TextArg(lParam));
    case LB_GETCOUNT:
      return list.Count();
    case LB_GETTEXT:
      return CopyItem(list, index, lParam, LB_ERR);
    case LB_GETTEXTLEN:
      return list.TextLength(index);
    case LB_GETITEMDATA: {
      uint32_t data;
      return list.Data(index, &data) ? static_cast<LRESULT>(data) : LB_ERR;
    }
    case LB_SETITEMDATA:
      return list.SetData(index, static_cast<uint32_t>(lParam)) ? TRUE : LB_ERR;
    case LB_SETCURSEL:
      // Clearing the selection also answers LB_ERR.
      return list.SetSelection(index) && index >= 0 ? index : LB_ERR;
    case LB_GETCURSEL:
      return list.Selection();
    case LB_SETCARETINDEX:
      return list.SetCaret(index) ? 0 : LB_ERR;
    case LB_SETTABSTOPS: {
      const int* stops = reinterpret_cast<const int*>(lParam);
      if (index < 0 || (index > 0 && !stops)) return FALSE;
      list.SetTabStops(std::vector<int>(stops, stops + index));
      GetDialogBackend()->Invalidate(ctl);
      return TRUE;
    }
    default:
      return 0;
  }
}

LRESULT ComboBoxMessage(Window* ctl, UINT msg, WPARAM wParam, LPARAM lParam) {
  ItemStore& list = *ctl->list;
  int index = IndexArg(wParam);
  switch (msg) {
    case CB_ADDSTRING:
      return list.Add(TextArg(lParam));
    case CB_SETCURSEL: {
      // An index outside the list, -1 among them, clears the selection and
      // the edit field and answers CB_ERR.
      bool valid = index >= 0 && index < list.Count();
      ctl->text = valid ? list.Text(index) : "";
      list.SetSelection(valid ? index : -1);
      GetDialogBackend()->TextChanged(ctl);
      return valid ? index : CB_ERR;
    }
    case CB_GETCURSEL:
      return list.Selection();
    case CB_FINDSTRING:
      return list.FindPrefix(index, TextArg(lParam));
    case CB_GETCOUNT:
      return list.Count();
    case CB_GETLBTEXT:
      return CopyItem(list, index, lParam, CB_ERR);
    case CB_GETLBTEXTLEN:
      return list.TextLength(index);
    default:
      return 0;
  }
}

// The oldest message that passes the filter, dropping those of windows that
// are gone. REQUIRES: TheWindows().mu held.
bool TakeLocked(MSG* out, HWND w, UINT filterMin, UINT filterMax, bool remove) {
  auto& q = TheWindows().queue;
  for (auto it = q.begin(); it != q.end();) {
    if (it->hwnd && !IsLiveLocked(it->hwnd)) {
      it = q.erase(it);
      continue;
    }
    bool forWindow = !w || it->hwnd == w || (it->hwnd && it->hwnd->parent == w);
    bool inRange = (filterMin == 0 && filterMax == 0) ||
                   (it->message >= filterMin && it->message <= filterMax);
    if (forWindow && inRange) {
      *out = *it;
      if (remove) q.erase(it);
      return true;
    }
    ++it;
  }
  return false;
}

// True when a wait for `w`'s dialog is over: it ended or is gone; for a null
// `w`, when no live dialog is still running. REQUIRES: TheWindows().mu held.
bool WaitOverLocked(HWND w) {
  if (!w) {
    for (Window* d : TheWindows().dialogs) {
      if (!d->ended) return false;
    }
    return true;
  }
  if (!IsLiveLocked(w)) return true;
  Window* dlg = w->IsDialog() ? w : w->parent;
  return dlg->ended;
}

}  // namespace

LRESULT ControlMessage(Window* ctl, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      return SetWindowText(ctl, TextArg(lParam));
    case WM_GETTEXT: {
      int max = wParam > static_cast<WPARAM>(INT_MAX) ? INT_MAX : static_cast<int>(wParam);
      return GetWindowText(ctl, reinterpret_cast<char*>(lParam), max);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ctl->text.size());
    default:
      break;
  }
  if (ctl->kind == ControlKind::ListBox) return ListBoxMessage(ctl, msg, wParam, lParam);
  if (ctl->kind == ControlKind::ComboBox) return ComboBoxMessage(ctl, msg, wParam, lParam);
  return 0;
}

LRESULT SendMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* win = Live(w);
  if (!win) return 0;
  if (win->IsDialog()) return win->proc ? win->proc(win, msg, wParam, lParam) : 0;
  return ControlMessage(win, msg, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessage(id == 0 ? dlg : GetDlgItem(dlg, id), msg, wParam, lParam);
}

BOOL PostMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  Windows& ws = TheWindows();
  {
    std::lock_guard<std::mutex> lock(ws.mu);
    if (w && !IsLiveLocked(w)) return FALSE;
    ws.queue.push_back(MSG{w, msg, wParam, lParam});
  }
  ws.arrived.notify_all();
  GetDialogBackend()->Wake();
  return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND w, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  std::lock_guard<std::mutex> lock(TheWindows().mu);
  return TakeLocked(msg, w, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND w, UINT filterMin, UINT filterMax) {
  if (!msg) return FALSE;
  Windows& ws = TheWindows();
  std::unique_lock<std::mutex> lock(ws.mu);
  for (;;) {
    // A modal loop takes the messages of every window, like the dialog
    // manager's; `w` only says whose end stops the wait.
    if (TakeLocked(msg, nullptr, filterMin, filterMax, true)) return TRUE;
    if (WaitOverLocked(w)) {
      *msg = MSG{nullptr, WM_NULL, 0, 0};
      return FALSE;
    }
    ws.arrived.wait(lock);
  }
}

BOOL TranslateMessage(const MSG* /*msg*/) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace plat
