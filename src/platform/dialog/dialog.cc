// Dialogs and controls in memory: templates, creation and destruction, texts,
// check marks, enabled flags, the backend's read-only views and the user-side
// updates. Control messages and the message queue are in dialog-messages.cc.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "base/bstr.h"
#include "platform/dialog/dialog-headless.h"
#include "platform/dialog/dialog-window.h"
#include "platform/gdi.h"

namespace plat {

namespace {

// Null until SetDialogBackend installs a backend; GetDialogBackend then falls back to the headless
// one. It is atomic because it is read without Windows::mu, for instance by EndDialog after it has
// released the lock.
std::atomic<DialogBackend*> activeBackend{nullptr};

// Built on first use, so a registration made during static initialization finds a constructed
// vector. Both users hold Windows::mu. The vector keeps the pointers it is given, so a registered
// template must stay alive.
std::vector<const DialogTemplate*>& Templates() {
  static std::vector<const DialogTemplate*> templates;
  return templates;
}

// The count takes in a's terminator, so a name that merely begins another does not match: "Find"
// against "FindNext" compares five characters, the last being the terminator against 'N'.
bool SameName(const char* a, const char* b) {
  return bstr::EqualNoCase(a, b, std::strlen(a) + 1);
}

bool HasList(ControlKind kind) {
  return kind == ControlKind::ListBox || kind == ControlKind::ComboBox;
}

bool HasCheck(ControlKind kind) {
  return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

std::unique_ptr<Window> MakeControl(Window* dlg, const ControlTemplate& t) {
  auto ctl = std::make_unique<Window>();
  Window* w = ctl.get();
  w->parent = dlg;
  w->id = t.id;
  w->kind = t.kind;
  w->style = t.style;
  w->text = t.text ? t.text : "";
  w->x = t.x;
  w->y = t.y;
  w->cx = t.cx;
  w->cy = t.cy;
  w->tabStop = (t.style & WS_TABSTOP) != 0;
  if (HasList(t.kind)) {
    // The raw pointer stays good because the window owns the store and keeps its heap address when
    // its unique_ptr moves into the dialog's vector. The backend is looked up at each report, so
    // one installed later gets the later changes.
    w->list = std::make_unique<ItemStore>(
        [w](ListChange what, int index) { GetDialogBackend()->ListChanged(w, what, index); });
  }
  return ctl;
}

}  // namespace

Windows& TheWindows() {
  static Windows windows;
  return windows;
}

// Looks the pointer up without dereferencing it, so a handle whose window has been deleted can be
// passed in.
bool IsLiveLocked(HWND w) { return w && TheWindows().live.count(w) != 0; }

// Takes Windows::mu itself, and that mutex is not recursive: code already holding it must call
// IsLiveLocked instead. The lock is gone on return, so the pointer stays usable only because
// windows are destroyed on the user-interface thread.
Window* Live(HWND w) {
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(TheWindows().mu);
  return IsLiveLocked(w) ? w : nullptr;
}

DialogBackend* GetDialogBackend() {
  DialogBackend* b = activeBackend.load();
  return b ? b : &DefaultHeadlessBackend();
}

void SetDialogBackend(DialogBackend* backend) { activeBackend.store(backend); }

void DialogBackend::ClientRect(HWND ctl, RECT* rect) {
  // A fixed dialog-unit scale, that of a 6 x 13 pixel font: 4 units across
  // a character, 8 down.
  ControlInfo info = GetControlInfo(ctl);
  rect->left = rect->top = 0;
  // 6/4 and 13/8 pixels per unit: a control of 50 x 14 units gives 75 x 23 pixels, 22.75 being
  // rounded. A dead handle has size 0 and so gives an empty rectangle.
  rect->right = static_cast<int>(std::lround(info.cx * 1.5));
  rect->bottom = static_cast<int>(std::lround(info.cy * 1.625));
}

// ---------------------------------------------------------------------------
// Templates.

void RegisterDialogTemplate(const DialogTemplate* tmpl) {
  if (!tmpl || !tmpl->name) return;
  std::lock_guard<std::mutex> lock(TheWindows().mu);
  auto& all = Templates();
  for (auto& t : all) {
    // A second registration under the same name replaces the first in place, so a lookup has one
    // candidate. Dialogs already created keep the template pointer they started with.
    if (SameName(t->name, tmpl->name)) {
      t = tmpl;
      return;
    }
  }
  all.push_back(tmpl);
}

const DialogTemplate* FindDialogTemplate(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(TheWindows().mu);
  for (const DialogTemplate* t : Templates()) {
    if (SameName(t->name, name)) return t;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Creation and destruction.

HWND CreateDialogParam(void* /*hInst*/, const char* templateName, HWND owner, DLGPROC proc,
                       LPARAM param) {
  const DialogTemplate* tmpl = FindDialogTemplate(templateName);
  if (!tmpl) return nullptr;
  // No smart pointer holds a dialog: it lives until DestroyWindow deletes it, and its controls go
  // with it.
  Window* dlg = new Window;
  dlg->owner = owner;
  dlg->tmpl = tmpl;
  dlg->proc = proc;
  dlg->text = tmpl->title ? tmpl->title : "";
  dlg->x = tmpl->x;
  dlg->y = tmpl->y;
  dlg->cx = tmpl->cx;
  dlg->cy = tmpl->cy;
  for (size_t i = 0; i < tmpl->count; ++i) {
    dlg->controls.push_back(MakeControl(dlg, tmpl->controls[i]));
    Window* ctl = dlg->controls.back().get();
    dlg->byId.emplace(ctl->id, ctl);  // keeps the first of a shared id
  }
  {
    Windows& ws = TheWindows();
    std::lock_guard<std::mutex> lock(ws.mu);
    // Registration comes before Created and WM_INITDIALOG because calls such as GetDlgItem and
    // SetWindowText refuse a window that is not in the live set. The block ends before those
    // calls, since they take the same lock again through Live.
    ws.live.insert(dlg);
    for (auto& c : dlg->controls) ws.live.insert(c.get());
    ws.dialogs.push_back(dlg);
  }
  GetDialogBackend()->Created(dlg);
  SendMessage(dlg, WM_INITDIALOG, 0, param);
  return Live(dlg);  // the procedure may have destroyed it
}

LRESULT DialogBoxParam(void* hInst, const char* templateName, HWND owner, DLGPROC proc,
                       LPARAM param) {
  HWND dlg = CreateDialogParam(hInst, templateName, owner, proc, param);
  // Covers an unknown template as well as a dialog destroyed while handling WM_INITDIALOG.
  if (!dlg) return -1;
  LRESULT result = GetDialogBackend()->RunModal(dlg);
  // EndDialog only marks a dialog as over; the window itself goes here, once the modal loop has
  // returned its result. If the procedure has already destroyed it, this call finds no live window
  // and does nothing.
  DestroyWindow(dlg);
  return result;
}

BOOL DestroyWindow(HWND dlg) {
  Window* w = Live(dlg);
  // A control cannot be destroyed alone, as its dialog owns it.
  if (!w || !w->IsDialog()) return FALSE;
  // The backend hears of it first, while the dialog and its controls are still live and their info
  // and backend data can be read.
  GetDialogBackend()->Destroyed(w);
  {
    Windows& ws = TheWindows();
    std::lock_guard<std::mutex> lock(ws.mu);
    // Drops messages for the dialog and its controls, and must run before the live set is changed:
    // a control's message is recognized through its parent pointer, which is followed only after
    // the handle is found live.
    std::erase_if(ws.queue, [w](const MSG& m) {
      return m.hwnd == w || (IsLiveLocked(m.hwnd) && m.hwnd->parent == w);
    });
    ws.live.erase(w);
    for (auto& c : w->controls) ws.live.erase(c.get());
    std::erase(ws.dialogs, w);
  }
  for (auto& c : w->controls) ForgetDrawing(c.get());
  ForgetDrawing(w);
  // Wakes waiting threads so that they can look again; DialogEnded now reports this dialog as
  // over, with result -1.
  TheWindows().arrived.notify_all();
  delete w;
  return TRUE;
}

BOOL EndDialog(HWND dlg, LRESULT result) {
  Windows& ws = TheWindows();
  {
    std::lock_guard<std::mutex> lock(ws.mu);
    if (!IsLiveLocked(dlg) || !dlg->IsDialog()) return FALSE;
    // Flag and result change under one lock, so DialogEnded cannot see the flag with an older
    // result. The window stays live, and a second call overwrites the first result.
    dlg->ended = true;
    dlg->result = result;
  }
  ws.arrived.notify_all();
  GetDialogBackend()->Wake();
  return TRUE;
}

bool DialogEnded(HWND dlg, LRESULT* result) {
  std::lock_guard<std::mutex> lock(TheWindows().mu);
  if (!IsLiveLocked(dlg) || !dlg->IsDialog()) {  // gone: over, with no result
    if (result) *result = -1;
    return true;
  }
  // While the dialog is still running, the caller's result is left untouched.
  if (dlg->ended && result) *result = dlg->result;
  return dlg->ended;
}

// ---------------------------------------------------------------------------
// Controls.

HWND GetDlgItem(HWND dlg, int id) {
  Window* w = Live(dlg);
  if (!w || !w->IsDialog()) return nullptr;
  auto it = w->byId.find(id);
  return it == w->byId.end() ? nullptr : it->second;
}

int GetDlgCtrlID(HWND ctl) {
  Window* w = Live(ctl);
  return w ? w->id : 0;
}

HWND GetParent(HWND ctl) {
  Window* w = Live(ctl);
  if (!w) return nullptr;
  // For a dialog this is its owner, which may be null; for a control it is the dialog that holds
  // it.
  return w->IsDialog() ? w->owner : w->parent;
}

BOOL SetDlgItemText(HWND dlg, int id, const char* text) {
  return SetWindowText(GetDlgItem(dlg, id), text);
}

UINT GetDlgItemText(HWND dlg, int id, char* buf, int max) {
  return static_cast<UINT>(GetWindowText(GetDlgItem(dlg, id), buf, max));
}

BOOL SetWindowText(HWND w, const char* text) {
  Window* win = Live(w);
  if (!win) return FALSE;
  // Stored before the report, so a backend that answers TextChanged by reading GetControlInfo gets
  // the new text.
  win->text = text ? text : "";
  GetDialogBackend()->TextChanged(win);
  return TRUE;
}

int GetWindowText(HWND w, char* buf, int max) {
  // Must precede the cast to size_t below, which would turn a negative max into a huge size.
  if (!buf || max <= 0) return 0;
  Window* win = Live(w);
  const char* text = win ? win->text.c_str() : "";
  bstr::CopyP(buf, static_cast<size_t>(max), text);
  // Measured on the buffer, so it counts what was copied, not the window's full text. A dead
  // window yields an empty string and 0.
  return static_cast<int>(std::strlen(buf));
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  Window* ctl = GetDlgItem(dlg, id);
  if (!ctl) return FALSE;
  ctl->check = static_cast<int>(check);
  GetDialogBackend()->CheckChanged(ctl);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  Window* ctl = GetDlgItem(dlg, id);
  return ctl ? static_cast<UINT>(ctl->check) : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  Window* w = Live(dlg);
  if (!w || !w->IsDialog()) return FALSE;
  // Walks the controls rather than byId, so those sharing an id are covered too. With first 10,
  // last 12 and check 11, controls 10 and 12 are cleared and 11 is set; a check outside the range
  // clears the whole group. List boxes and other kinds without a check mark are skipped.
  for (auto& c : w->controls) {
    if (c->id < first || c->id > last || !HasCheck(c->kind)) continue;
    c->check = c->id == check ? BST_CHECKED : BST_UNCHECKED;
    GetDialogBackend()->CheckChanged(c.get());
  }
  return TRUE;
}

BOOL EnableWindow(HWND w, BOOL enable) {
  Window* win = Live(w);
  if (!win) return FALSE;
  bool wasDisabled = !win->enabled;
  win->enabled = enable != FALSE;
  GetDialogBackend()->EnableChanged(win);
  // Tells the earlier state, not success: TRUE means the window was disabled before. A window that
  // was enabled and a dead handle both give FALSE.
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND w) {
  Window* win = Live(w);
  return win && win->enabled ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND w, const RECT* /*rect*/, BOOL /*erase*/) {
  Window* win = Live(w);
  if (!win) return FALSE;
  GetDialogBackend()->Invalidate(win);
  return TRUE;
}

BOOL GetClientRect(HWND w, RECT* rect) {
  Window* win = Live(w);
  if (!win || !rect) return FALSE;
  GetDialogBackend()->ClientRect(win, rect);
  return TRUE;
}

BOOL IsIconic(HWND dlg) {
  Window* w = Live(dlg);
  return w && GetDialogBackend()->IsIconic(w) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// The shell.

namespace {
std::string g_messageBoxCopyText;  // what the next box offers to copy
}  // namespace

void SetMessageBoxCopyText(const char* text) { g_messageBoxCopyText = text ? text : ""; }

const char* MessageBoxCopyText() { return g_messageBoxCopyText.c_str(); }

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  const int answer = GetDialogBackend()->ShowMessageBox(owner, text ? text : "", caption ? caption : "", type);
  // The copy text serves one box: it remains readable through MessageBoxCopyText while the box is
  // shown, then is cleared so that the next box does not inherit it.
  g_messageBoxCopyText.clear();
  return answer;
}

intptr_t ShellExecute(HWND owner, const char* verb, const char* file, const char* /*params*/,
                      const char* /*dir*/, int /*show*/) {
  // As in the Windows call, where values of 32 or less mean failure.
  constexpr intptr_t kFileNotFound = 2;
  if (!file) return kFileNotFound;
  return GetDialogBackend()->ShellOpen(owner, verb ? verb : "open", file);
}

UINT WinExec(const char* cmdLine, UINT /*show*/) {
  constexpr UINT kFileNotFound = 2;
  if (!cmdLine) return kFileNotFound;
  return GetDialogBackend()->Exec(cmdLine);
}

// ---------------------------------------------------------------------------
// What a backend reads, and what it reports.

ControlInfo GetControlInfo(HWND ctl) {
  Window* w = Live(ctl);
  if (!w) return ControlInfo{0, ControlKind::Static, 0, "", BST_UNCHECKED, false, 0, 0, 0, 0};
  // The text pointer borrows the window's own string: it holds until the text changes or the
  // window is destroyed.
  return ControlInfo{w->id, w->kind, w->style, w->text.c_str(), w->check, w->enabled,
                     w->x,  w->y,    w->cx,    w->cy};
}

size_t GetControlCount(HWND dlg) {
  Window* w = Live(dlg);
  return w ? w->controls.size() : 0;
}

HWND GetControlAt(HWND dlg, size_t index) {
  Window* w = Live(dlg);
  if (!w || index >= w->controls.size()) return nullptr;
  // Index order is template order, and this also reaches controls that GetDlgItem cannot return
  // because an earlier one has their id.
  return w->controls[index].get();
}

const DialogTemplate* GetDialogTemplateOf(HWND dlg) {
  Window* w = Live(dlg);
  return w ? w->tmpl : nullptr;
}

void SetBackendData(HWND w, void* data) {
  // Only the pointer is kept; deleting the window does not free what it points to.
  if (Window* win = Live(w)) win->backendData = data;
}

void* GetBackendData(HWND w) {
  Window* win = Live(w);
  return win ? win->backendData : nullptr;
}

namespace {

// Null for a dead handle and for a control without a list, which is why the readers below each
// have a fallback value.
ItemStore* ListOf(HWND ctl) {
  Window* w = Live(ctl);
  return w ? w->list.get() : nullptr;
}

}  // namespace

int ListItemCount(HWND ctl) {
  ItemStore* list = ListOf(ctl);
  return list ? list->Count() : 0;
}

const char* ListItemText(HWND ctl, int index) {
  ItemStore* list = ListOf(ctl);
  const char* text = list ? list->Text(index) : nullptr;
  return text ? text : "";
}

int ListSelection(HWND ctl) {
  ItemStore* list = ListOf(ctl);
  return list ? list->Selection() : -1;
}

int ListTabStop(HWND ctl) {
  ItemStore* list = ListOf(ctl);
  return list ? list->FirstTabStop() : 0;
}

void UserSetText(HWND ctl, const char* text) {
  // Unlike SetWindowText, this sends no TextChanged: the change comes from the user's side, and a
  // report would echo it to the backend.
  if (Window* w = Live(ctl)) w->text = text ? text : "";
}

void UserSetCheck(HWND ctl, int check) {
  if (Window* w = Live(ctl)) w->check = check;
}

void UserSetSelection(HWND ctl, int index) {
  Window* w = Live(ctl);
  // Passing false keeps the store from reporting the selection back to the backend. An index
  // outside -1..Count()-1 is refused, and the edit text then stays as it was.
  if (!w || !w->list || !w->list->SetSelection(index, false)) return;
  if (w->kind == ControlKind::ComboBox) {  // picking an item fills the edit field
    const char* text = w->list->Text(index);
    // Index -1 clears the selection; Text(-1) is null, so the edit field is emptied as well.
    w->text = text ? text : "";
  }
}

}  // namespace plat
