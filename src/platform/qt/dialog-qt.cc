// The Qt backend: a window per dialog, a widget per control, signals turned
// into window messages. No program logic: what a message means is the dialog
// procedure's business.
#include "platform/qt/dialog-qt.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/gdi.h"
#include "platform/pump.h"
#include "platform/qt/dialog-fit-qt.h"

namespace plat {

namespace {

QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }

LPARAM HandleParam(HWND w) { return reinterpret_cast<LPARAM>(w); }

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
  bool paintQueued = false;    // owner-drawn: a paint while minimized is due
};

class DialogWindow;

struct DialogView : View {
  DialogView() : View{true} {}
  HWND dlg = nullptr;
  DialogWindow* window = nullptr;
  std::vector<std::unique_ptr<ControlView>> controls;  // tab order
  double unitX = 6, unitY = 13;                        // pixels per 4 and per 8 dialog units
  std::unique_ptr<QStyle> shrunk;  // indicators for a font smaller than the template's

  int X(int du) const { return static_cast<int>(std::lround(du * unitX / 4)); }
  int Y(int du) const { return static_cast<int>(std::lround(du * unitY / 8)); }
};

DialogView* DialogOf(HWND w) {
  auto* v = static_cast<View*>(GetBackendData(w));
  return v && v->isDialog ? static_cast<DialogView*>(v) : nullptr;
}

ControlView* ControlOf(HWND w) {
  auto* v = static_cast<View*>(GetBackendData(w));
  return v && !v->isDialog ? static_cast<ControlView*>(v) : nullptr;
}

void Post(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) { PostMessage(dlg, msg, wParam, lParam); }

// ---------------------------------------------------------------------------
// Drawing: the calls a procedure made on a device context, replayed.

struct Capture {
  HWND ctl = nullptr;
  std::vector<GdiCall>* out = nullptr;
};
Capture g_capture;

void CaptureDrawing(HWND ctl, const std::vector<GdiCall>& calls) {
  if (g_capture.out && ctl == g_capture.ctl) {
    g_capture.out->insert(g_capture.out->end(), calls.begin(), calls.end());
  }
}

QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The GDI rectangle from (left, top) up to, not including, (right, bottom);
// empty when inverted.
QRect Area(const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return QRect();
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void Replay(QPainter& p, const std::vector<GdiCall>& calls) {
  p.setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics fm(p.font());
  for (const GdiCall& c : calls) {
    const QRect area = Area(c.rect);
    if (c.kind == GdiCall::kRectangle) {
      if (area.isEmpty()) continue;
      // Filled with the brush, framed by the one-pixel black pen inside.
      p.fillRect(area, Color(c.brush));
      p.setPen(QPen(Qt::black, 0));
      p.setBrush(Qt::NoBrush);
      p.drawRect(area.adjusted(0, 0, -1, -1));
      continue;
    }
    const bool clipped = (c.options & ETO_CLIPPED) != 0;
    if (clipped && area.isEmpty()) continue;
    p.save();
    if (clipped) p.setClipRect(area);
    if ((c.options & ETO_OPAQUE) && !area.isEmpty()) p.fillRect(area, Color(c.back));
    p.setPen(Color(c.text));
    // The origin is the text cell's top left corner.
    p.drawText(c.x, c.y + fm.ascent(), QString::fromUtf8(c.str.data(), static_cast<int>(c.str.size())));
    p.restore();
  }
}

// Sends the owner-drawn control's dialog WM_DRAWITEM and returns what its
// procedure drew on the control.
std::vector<GdiCall> DrawItem(const ControlView& cv) {
  std::vector<GdiCall> calls;
  Capture saved = g_capture;
  g_capture = Capture{cv.ctl, &calls};
  SendMessage(cv.dialog->dlg, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(cv.ctl)), 0);
  g_capture = saved;
  return calls;
}

// ---------------------------------------------------------------------------
// Widgets.

