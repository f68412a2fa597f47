// Private to the Qt backend: what it keeps per window, the widget classes it
// builds controls from, and the steps shared by the backend (dialog-qt.cc),
// the building from templates (dialog-qt-build.cc) and the widgets
// (dialog-qt-widgets.cc).
#pragma once

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/dialog.h"
#include "platform/gdi.h"

namespace plat::qtview {

inline QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }
inline LPARAM HandleParam(HWND w) { return reinterpret_cast<LPARAM>(w); }
inline void Post(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) { PostMessage(dlg, msg, wParam, lParam); }

// ---------------------------------------------------------------------------
// What the backend keeps per window, in the layer's backend slot.

struct DialogView;
class ItemModel;

struct View {
  bool isDialog;
};

struct ControlView : View {
  ControlView() : View{false} {}
  HWND ctl = nullptr;
  DialogView* dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  QWidget* widget = nullptr;
  ItemModel* model = nullptr;  // list box
  int radioGroup = -1;         // auto radio buttons: the group they are exclusive in
  QRect base;                  // its place in the window at the template's size
  bool paintQueued = false;    // owner-drawn: a paint while minimized is due
};

struct DialogView : View {
  DialogView() : View{true} {}
  HWND dlg = nullptr;
  QDialog* window = nullptr;
  std::vector<std::unique_ptr<ControlView>> controls;  // tab order
  double unitX = 6, unitY = 13;                        // pixels per 4 and per 8 dialog units
  std::unique_ptr<QStyle> shrunk;  // indicators for a font smaller than the template's
  // A dialog with a list box grows: the list takes what the window gains
  // past its template size, the controls below it move down with it.
  ControlView* grower = nullptr;
  QSize baseSize;
  QSize grown{0, 0};  // what the window had gained when the controls were last placed

  int X(int du) const { return static_cast<int>(std::lround(du * unitX / 4)); }
  int Y(int du) const { return static_cast<int>(std::lround(du * unitY / 8)); }
};

DialogView* DialogOf(HWND w);
ControlView* ControlOf(HWND w);

// ---------------------------------------------------------------------------
// Drawing: the calls a procedure made on a device context, replayed
// (dialog-qt-widgets.cc).

// The drawing sink the backend installs: keeps what is drawn on the control
// whose paint is under way.
void CaptureDrawing(HWND ctl, const std::vector<GdiCall>& calls);
// Sends the owner-drawn control's dialog WM_DRAWITEM and returns what its
// procedure drew on the control.
std::vector<GdiCall> DrawItem(const ControlView& cv);

// ---------------------------------------------------------------------------
// Widgets (dialog-qt-widgets.cc).

/// The dialog's window. The program decides when it closes: Escape and the
/// close box only send IDCANCEL.
class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(DialogView* view) : view_(view) {}
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  DialogView* view_;
};

// Places every control for the window's size: at the template size each at
// its own place; a window grown past it gives its list box the extra width
// and height, moves the controls below the list down as far, and those of
// them right of its first quarter right as far (a control as wide as the
// list widens instead). Above the list nothing moves.
void LayOut(DialogView& v);

/// An owner-drawn button: its paint is the dialog procedure's WM_DRAWITEM.
class OwnerDrawnButton : public QAbstractButton {
 public:
  OwnerDrawnButton(ControlView* cv, QWidget* parent) : QAbstractButton(parent), cv_(cv) {}

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ControlView* cv_;
};

/// A list box's items as a model over the layer's item store. Changes are
/// noted as they come and applied in one go when control returns to the
/// event loop, so a run that adds thousands of items costs the view one
/// update per event loop pass, not one per item. An item rewritten in place
/// (the run's annotation) repaints its own row only.
class ItemModel : public QAbstractListModel {
 public:
  ItemModel(ControlView* cv, QListView* view) : QAbstractListModel(view), cv_(cv), view_(view) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  QVariant data(const QModelIndex& index, int role) const override;

  void Note(ListChange what, int index);
  void Sync();
  // A selection the user made.
  void UserSelected(int row);
  // How a row's text reads on the screen; nullptr shows it as it is.
  void SetRowText(std::string (*shown)(const std::string& text)) { shown_ = shown; }

 private:
  ControlView* cv_;
  QListView* view_;
  std::string (*shown_)(const std::string& text) = nullptr;
  int rows_ = 0;
  bool queued_ = false;
  bool reset_ = false;
  bool selection_ = false;
  bool applying_ = false;
  // More rows changed than this in one pass are updated as one range.
  static constexpr size_t kMaxRowUpdates = 64;
  std::vector<int> changed_;
  int changedFirst_ = INT_MAX;
  int changedLast_ = -1;
};

/// Draws an item's text with its tabs expanded to the list box's tab stops
/// (dialog units, a stop every that many units), so the annotation after the
/// tab forms a column. The stops keep their distance from the list's right
/// edge when the scroll bar takes room, and the last part of a text is never
/// pushed out of sight: the part before it is cut short with an ellipsis.
/// Every row is one line of the list's font high.
class TabDelegate : public QStyledItemDelegate {
 public:
  TabDelegate(ControlView* cv, QObject* parent) : QStyledItemDelegate(parent), cv_(cv) {}

  static int RowHeight(const QFont& font);

  // As wide as the view shows (the list never scrolls sideways), so a row's
  // end is always in sight.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(1, RowHeight(option.font));
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ControlView* cv_;
};

/// The list box's view. While it has the keyboard focus it marks the current
/// row, or the first row's place when none is current, with a dotted focus
/// rectangle, as a list box does.
class ListBoxView : public QListView {
 public:
  using QListView::QListView;

 protected:
  // Every row has the same size whatever its text, so a changed text needs
  // no new layout of the whole list (which QListView would do, repainting
  // all of it for each annotation), only a repaint of the rows changed.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

// ---------------------------------------------------------------------------
// Building from templates (dialog-qt-build.cc).

// The dialog's window with a widget per control, laid out in dialog units of
// the dialog font (a smaller one when the dialog would not fit the screen's
// available area), kept in the backend slots of the dialog and its controls.
DialogView* Build(HWND dlg);
// Shows the window (once), gives the first tab stop the focus, and keeps
// the framed window inside the screen's available area.
void ShowDialog(DialogView& v);

}  // namespace plat::qtview
