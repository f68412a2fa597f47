// Dialogs, controls and window messages: the program's side.
//
// Controls live in memory here (kind, id, text, check state, enabled, list
// items); the active backend (headless, or the Qt window) mirrors them and
// feeds user actions back as messages. The program talks to the dialog only
// through these calls, so a whole run works the same with or without a
// display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/winapi.h"

namespace plat {

struct Window;  // a dialog or one of its controls
using HWND = Window*;
using UINT = unsigned;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using DLGPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
  int left, top, right, bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Window messages (our own numbering).
enum : UINT {
  WM_NULL = 0,
  WM_INITDIALOG,
  WM_COMMAND,
  WM_SIZE,
  WM_DRAWITEM,
  WM_CLOSE,
  WM_SETTEXT,
  WM_GETTEXT,
  WM_GETTEXTLENGTH,

  LB_ADDSTRING = 0x100,
  LB_INSERTSTRING,
  LB_DELETESTRING,
  LB_RESETCONTENT,
  LB_FINDSTRING,       // case-insensitive prefix search from after wParam (-1: whole list)
  LB_FINDADDRESS,      // whole-address search: an item's text up to its first tab equals lParam (path case kept)
  LB_GETCOUNT,
  LB_GETTEXT,          // wParam index, lParam buffer of at least LB_GETTEXTLEN + 1 bytes
  LB_GETTEXTLEN,
  LB_GETITEMDATA,
  LB_SETITEMDATA,
  LB_SETCURSEL,
  LB_GETCURSEL,
  LB_SETCARETINDEX,
  LB_SETTABSTOPS,

  CB_ADDSTRING = 0x200,
  CB_SETCURSEL,
  CB_GETCURSEL,
  CB_FINDSTRING,       // case-insensitive prefix search, like LB_FINDSTRING
  CB_GETCOUNT,
  CB_GETLBTEXT,
  CB_GETLBTEXTLEN,
};

constexpr LRESULT LB_ERR = -1;
constexpr LRESULT CB_ERR = -1;

// WM_SIZE types.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr UINT MB_OK = 0;
constexpr int SW_SHOW = 5;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_STATIC = 65535;  // labels and frames

// ---------------------------------------------------------------------------
// Dialog templates: the controls of a dialog as data, in tab order.

enum class ControlKind {
  Static,          // label; style SS_LEFT/SS_RIGHT/SS_CENTER, optional WS_BORDER
  Frame,           // SS_BLACKFRAME rule
  GroupBox,
  Edit,            // ES_PASSWORD masks the text
  ComboBox,        // editable drop-down: edit text plus a list
  PushButton,
  DefPushButton,   // the default button (Enter)
  CheckBox,        // auto check box
  RadioButton,     // auto radio button
  ListBox,
  OwnerDrawButton, // painted by the dialog procedure on WM_DRAWITEM
};

// Style bits (our own numbering; only what the templates use).
enum : unsigned {
  WS_TABSTOP = 1u << 0,
  WS_GROUP = 1u << 1,
  WS_BORDER = 1u << 2,
  WS_VSCROLL = 1u << 3,
  SS_LEFT = 1u << 4,
  SS_RIGHT = 1u << 5,
  SS_CENTER = 1u << 6,
  ES_AUTOHSCROLL = 1u << 7,
  ES_PASSWORD = 1u << 8,
  LBS_NOTIFY = 1u << 9,
  LBS_USETABSTOPS = 1u << 10,
  CBS_DROPDOWN = 1u << 11,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  unsigned style;
  const char* text;
  int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
  const char* name;
  const char* title;
  int x, y, cx, cy;  // dialog units
  const char* font;
  int pointSize;
  const ControlTemplate* controls;
  size_t count;
};

// The program's templates, looked up by name (the shell registers them).
void RegisterDialogTemplate(const DialogTemplate* tmpl);
const DialogTemplate* FindDialogTemplate(const char* name);

// ---------------------------------------------------------------------------
// Program side.

// Creates the dialog of template `name`, sends WM_INITDIALOG with `param`,
// then runs it modally through the backend until EndDialog; returns the
// result given to EndDialog, or -1 when there is no such template.
LRESULT DialogBoxParam(void* hInst, const char* templateName, HWND owner, DLGPROC proc,
                       LPARAM param);
// Creates the dialog and sends WM_INITDIALOG, without a modal loop; the caller
// drives it with SendMessage and destroys it with DestroyWindow.
HWND CreateDialogParam(void* hInst, const char* templateName, HWND owner, DLGPROC proc,
                       LPARAM param);
BOOL DestroyWindow(HWND dlg);
BOOL EndDialog(HWND dlg, LRESULT result);
bool DialogEnded(HWND dlg, LRESULT* result);

HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND ctl);
HWND GetParent(HWND ctl);
BOOL SetDlgItemText(HWND dlg, int id, const char* text);
// Copies at most max - 1 characters and a terminator; returns the length copied.
UINT GetDlgItemText(HWND dlg, int id, char* buf, int max);
BOOL SetWindowText(HWND w, const char* text);
int GetWindowText(HWND w, char* buf, int max);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
// Checks `check` and clears the other radio buttons from `first` to `last`.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
BOOL EnableWindow(HWND w, BOOL enable);
BOOL IsWindowEnabled(HWND w);
BOOL InvalidateRect(HWND w, const RECT* rect, BOOL erase);
BOOL GetClientRect(HWND w, RECT* rect);
BOOL IsIconic(HWND dlg);

