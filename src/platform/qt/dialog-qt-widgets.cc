// The Qt backend's widgets: the dialog window, the owner-drawn button, the
// list box's model, delegate and view, and the replay of what a dialog
// procedure drew.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <vector>

#include "platform/qt/dialog-qt-views.h"

namespace plat::qtview {

// Carries events between Qt widgets and a dialog procedure written for window messages. An
// owner-drawn button paints by sending WM_DRAWITEM while g_capture names a vector to fill; the
// sink appends the procedure's GDI calls there and Replay paints them. List changes are noted by
// ItemModel and applied by Sync from the event loop, after which TabDelegate draws the rows and
// ListBoxView adds the focus mark. Closing and minimizing are only posted as messages, while
// resizing is handled here by LayOut. The backend slot's isDialog flag decides which view type a
// handle is cast to.
DialogView* DialogOf(HWND w) {
  auto* v = static_cast<View*>(GetBackendData(w));
  return v && v->isDialog ? static_cast<DialogView*>(v) : nullptr;
}

// Gives nullptr for a dialog's handle as well as for an empty slot, so a caller can try DialogOf
// first and then this.
ControlView* ControlOf(HWND w) {
  auto* v = static_cast<View*>(GetBackendData(w));
  return v && !v->isDialog ? static_cast<ControlView*>(v) : nullptr;
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

struct Capture {
  HWND ctl = nullptr;
  std::vector<GdiCall>* out = nullptr;
};
// Points at a local vector of the running DrawItem; out is null when none is running, and drawing
// is then dropped.
Capture g_capture;

QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The GDI rectangle from (left, top) up to, not including, (right, bottom);
// empty when inverted.
QRect Area(const RECT& r) {
  // RECT{2, 3, 10, 8} becomes 8 by 5 pixels at (2, 3), covering columns 2 to 9 and rows 3 to 7.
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
      // A one-pixel outline covers one pixel more than the rectangle's width and height, so an 8
      // by 5 area is outlined as 7 by 4 to stay inside the fill.
      p.drawRect(area.adjusted(0, 0, -1, -1));
      continue;
    }
    const bool clipped = (c.options & ETO_CLIPPED) != 0;
    if (clipped && area.isEmpty()) continue;
    // Keeps this call's clip from cutting off the calls after it.
    p.save();
    if (clipped) p.setClipRect(area);
    if ((c.options & ETO_OPAQUE) && !area.isEmpty()) p.fillRect(area, Color(c.back));
    p.setPen(Color(c.text));
    // The origin is the text cell's top left corner.
    p.drawText(c.x, c.y + fm.ascent(), QString::fromUtf8(c.str.data(), static_cast<int>(c.str.size())));
    p.restore();
  }
}

}  // namespace

void CaptureDrawing(HWND ctl, const std::vector<GdiCall>& calls) {
  if (g_capture.out && ctl == g_capture.ctl) {
    g_capture.out->insert(g_capture.out->end(), calls.begin(), calls.end());
  }
}

// The previous capture is put back afterwards, so a procedure that causes another control to be
// drawn meanwhile still has the rest of its own drawing collected. The message carries the
// control's ID only; its lParam is 0.
std::vector<GdiCall> DrawItem(const ControlView& cv) {
  std::vector<GdiCall> calls;
  Capture saved = g_capture;
  g_capture = Capture{cv.ctl, &calls};
  SendMessage(cv.dialog->dlg, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(cv.ctl)), 0);
  g_capture = saved;
  return calls;
}

// ---------------------------------------------------------------------------
// The dialog window.

void DialogWindow::reject() { Post(view_->dlg, WM_COMMAND, IDCANCEL, 0); }

void DialogWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  Post(view_->dlg, WM_COMMAND, IDCANCEL, 0);
}

// Posts WM_SIZE only when the minimized state flips; going from normal to maximized posts nothing.
void DialogWindow::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
  const bool is = windowState() & Qt::WindowMinimized;
  // Width in the low word, height in the high word: 800 by 600 gives 600 * 65536 + 800.
  const LPARAM size = (width() & 0xFFFF) | ((height() & 0xFFFF) << 16);
  if (is && !was) Post(view_->dlg, WM_SIZE, SIZE_MINIMIZED, size);
  if (was && !is) {
    Post(view_->dlg, WM_SIZE, (windowState() & Qt::WindowMaximized) ? SIZE_MAXIMIZED : SIZE_RESTORED,
         size);
  }
}

void DialogWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  LayOut(*view_);
}

