// The Qt backend: a window per dialog, a widget per control, signals turned
// into window messages. No program logic: what a message means is the dialog
// procedure's business.
//
// This file holds the backend itself; the widgets (dialog-qt-widgets.cc) and
// the building of a dialog from its template (dialog-qt-build.cc) have files
// of their own.
#include "platform/qt/dialog-qt.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>

#include <chrono>

#include "platform/gdi.h"
#include "platform/pump.h"
#include "platform/qt/dialog-qt-views.h"

namespace plat {

using namespace qtview;

namespace {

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
  if (auto* area = qobject_cast<QAbstractScrollArea*>(cv->widget)) {
    area->viewport()->update();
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
  // A box naming a path or an address offers to copy it; OK stays the
  // default, so Enter only closes the box.
  const QString copyText = Text(MessageBoxCopyText());
  QPushButton* copy = nullptr;
  if (!copyText.isEmpty()) {
    copy = box.addButton(QCoreApplication::translate("QLineEdit", "&Copy"), QMessageBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, copy,
                     [copyText] { QGuiApplication::clipboard()->setText(copyText); });
  }
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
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

void QtBackend::ReplaceWidget(HWND ctl, QWidget* replacement) {
  ControlView* cv = ControlOf(ctl);
  if (cv == nullptr || replacement == nullptr || replacement == cv->widget) return;
  QWidget* old = cv->widget;
  replacement->setParent(old->parentWidget());
  replacement->setGeometry(old->geometry());
  replacement->setProperty("controlId", old->property("controlId"));
  replacement->setEnabled(old->isEnabled());
  replacement->show();
  old->setFocusPolicy(Qt::NoFocus);
  old->hide();
  cv->widget = replacement;
}

QAbstractItemModel* QtBackend::ListModelOf(HWND ctl) {
  ControlView* cv = ControlOf(ctl);
  return cv ? cv->model : nullptr;
}

void QtBackend::SetRowText(HWND list, std::string (*shown)(const std::string& text)) {
  ControlView* cv = ControlOf(list);
  if (cv != nullptr && cv->model != nullptr) cv->model->SetRowText(shown);
}
}  // namespace plat