// Sends a message to a control of the dialog (list box and combo box
// messages, WM_SETTEXT/WM_GETTEXT) or, with id 0 meaning the dialog itself,
// to the dialog procedure.
LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// To a dialog: calls its dialog procedure at once. To a control: handles the
// control message.
LRESULT SendMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a message for the dialog; safe from any thread. False when `w` is a
// window that is gone (a null `w` is queued and dispatched to nobody).
BOOL PostMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);
// Takes the next queued message, if any (PM_REMOVE removes it). Never waits.
BOOL PeekMessage(MSG* msg, HWND w, UINT filterMin, UINT filterMax, UINT remove);
// Waits for the next queued message (or until the dialog ended); false then.
// Like a modal loop it takes the messages of every window: `w` names the
// dialog whose end stops the wait (null: the wait stops once no dialog is
// left running).
BOOL GetMessage(MSG* msg, HWND w, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The next message box also offers a Copy button that puts `text` (the path
// or address the message names) on the clipboard; a backend without one
// shows the box as usual. The box takes the text: after it, none is pending.
void SetMessageBoxCopyText(const char* text);
// For a backend showing a box: the text to offer, "" for none.
const char* MessageBoxCopyText();
// The shell's action `verb` on `file`; > 32 on success, as the shell reports it.
intptr_t ShellExecute(HWND owner, const char* verb, const char* file, const char* params,
                      const char* dir, int show);
// Starts a command line; > 31 on success.
UINT WinExec(const char* cmdLine, UINT show);

// ---------------------------------------------------------------------------
// Backend: what mirrors the controls somewhere (nowhere, or Qt widgets).

enum class ListChange { Added, Inserted, Deleted, Reset, Changed, Selection };

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual void Created(HWND /*dlg*/) {}
  virtual void Destroyed(HWND /*dlg*/) {}
  virtual void TextChanged(HWND /*ctl*/) {}
  virtual void CheckChanged(HWND /*ctl*/) {}
  virtual void EnableChanged(HWND /*ctl*/) {}
  virtual void ListChanged(HWND /*ctl*/, ListChange /*what*/, int /*index*/) {}
  virtual void Invalidate(HWND /*ctl*/) {}
  virtual bool IsIconic(HWND /*dlg*/) { return false; }
  virtual void ClientRect(HWND ctl, RECT* rect);
  // Runs the dialog until EndDialog; returns its result.
  virtual LRESULT RunModal(HWND dlg) = 0;
  // A message was posted (from any thread): wake the loop that waits.
  virtual void Wake() {}
  virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  virtual intptr_t ShellOpen(HWND owner, const char* verb, const char* file) = 0;
  virtual UINT Exec(const char* cmdLine) = 0;
};

// The active backend; the headless one until another is set.
DialogBackend* GetDialogBackend();
void SetDialogBackend(DialogBackend* backend);

// ---------------------------------------------------------------------------
// What a backend reads of a control (read-only views).

struct ControlInfo {
  int id;
  ControlKind kind;
  unsigned style;
  const char* text;
  int check;
  bool enabled;
  int x, y, cx, cy;
};
ControlInfo GetControlInfo(HWND ctl);
size_t GetControlCount(HWND dlg);
HWND GetControlAt(HWND dlg, size_t index);  // tab order
const DialogTemplate* GetDialogTemplateOf(HWND dlg);
// Per-window slot for the backend's own data.
void SetBackendData(HWND w, void* data);
void* GetBackendData(HWND w);

// Items of a list box or combo box list, for a backend's view.
int ListItemCount(HWND ctl);
// The item's text (valid until the list changes); empty for a bad index.
const char* ListItemText(HWND ctl, int index);
int ListSelection(HWND ctl);
// Tab stops set with LB_SETTABSTOPS, in dialog units.
int ListTabStop(HWND ctl);

// User actions reported by a backend: update the control in memory without
// echoing back to the backend.
void UserSetText(HWND ctl, const char* text);
void UserSetCheck(HWND ctl, int check);
void UserSetSelection(HWND ctl, int index);

}  // namespace plat
