// The dialog layer's backend on Qt 6 Widgets: each dialog becomes a window
// built from its template, each control a widget; user actions come back as
// window messages through the layer's queue.
#pragma once

#include <QFont>
#include <QRect>

#include <atomic>
#include <utility>
#include <vector>

#include "platform/dialog.h"

class QAbstractItemModel;
class QEventLoop;
class QObject;
class QWidget;

namespace plat {

/// Mirrors the layer's controls on real widgets and runs modal dialogs on a
/// Qt event loop. Positions and sizes come from the templates in dialog
/// units, converted from the dialog font (DejaVu Sans at the template's point
/// size): a horizontal unit is a quarter of its average character width, a
/// vertical unit an eighth of its height.
///
/// Clicks, Enter (the default button), Escape and the close box (IDCANCEL),
/// minimize and restore (WM_SIZE) are posted to the dialog as messages; the
/// owner-drawn button's paint sends WM_DRAWITEM and replays what the
/// procedure drew on the device context. While the backend is installed,
/// yield() also lets Qt's own events through, so paints and clicks are
/// handled in the middle of a run.
///
/// REQUIRES: a QApplication exists for the backend's whole life, and every
/// call but Wake() comes from its thread.
class QtBackend : public DialogBackend {
 public:
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  void Created(HWND dlg) override;
  void Destroyed(HWND dlg) override;
  void TextChanged(HWND ctl) override;
  void CheckChanged(HWND ctl) override;
  void EnableChanged(HWND ctl) override;
  void ListChanged(HWND ctl, ListChange what, int index) override;
  void Invalidate(HWND ctl) override;
  bool IsIconic(HWND dlg) override;
  // The control's real size in pixels (the dialog's client size for a
  // dialog).
  void ClientRect(HWND ctl, RECT* rect) override;
  // Shows the window and runs a Qt event loop until EndDialog.
  LRESULT RunModal(HWND dlg) override;
  // Schedules a drain of the layer's queue on the GUI thread; safe from any
  // thread.
  void Wake() override;
  int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
  // "open" starts xdg-open with `file` as its one argument (no shell); > 32
  // when it could be started, 2 when not, 31 for any other verb. When it
  // then exits with a failure (no program for the type), the launch-failed
  // handler hears of it.
  intptr_t ShellOpen(HWND owner, const char* verb, const char* file) override;
  // "NOTEPAD <file>" starts the first installed graphical text editor with
  // the file as its one argument (no shell); > 31 when started, 2 when no
  // editor is installed or for any other command.
  UINT Exec(const char* cmdLine) override;

  // The window of a dialog and the widget of a control; nullptr when the
  // handle has none.
  static QWidget* WindowOf(HWND dlg);
  static QWidget* WidgetOf(HWND ctl);
  // How the rows of the list box `list` read on the screen, in place of their
  // texts (nullptr: as they are); the texts themselves stay as stored.
  static void SetRowText(HWND list, std::string (*shown)(const std::string& text));
  // A rectangle in the dialog's units, in pixels: a horizontal unit is a
  // quarter of the dialog font's average character width, a vertical unit
  // an eighth of its height; each coordinate is mapped and rounded alone.
  static QRect DialogRect(HWND dlg, int x, int y, int cx, int cy);
  // The dialog font of a template: DejaVu Sans (the system's sans-serif font
  // where it is missing) at the template's size. A dialog that would not fit
  // the screen's available area at that size gets the largest smaller size
  // that fits.
  static QFont DialogFont(const DialogTemplate* t);
  // Called on the GUI thread when a program started for ShellOpen ended
  // with a failure, with the owner and the file it was to open.
  static void SetLaunchFailedHandler(void (*handler)(HWND owner, const char* file));
  // Puts `replacement` in the place of a control's widget: its geometry,
  // its place in the tab order and its id; the widget it replaces stays
  // hidden (a list box's model lives on it). From then on the control's
  // widget is `replacement`: it moves and grows with the window.
  static void ReplaceWidget(HWND ctl, QWidget* replacement);
  // The model a list box's view shows, one row per item; nullptr for any
  // other control.
  static QAbstractItemModel* ListModelOf(HWND ctl);
  // For a test: the area dialogs are placed in, as if it were the screen's
  // available area; an empty one means the screen's own.
  static void SetScreenArea(const QRect& area);

 private:
  void Drain();

  QObject* waker_;  // lives on the GUI thread; Wake() queues the drain on it
  std::atomic<bool> drainQueued_{false};
  std::vector<std::pair<HWND, QEventLoop*>> modal_;  // innermost last
};

}  // namespace plat