/// The dialog's window. The program decides when it closes: Escape and the
/// close box only send IDCANCEL.
class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(DialogView* view) : view_(view) {}

  void reject() override { Post(view_->dlg, WM_COMMAND, IDCANCEL, 0); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    Post(view_->dlg, WM_COMMAND, IDCANCEL, 0);
  }
  void changeEvent(QEvent* e) override {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
    const bool is = windowState() & Qt::WindowMinimized;
    const LPARAM size = (width() & 0xFFFF) | ((height() & 0xFFFF) << 16);
    if (is && !was) Post(view_->dlg, WM_SIZE, SIZE_MINIMIZED, size);
    if (was && !is) {
      Post(view_->dlg, WM_SIZE, (windowState() & Qt::WindowMaximized) ? SIZE_MAXIMIZED : SIZE_RESTORED,
           size);
    }
  }

 private:
  DialogView* view_;
};

/// An owner-drawn button: its paint is the dialog procedure's WM_DRAWITEM.
class OwnerDrawnButton : public QAbstractButton {
 public:
  OwnerDrawnButton(ControlView* cv, QWidget* parent) : QAbstractButton(parent), cv_(cv) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    std::vector<GdiCall> calls = DrawItem(*cv_);
    QPainter p(this);
    Replay(p, calls);
  }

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

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    return Text(ListItemText(cv_->ctl, index.row()));
  }

  void Note(ListChange what, int index) {
    switch (what) {
      case ListChange::Added:
        break;  // the count tells
      case ListChange::Changed:
        if (changed_.size() < kMaxRowUpdates &&
            std::find(changed_.begin(), changed_.end(), index) == changed_.end()) {
          changed_.push_back(index);
        }
        changedFirst_ = std::min(changedFirst_, index);
        changedLast_ = std::max(changedLast_, index);
        break;
      case ListChange::Selection:
        selection_ = true;
        break;
      case ListChange::Inserted:
      case ListChange::Deleted:
      case ListChange::Reset:
        reset_ = true;
        break;
    }
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] { Sync(); });
  }

  void Sync() {
    queued_ = false;
    const int n = ListItemCount(cv_->ctl);
    if (reset_ || n < rows_) {
      beginResetModel();
      rows_ = n;
      endResetModel();
      selection_ = true;
    } else if (n > rows_) {
      beginInsertRows(QModelIndex(), rows_, n - 1);
      rows_ = n;
      endInsertRows();
    }
    if (!reset_ && changedLast_ >= changedFirst_ && changedFirst_ < rows_) {
      if (changed_.size() < kMaxRowUpdates) {
        // Row by row: a view repaints a one-row change alone, a range whole.
        for (int row : changed_) {
          if (row < rows_) emit dataChanged(index(row), index(row));
        }
      } else {
        emit dataChanged(index(changedFirst_), index(std::min(changedLast_, rows_ - 1)));
      }
    }
    reset_ = false;
    changed_.clear();
    changedFirst_ = INT_MAX;
    changedLast_ = -1;
    if (selection_) {
      selection_ = false;
      const int sel = ListSelection(cv_->ctl);
      applying_ = true;
      if (sel >= 0 && sel < rows_) {
        view_->selectionModel()->setCurrentIndex(index(sel), QItemSelectionModel::ClearAndSelect);
        view_->scrollTo(index(sel));
      } else {
        view_->selectionModel()->clearSelection();
      }
      applying_ = false;
    }
  }

  // A selection the user made.
  void UserSelected(int row) {
    if (!applying_) UserSetSelection(cv_->ctl, row);
  }

 private:
  ControlView* cv_;
  QListView* view_;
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

  static int RowHeight(const QFont& font) { return QFontMetrics(font).height() + 2; }

  // As wide as the view shows (the list never scrolls sideways), so a row's
  // end is always in sight.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(1, RowHeight(option.font));
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    o.state &= ~QStyle::State_HasFocus;  // the view draws its own focus mark
    const QWidget* w = o.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);

    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
    const QFontMetrics fm(o.font);
    int stop = cv_->dialog->X(ListTabStop(cv_->ctl) > 0 ? ListTabStop(cv_->ctl) : 32);
    if (stop <= 0) stop = 1;
    // What the vertical scroll bar took from the list's width.
    int shift = 0;
    if (auto* view = qobject_cast<const QAbstractScrollArea*>(w)) {
      shift = std::max(0, view->width() - 2 * view->frameWidth() - view->viewport()->width());
    }
    p->save();
    p->setFont(o.font);
    p->setClipRect(o.rect);
    const bool selected = o.state & QStyle::State_Selected;
    p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QStringList parts = text.split(QLatin1Char('\t'));
    std::vector<int> at(static_cast<size_t>(parts.size()));
    int x = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      // A tab: on to the next stop past the text.
      if (i > 0) x = std::max(x + 1, ((x + shift) / stop + 1) * stop - shift);
      at[static_cast<size_t>(i)] = x;
      x += fm.horizontalAdvance(parts[i]);
    }
    const qsizetype last = parts.size() - 1;
    if (last > 0) {
      const int lastWidth = fm.horizontalAdvance(parts[last]);
      int& lastAt = at[static_cast<size_t>(last)];
      lastAt = std::max(at[static_cast<size_t>(last - 1)], std::min(lastAt, r.width() - lastWidth));
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const int left = at[static_cast<size_t>(i)];
      int room = r.width() - left;
      if (i < last) room = std::min(room, at[static_cast<size_t>(i + 1)] - left);
      QString shown = parts[i];
      if (fm.horizontalAdvance(shown) > room) {
        // Cut short, with a gap before what follows.
        room -= i < last ? fm.averageCharWidth() : 0;
        shown = fm.elidedText(shown, Qt::ElideRight, room);
      }
      if (room <= 0) continue;
      p->drawText(QRect(r.left() + left, r.top(), room, r.height()),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    p->restore();
  }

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
                   const QList<int>& roles) override {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  }

  void paintEvent(QPaintEvent* e) override {
    QListView::paintEvent(e);
    if (!hasFocus()) return;
    const QModelIndex current = currentIndex();
    const QRect row = current.isValid() ? visualRect(current)
                                        : QRect(0, 0, viewport()->width(), TabDelegate::RowHeight(font()));
    const bool selected = current.isValid() && selectionModel()->isSelected(current);
    QPainter p(viewport());
    p.setPen(QPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(row.adjusted(0, 0, -1, -1));
  }
  void focusInEvent(QFocusEvent* e) override {
    QListView::focusInEvent(e);
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QListView::focusOutEvent(e);
    viewport()->update();
  }
};

