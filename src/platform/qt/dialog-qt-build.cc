// The Qt backend's building of a dialog from its template: a widget per
// control, placed in dialog units of the dialog font, in tab order.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/qt/dialog-fit-qt.h"
#include "platform/qt/dialog-qt-views.h"
#include "platform/qt/dialog-qt.h"

namespace plat::qtview {

namespace {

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

// A click on the button is the control's WM_COMMAND to its dialog.
void PostClicks(ControlView& cv, QAbstractButton* button) {
  const HWND dlg = cv.dialog->dlg;
  const HWND ctl = cv.ctl;
  const WPARAM id = static_cast<WPARAM>(GetControlInfo(ctl).id);
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [dlg, ctl, id] { Post(dlg, WM_COMMAND, id, HandleParam(ctl)); });
}

QWidget* MakeLabel(const ControlInfo& info, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // texts from pages are shown, never interpreted
  label->setAlignment(StaticAlignment(info.style));
  if (info.style & WS_BORDER) label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setText(Text(info.text));
  return label;
}

QWidget* MakeFrame(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  QPalette pal = frame->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  frame->setPalette(pal);
  return frame;
}

QWidget* MakeEdit(HWND ctl, const ControlInfo& info, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  if (info.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
  edit->setFrame((info.style & WS_BORDER) != 0);
  edit->setText(Text(info.text));
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [ctl](const QString& t) { UserSetText(ctl, t.toUtf8().constData()); });
  return edit;
}

QWidget* MakeComboBox(HWND ctl, const ControlInfo& info, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);  // the field holds what was typed, nothing more
  combo->setMaxVisibleItems(8);
  combo->setEditText(Text(info.text));
  QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                   [ctl](const QString& t) { UserSetText(ctl, t.toUtf8().constData()); });
  QObject::connect(combo, &QComboBox::activated, combo, [ctl](int index) { UserSetSelection(ctl, index); });
  return combo;
}

QWidget* MakePushButton(ControlView& cv, const ControlInfo& info, QWidget* parent) {
  auto* button = new QPushButton(Text(info.text), parent);
  button->setDefault(info.kind == ControlKind::DefPushButton);
  PostClicks(cv, button);
  return button;
}

QWidget* MakeCheckBox(ControlView& cv, const ControlInfo& info, QWidget* parent) {
  auto* box = new QCheckBox(Text(info.text), parent);
  if (cv.dialog->shrunk) box->setStyle(cv.dialog->shrunk.get());
  box->setChecked(info.check == BST_CHECKED);
  const HWND ctl = cv.ctl;
  QObject::connect(box, &QCheckBox::clicked, box,
                   [ctl](bool on) { UserSetCheck(ctl, on ? BST_CHECKED : BST_UNCHECKED); });
  PostClicks(cv, box);
  return box;
}

// Exclusivity is ours: the program may also clear every button of the
// group, which an exclusive Qt group does not allow.
QWidget* MakeRadioButton(ControlView& cv, const ControlInfo& info, QWidget* parent) {
  auto* radio = new QRadioButton(Text(info.text), parent);
  if (cv.dialog->shrunk) radio->setStyle(cv.dialog->shrunk.get());
  radio->setAutoExclusive(false);
  radio->setChecked(info.check == BST_CHECKED);
  ControlView* self = &cv;
  QObject::connect(radio, &QRadioButton::clicked, radio, [self] { RadioClicked(*self); });
  PostClicks(cv, radio);
  return radio;
}

QWidget* MakeListBox(ControlView& cv, const ControlInfo& info, QWidget* parent) {
  auto* list = new ListBoxView(parent);
  list->setUniformItemSizes(true);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy((info.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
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

QWidget* MakeOwnerDrawnButton(ControlView& cv, QWidget* parent) {
  auto* button = new OwnerDrawnButton(&cv, parent);
  PostClicks(cv, button);
  return button;
}

QWidget* MakeWidget(ControlView& cv, QWidget* parent) {
  const ControlInfo info = GetControlInfo(cv.ctl);
  switch (info.kind) {
    case ControlKind::Static:
      return MakeLabel(info, parent);
    case ControlKind::Frame:
      return MakeFrame(parent);
    case ControlKind::GroupBox:
      return new QGroupBox(Text(info.text), parent);
    case ControlKind::Edit:
      return MakeEdit(cv.ctl, info, parent);
    case ControlKind::ComboBox:
      return MakeComboBox(cv.ctl, info, parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      return MakePushButton(cv, info, parent);
    case ControlKind::CheckBox:
      return MakeCheckBox(cv, info, parent);
    case ControlKind::RadioButton:
      return MakeRadioButton(cv, info, parent);
    case ControlKind::ListBox:
      return MakeListBox(cv, info, parent);
    case ControlKind::OwnerDrawButton:
      return MakeOwnerDrawnButton(cv, parent);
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
      // An owner-drawn control draws no focus mark: it never takes the focus.
      target->setFocusPolicy(cv->kind == ControlKind::OwnerDrawButton ? Qt::NoFocus : Qt::ClickFocus);
      continue;
    }
    target->setFocusPolicy(Qt::StrongFocus);
    if (previous) QWidget::setTabOrder(previous, target);
    previous = target;
  }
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

}  // namespace

DialogView* Build(HWND dlg) {
  const DialogTemplate* tmpl = GetDialogTemplateOf(dlg);
  auto* v = new DialogView;
  v->dlg = dlg;
  auto* win = new DialogWindow(v);
  v->window = win;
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
    cv->base = area;
    if (cv->kind == ControlKind::ListBox && v->grower == nullptr) v->grower = cv.get();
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
  v->baseSize = size;
  if (v->grower != nullptr) {
    // Grows from its template size, never below it; maximizable.
    win->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    win->setMinimumSize(size);
    win->resize(size);
  } else {
    win->setFixedSize(size);
  }
  win->move(InsideArea(area.topLeft() + QPoint(v->X(self.x), v->Y(self.y)), size.grownBy(ExpectedFrame()), area));
  SetBackendData(dlg, v);
  return v;
}

void ShowDialog(DialogView& v) {
  if (v.window->isVisible()) return;
  v.window->show();
  FocusFirst(v);
  QWidget* window = v.window;
  for (int ms : {0, 250}) QTimer::singleShot(ms, window, [window] { KeepInside(window); });
}

}  // namespace plat::qtview

namespace plat {

using namespace qtview;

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