void LayOut(DialogView& v) {
  if (v.grower == nullptr) return;
  // A window smaller than the template counts as no gain, so controls never shrink below their
  // template places.
  const int dw = std::max(0, v.window->width() - v.baseSize.width());
  const int dh = std::max(0, v.window->height() - v.baseSize.height());
  if (QSize(dw, dh) == v.grown) return;  // as placed (a control may have been moved since)
  v.grown = QSize(dw, dh);
  const QRect list = v.grower->base;
  for (auto& cv : v.controls) {
    // Starts from the template place each time, so repeated resizing does not add up.
    QRect r = cv->base;
    if (cv.get() == v.grower) {
      r.adjust(0, 0, dw, dh);
    } else if (r.top() >= list.bottom()) {
      r.translate(0, dh);
      // With a list at left 10 and 200 wide, a control 200 wide gets dw wider, a narrower one at
      // left 60 (10 + 200 / 4) or beyond moves right by dw, and one at left 59 only moves down.
      if (r.width() >= list.width()) {
        r.setWidth(r.width() + dw);
      } else if (r.left() >= list.left() + list.width() / 4) {
        r.translate(dw, 0);
      }
    }
    if (cv->widget->geometry() != r) cv->widget->setGeometry(r);
  }
}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
  std::vector<GdiCall> calls = DrawItem(*cv_);
  QPainter p(this);
  Replay(p, calls);
}

// ---------------------------------------------------------------------------
// The list box.

QVariant ItemModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  // The temporary string lives until Text has copied it into the QString.
  if (shown_ != nullptr) return Text(shown_(ListItemText(cv_->ctl, index.row())).c_str());
  return Text(ListItemText(cv_->ctl, index.row()));
}

void ItemModel::Note(ListChange what, int index) {
  switch (what) {
    case ListChange::Added:
      break;  // the count tells
    case ListChange::Changed:
      // Once 64 distinct rows are held the list stops growing, and its full size tells Sync to use
      // the first-to-last range, which is still kept up to date. Rows 5, 9, 5 give the entries 5
      // and 9.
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
      // Indexes noted earlier may now mean other rows, so Sync drops them and resets the model.
      reset_ = true;
      break;
  }
  if (queued_) return;
  queued_ = true;
  // With the model as context, the call is dropped if the model is destroyed first.
  QTimer::singleShot(0, this, [this] { Sync(); });
}

// The row count is brought up to date first, since the row updates and the selection are checked
// against it.
void ItemModel::Sync() {
  queued_ = false;
  const int n = ListItemCount(cv_->ctl);
  if (reset_ || n < rows_) {
    beginResetModel();
    rows_ = n;
    endResetModel();
    // A reset makes the view forget its selection, so it is applied again from the store.
    selection_ = true;
  } else if (n > rows_) {
    // Going from 10 to 13 rows announces rows 10 to 12; rows_ may change only between the begin
    // and end calls.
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
    // Selection signals that lead back to UserSelected while this is set must not be written to
    // the store as the user's choice.
    applying_ = true;
    if (sel >= 0 && sel < rows_) {
      view_->selectionModel()->setCurrentIndex(index(sel), QItemSelectionModel::ClearAndSelect);
      view_->scrollTo(index(sel));
    } else {
      // The current index stays, so the focus mark can sit on an unselected row.
      view_->selectionModel()->clearSelection();
    }
    applying_ = false;
  }
}

void ItemModel::UserSelected(int row) {
  if (!applying_) UserSetSelection(cv_->ctl, row);
}

int TabDelegate::RowHeight(const QFont& font) { return QFontMetrics(font).height() + 2; }

void TabDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem o(option);
  initStyleOption(&o, index);
  const QString text = o.text;
  // The style then draws only the background and selection; the text is drawn below, part by part.
  o.text.clear();
  o.state &= ~QStyle::State_HasFocus;  // the view draws its own focus mark
  const QWidget* w = o.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);

  const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
  const QFontMetrics fm(o.font);
  // Without a tab stop set, 32 dialog units apply: 48 pixels when unitX is 6.
  int stop = cv_->dialog->X(ListTabStop(cv_->ctl) > 0 ? ListTabStop(cv_->ctl) : 32);
  // Rounding can give 0, which would divide by zero below.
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
  // With stops every 48 pixels, a part ending at 30 is followed by one at 48. A scroll bar of 16
  // pixels moves that stop to 32, and a part ending at 40 then goes on to 80.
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
    // In 200 pixels, a last part 60 wide due at 160 is pulled back to 140. It never starts before
    // the part ahead of it; if still too wide there, it is cut short itself.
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
    // A part whose successor was pulled back onto its start has no room left and is not drawn.
    if (room <= 0) continue;
    p->drawText(QRect(r.left() + left, r.top(), room, r.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }
  p->restore();
}

void ListBoxView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBoxView::paintEvent(QPaintEvent* e) {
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

void ListBoxView::focusInEvent(QFocusEvent* e) {
  QListView::focusInEvent(e);
  // The mark depends on hasFocus(), so a focus change needs a repaint; the whole viewport is used
  // because the mark may lie where there is no row.
  viewport()->update();
}

void ListBoxView::focusOutEvent(QFocusEvent* e) {
  QListView::focusOutEvent(e);
  viewport()->update();
}

}  // namespace plat::qtview