QFont DialogFont(const DialogTemplate* t) { return QtBackend::DialogFont(t); }

// Pixels per 4 horizontal and per 8 vertical dialog units: the font's
// average character width over the letters of the alphabet, and its height.
// Kept unrounded, so a text takes the same share of its control at every
// font size.
std::pair<double, double> Units(const QFont& font) {
  const QFontMetricsF fm(font);
  const qreal letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {letters / 52, fm.height()};
}

Qt::Alignment StaticAlignment(unsigned style) {
  if (style & SS_RIGHT) return Qt::AlignRight | Qt::AlignTop;
  if (style & SS_CENTER) return Qt::AlignHCenter | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignTop;
}

// A label's area, widened on the side its alignment leaves open when the
// dialog font is wider than the one the template was laid out with, so that
// its text is never cut.
QRect Unclipped(const QLabel& label, QRect area, unsigned style) {
  const int frame = 2 * label.frameWidth();
  const int need = QFontMetrics(label.font()).horizontalAdvance(label.text()) + frame + 1;
  const int extra = need - area.width();
  if (extra <= 0) return area;
  if (style & SS_RIGHT) {
    area.setLeft(std::max(0, area.left() - extra));
  } else if (style & SS_CENTER) {
    area.setLeft(std::max(0, area.left() - extra / 2));
    area.setWidth(need);
  } else {
    area.setWidth(need);
  }
  return area;
}

// Auto radio buttons are exclusive within their group: the controls from one
// WS_GROUP control up to the next.
void AssignRadioGroups(DialogView& v) {
  int group = 0;
  for (size_t i = 0; i < v.controls.size(); ++i) {
    ControlView& cv = *v.controls[i];
    if (i > 0 && (GetControlInfo(cv.ctl).style & WS_GROUP)) ++group;
    if (cv.kind == ControlKind::RadioButton) cv.radioGroup = group;
  }
}

void RadioClicked(ControlView& clicked) {
  for (auto& other : clicked.dialog->controls) {
    if (other->kind != ControlKind::RadioButton || other->radioGroup != clicked.radioGroup) continue;
    const bool on = other.get() == &clicked;
    static_cast<QRadioButton*>(other->widget)->setChecked(on);
    UserSetCheck(other->ctl, on ? BST_CHECKED : BST_UNCHECKED);
  }
}

QWidget* MakeWidget(ControlView& cv, QWidget* parent) {
  const ControlInfo info = GetControlInfo(cv.ctl);
  const HWND dlg = cv.dialog->dlg;
  const HWND ctl = cv.ctl;
  const WPARAM id = static_cast<WPARAM>(info.id);
  auto clickPosts = [dlg, ctl, id](QAbstractButton* b) {
    QObject::connect(b, &QAbstractButton::clicked, b,
                     [dlg, ctl, id] { Post(dlg, WM_COMMAND, id, HandleParam(ctl)); });
  };
  switch (info.kind) {
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);  // texts from pages are shown, never interpreted
      label->setAlignment(StaticAlignment(info.style));
      if (info.style & WS_BORDER) label->setFrameStyle(QFrame::Box | QFrame::Plain);
      label->setText(Text(info.text));
      return label;
    }
    case ControlKind::Frame: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette pal = frame->palette();
      pal.setColor(QPalette::WindowText, Qt::black);
      frame->setPalette(pal);
      return frame;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(Text(info.text), parent);
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      if (info.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      edit->setFrame((info.style & WS_BORDER) != 0);
      edit->setText(Text(info.text));
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [ctl](const QString& t) { UserSetText(ctl, t.toUtf8().constData()); });
      return edit;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setCompleter(nullptr);  // the field holds what was typed, nothing more
      combo->setMaxVisibleItems(8);
      combo->setEditText(Text(info.text));
      QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                       [ctl](const QString& t) { UserSetText(ctl, t.toUtf8().constData()); });
      QObject::connect(combo, &QComboBox::activated, combo,
                       [ctl](int index) { UserSetSelection(ctl, index); });
      return combo;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(Text(info.text), parent);
      button->setDefault(info.kind == ControlKind::DefPushButton);
      clickPosts(button);
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(Text(info.text), parent);
      if (cv.dialog->shrunk) box->setStyle(cv.dialog->shrunk.get());
      box->setChecked(info.check == BST_CHECKED);
      QObject::connect(box, &QCheckBox::clicked, box,
                       [ctl](bool on) { UserSetCheck(ctl, on ? BST_CHECKED : BST_UNCHECKED); });
      clickPosts(box);
      return box;
    }
    case ControlKind::RadioButton: {
      // Exclusivity is ours: the program may also clear every button of
      // the group, which an exclusive Qt group does not allow.
      auto* radio = new QRadioButton(Text(info.text), parent);
      if (cv.dialog->shrunk) radio->setStyle(cv.dialog->shrunk.get());
      radio->setAutoExclusive(false);
      radio->setChecked(info.check == BST_CHECKED);
      ControlView* self = &cv;
      QObject::connect(radio, &QRadioButton::clicked, radio, [self] { RadioClicked(*self); });
      clickPosts(radio);
      return radio;
    }
    case ControlKind::ListBox: {
      auto* list = new ListBoxView(parent);
      list->setUniformItemSizes(true);
      list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setVerticalScrollBarPolicy((info.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
      cv.model = new ItemModel(&cv, list);
      list->setModel(cv.model);
      list->setItemDelegate(new TabDelegate(&cv, list));
      ItemModel* model = cv.model;
      QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list,
                       [model](const QModelIndex& current) {
                         if (current.isValid()) model->UserSelected(current.row());
                       });
      return list;
    }
    case ControlKind::OwnerDrawButton: {
      auto* button = new OwnerDrawnButton(&cv, parent);
      clickPosts(button);
      return button;
    }
  }
  return new QWidget(parent);
}

// Focus: tab stops in template order, every other control only by click.
void SetFocusOrder(DialogView& v) {
  QWidget* previous = nullptr;
  for (auto& cv : v.controls) {
    const ControlInfo info = GetControlInfo(cv->ctl);
    const bool passive = cv->kind == ControlKind::Static || cv->kind == ControlKind::Frame ||
                         cv->kind == ControlKind::GroupBox;
    if (passive) {
      cv->widget->setFocusPolicy(Qt::NoFocus);
      continue;
    }
    QWidget* target = cv->widget;
    if (!(info.style & WS_TABSTOP)) {
      target->setFocusPolicy(Qt::ClickFocus);
      continue;
    }
    target->setFocusPolicy(Qt::StrongFocus);
    if (previous) QWidget::setTabOrder(previous, target);
    previous = target;
  }
}

DialogView* Build(HWND dlg) {
  const DialogTemplate* tmpl = GetDialogTemplateOf(dlg);
  auto* v = new DialogView;
  v->dlg = dlg;
  v->window = new DialogWindow(v);
  DialogWindow* win = v->window;
  win->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);
  // The template's font, or a smaller one when the dialog would not fit the
  // screen at that size.
  const QRect area = ScreenArea();
  const QFont wanted = DialogFont(tmpl);
  QFont font = wanted;
  font.setPointSizeF(FittingPointSize(tmpl, area));
  win->setFont(font);
  std::tie(v->unitX, v->unitY) = Units(font);
  if (font.pointSizeF() < wanted.pointSizeF()) {
    v->shrunk = std::make_unique<ShrunkIndicatorStyle>(QFontMetricsF(font).height() /
                                                       QFontMetricsF(wanted).height());
  }
  win->setWindowTitle(Text(GetControlInfo(dlg).text));

  const size_t count = GetControlCount(dlg);
  for (size_t i = 0; i < count; ++i) {
    auto cv = std::make_unique<ControlView>();
    cv->ctl = GetControlAt(dlg, i);
    cv->dialog = v;
    cv->kind = GetControlInfo(cv->ctl).kind;
    v->controls.push_back(std::move(cv));
  }
  for (auto& cv : v->controls) {
    const ControlInfo info = GetControlInfo(cv->ctl);
    cv->widget = MakeWidget(*cv, win);
    int height = v->Y(info.cy);
    // A drop-down's height includes its list; the closed box is as high as
    // its edit field.
    if (cv->kind == ControlKind::ComboBox) height = std::min(height, cv->widget->sizeHint().height());
    // A list box shows whole rows: it is as high as the most rows that fit.
    if (cv->kind == ControlKind::ListBox) {
      const int frame = 2 * static_cast<QFrame*>(cv->widget)->frameWidth();
      const int row = TabDelegate::RowHeight(win->font());
      height = frame + std::max(1, (height - frame) / row) * row;
    }
    QRect area(v->X(info.x), v->Y(info.y), v->X(info.cx), height);
    if (cv->kind == ControlKind::Static) area = Unclipped(*static_cast<QLabel*>(cv->widget), area, info.style);
    cv->widget->setGeometry(area);
    cv->widget->setEnabled(info.enabled);
    cv->widget->setProperty("controlId", info.id);
    SetBackendData(cv->ctl, cv.get());
  }
  // A group box is only a frame drawn behind the controls it holds.
  for (auto& cv : v->controls) {
    if (cv->kind == ControlKind::GroupBox) cv->widget->lower();
  }
  AssignRadioGroups(*v);
  SetFocusOrder(*v);

  // At the template's place on the screen's available area, moved in as
  // far as needed for the whole frame to lie inside it.
  const ControlInfo self = GetControlInfo(dlg);
  const QSize size(v->X(self.cx), v->Y(self.cy));
  win->setFixedSize(size);
  win->move(InsideArea(area.topLeft() + QPoint(v->X(self.x), v->Y(self.y)), size.grownBy(ExpectedFrame()), area));
  SetBackendData(dlg, v);
  return v;
}

// The first control that takes focus by tabbing.
void FocusFirst(DialogView& v) {
  for (auto& cv : v.controls) {
    if (cv->widget->focusPolicy() & Qt::TabFocus && cv->widget->isEnabled()) {
      cv->widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Once the window manager has framed the window, its real frame is known:
// the window is moved in again if that frame sticks out of the area.
void KeepInside(QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QPoint at = InsideArea(frame.topLeft(), frame.size(), ScreenArea());
  if (at != frame.topLeft()) window->move(at);
}

void ShowDialog(DialogView& v) {
  if (v.window->isVisible()) return;
  v.window->show();
  FocusFirst(v);
  QWidget* window = v.window;
  for (int ms : {0, 250}) QTimer::singleShot(ms, window, [window] { KeepInside(window); });
}

// yield() lets Qt's events through at most this often, which keeps a run
// that yields after every link found from spending its time in the event
// loop.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

void PumpQtEvents() {
  static std::chrono::steady_clock::time_point last;
  const auto now = std::chrono::steady_clock::now();
  if (now - last < kPumpInterval) return;
  last = now;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

QtBackend::QtBackend() : waker_(new QObject) {
  SetDrawingSink(CaptureDrawing);
  pfnPumpPlatformEvents = PumpQtEvents;
}

QtBackend::~QtBackend() {
  if (GetDialogBackend() == this) SetDialogBackend(nullptr);
  pfnPumpPlatformEvents = nullptr;
  SetDrawingSink(nullptr);
  delete waker_;
}

void QtBackend::Created(HWND dlg) {
  DialogView* v = Build(dlg);
  // Shown once the dialog procedure has initialized it, as a visible
  // dialog is.
  QTimer::singleShot(0, v->window, [v] { ShowDialog(*v); });
}

void QtBackend::Destroyed(HWND dlg) {
  DialogView* v = DialogOf(dlg);
  if (v == nullptr) return;
  for (auto& cv : v->controls) SetBackendData(cv->ctl, nullptr);
  SetBackendData(dlg, nullptr);
  delete v->window;
  delete v;
}

void QtBackend::TextChanged(HWND w) {
  const QString text = Text(GetControlInfo(w).text);
  if (DialogView* v = DialogOf(w)) {
    v->window->setWindowTitle(text);
    return;
  }
  ControlView* cv = ControlOf(w);
  if (cv == nullptr) return;
  switch (cv->kind) {
    case ControlKind::Static:
      static_cast<QLabel*>(cv->widget)->setText(text);
      break;
    case ControlKind::GroupBox:
      static_cast<QGroupBox*>(cv->widget)->setTitle(text);
      break;
    case ControlKind::Edit: {
      auto* edit = static_cast<QLineEdit*>(cv->widget);
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(cv->widget);
      QSignalBlocker block(combo);
      const int sel = ListSelection(w);
      if (combo->currentIndex() != sel && sel < combo->count()) combo->setCurrentIndex(sel);
      if (combo->currentText() != text) combo->setEditText(text);
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::OwnerDrawButton:
      static_cast<QAbstractButton*>(cv->widget)->setText(text);
      break;
    case ControlKind::Frame:
    case ControlKind::ListBox:
      break;
  }
}

void QtBackend::CheckChanged(HWND ctl) {
  ControlView* cv = ControlOf(ctl);
  if (cv == nullptr) return;
  if (cv->kind != ControlKind::CheckBox && cv->kind != ControlKind::RadioButton) return;
  static_cast<QAbstractButton*>(cv->widget)->setChecked(GetControlInfo(ctl).check == BST_CHECKED);
}

void QtBackend::EnableChanged(HWND w) {
  const bool enabled = GetControlInfo(w).enabled;
  if (DialogView* v = DialogOf(w)) {
    v->window->setEnabled(enabled);
  } else if (ControlView* cv = ControlOf(w)) {
    cv->widget->setEnabled(enabled);
  }
}

void QtBackend::ListChanged(HWND ctl, ListChange what, int index) {
  ControlView* cv = ControlOf(ctl);
  if (cv == nullptr) return;
  if (cv->model) {
    cv->model->Note(what, index);
    return;
  }
  if (cv->kind != ControlKind::ComboBox) return;
  // The address history: a short list, added to at the end.
  auto* combo = static_cast<QComboBox*>(cv->widget);
  {
    QSignalBlocker block(combo);
    switch (what) {
      case ListChange::Added:
      case ListChange::Inserted:
        combo->insertItem(index, Text(ListItemText(ctl, index)));
        break;
      case ListChange::Deleted:
        combo->removeItem(index);
        break;
      case ListChange::Changed:
        combo->setItemText(index, Text(ListItemText(ctl, index)));
        break;
      case ListChange::Reset:
        combo->clear();
        break;
      case ListChange::Selection:
        break;
    }
  }
  TextChanged(ctl);  // an insertion may have put an item into the edit field
}

void QtBackend::Invalidate(HWND w) {
  if (DialogView* v = DialogOf(w)) {
    v->window->update();
    return;
  }
  ControlView* cv = ControlOf(w);
  if (cv == nullptr) return;
  if (cv->kind == ControlKind::ListBox) {
    static_cast<QListView*>(cv->widget)->viewport()->update();
    return;
  }
  cv->widget->update();
  // A minimized window gets no paints; the procedure still hears of each
  // one it asked for, as its paint may also set the window's title.
  if (cv->kind == ControlKind::OwnerDrawButton && cv->dialog->window->isMinimized() &&
      !cv->paintQueued) {
    cv->paintQueued = true;
    QTimer::singleShot(0, cv->widget, [cv] {
      cv->paintQueued = false;
      if (cv->dialog->window->isMinimized()) DrawItem(*cv);
    });
  }
}

bool QtBackend::IsIconic(HWND dlg) {
  DialogView* v = DialogOf(dlg);
  return v && v->window->isMinimized();
}

void QtBackend::ClientRect(HWND w, RECT* rect) {
  QWidget* widget = nullptr;
  if (DialogView* v = DialogOf(w)) {
    widget = v->window;
  } else if (ControlView* cv = ControlOf(w)) {
    widget = cv->widget;
  }
  if (widget == nullptr) {
    DialogBackend::ClientRect(w, rect);
    return;
  }
  *rect = RECT{0, 0, widget->width(), widget->height()};
}

LRESULT QtBackend::RunModal(HWND dlg) {
  LRESULT result = -1;
  if (DialogEnded(dlg, &result)) return result;
  if (DialogView* v = DialogOf(dlg)) {
    ShowDialog(*v);
    v->window->raise();
    v->window->activateWindow();
  }
  QEventLoop loop;
  modal_.emplace_back(dlg, &loop);
  Wake();  // messages posted before the loop ran
  loop.exec();
  modal_.pop_back();
  DialogEnded(dlg, &result);
  return result;
}

void QtBackend::Wake() {
  if (drainQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(waker_, [this] { Drain(); }, Qt::QueuedConnection);
}

void QtBackend::Drain() {
  drainQueued_ = false;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  for (auto& [dlg, loop] : modal_) {
    if (DialogEnded(dlg, nullptr)) loop->quit();
  }
}

int QtBackend::ShowMessageBox(HWND owner, const char* text, const char* caption, UINT /*type*/) {
  QMessageBox box(QMessageBox::Information, Text(caption), Text(text), QMessageBox::Ok,
                  WindowOf(owner));
  box.setTextFormat(Qt::PlainText);  // a file name is shown as named, never read as markup
  // A window manager cuts a title that is wider than its window: the box is
  // made wide enough for its title, with room for the title bar's icon and
  // buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const int wide = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + 4 * bar;
    grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
  box.exec();
  return IDOK;
}

QWidget* QtBackend::WindowOf(HWND dlg) {
  DialogView* v = DialogOf(dlg);
  return v ? v->window : nullptr;
}

QWidget* QtBackend::WidgetOf(HWND ctl) {
  ControlView* cv = ControlOf(ctl);
  return cv ? cv->widget : nullptr;
}

// DejaVu Sans is installed with the program's packages, and measured: every
// text of both templates fits its control in it.
QFont QtBackend::DialogFont(const DialogTemplate* t) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(t && t->pointSize > 0 ? t->pointSize : 8);
  return f;
}

QRect QtBackend::DialogRect(HWND dlg, int x, int y, int cx, int cy) {
  DialogView fallback;
  std::tie(fallback.unitX, fallback.unitY) = Units(DialogFont(nullptr));
  const DialogView* v = DialogOf(dlg);
  if (v == nullptr) v = &fallback;
  return QRect(v->X(x), v->Y(y), v->X(cx), v->Y(cy));
}

}  // namespace plat
