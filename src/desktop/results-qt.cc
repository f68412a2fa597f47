// The queue as a results view. The list box stays the store: a table model
// reads its rows (with what each check learnt, see ReadQueueRow) into
// columns, a sort and filter model on top decides what the view shows and in
// which order, so sorting or filtering never touches the queue, the report
// or the run. The view takes the list's place in the window, under a bar
// (filter, find, previous and next failure, Export) and over a line of
// counts.
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "base/bstr.h"
#include "ci/ci-internal.h"
#include "desktop/queue-qt.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "platform/qt/dialog-qt.h"
#include "report/messages.h"
#include "state/globals.h"

using namespace plat;

namespace {

QString Q(const char* s) { return QString::fromUtf8(s ? s : ""); }
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A message with one text put in.
std::string Printf(int id, const std::string& value) {
  std::vector<char> out(value.size() + std::strlen(MessageText(id)) + 1);
  bstr::FormatP(out.data(), out.size(), MessageText(id), value.c_str());
  return out.data();
}

// A CSV field (RFC 4180): quoted, its quotes doubled, when it holds a
// comma, a quote or a line end.
QString CsvField(const QString& s) {
  if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\r')) &&
      !s.contains(QLatin1Char('\n'))) {
    return s;
  }
  QString q = s;
  q.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

QString PlainTip(const std::string& text) {
  // As rich text with everything escaped, so a page's address is shown as it
  // is, never read as markup.
  return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Q(text).toHtmlEscaped());
}

// ---------------------------------------------------------------------------
// How a kind looks: a colour and an icon of its own shape, so that the kind
// is told by more than colour.

enum class Look { kWaiting, kOk, kSkipped, kRedirect, kWarning, kError };

Look LookOf(const QueueRow& row) {
  if (!row.checked) return Look::kWaiting;
  if (row.kind == LinkKind::kOk) return Look::kOk;
  if (row.kind == LinkKind::kSkipped) return Look::kSkipped;
  if (!row.failed) return Look::kRedirect;  // a redirect, or an excluded 302
  return std::strcmp(KindLevel(row.kind), "error") == 0 ? Look::kError : Look::kWarning;
}

QColor ColourOf(Look look) {
  switch (look) {
    case Look::kWaiting:
    case Look::kSkipped:
      return QColor(0x70, 0x70, 0x70);
    case Look::kOk:
      return QColor(0x1a, 0x6b, 0x1a);
    case Look::kRedirect:
      return QColor(0x1f, 0x4f, 0x9f);
    case Look::kWarning:
      return QColor(0x9a, 0x5b, 0x00);
    case Look::kError:
      return QColor(0xb0, 0x10, 0x10);
  }
  return QColor(Qt::black);
}

// The icon of a row: its shape tells the look (a disc for ok, skipped and
// the failures that are the link's fault, a square for a redirect, a
// triangle for the failures that may be the server's, a ring for an item
// still waiting), the sign inside it the kind.
QIcon IconOf(Look look, LinkKind kind, int size) {
  QPixmap pix(size, size);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = ColourOf(look);
  const qreal s = size;
  const QRectF box(1, 1, s - 2, s - 2);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  switch (look) {
    case Look::kWaiting:
      p.setPen(QPen(c, 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(box.adjusted(s / 6, s / 6, -s / 6, -s / 6));
      p.end();
      return QIcon(pix);
    case Look::kRedirect:
      p.drawRoundedRect(box, s / 5, s / 5);
      break;
    case Look::kWarning: {
      QPainterPath triangle;
      triangle.moveTo(s / 2, 0.5);
      triangle.lineTo(s - 0.5, s - 1);
      triangle.lineTo(0.5, s - 1);
      triangle.closeSubpath();
      p.drawPath(triangle);
      break;
    }
    default:
      p.drawEllipse(box);
      break;
  }
  QPen white(Qt::white, std::max<qreal>(1.5, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(white);
  p.setBrush(Qt::NoBrush);
  const qreal top = look == Look::kWarning ? s * 0.12 : 0;  // a triangle's sign sits lower
  auto at = [&](qreal x, qreal y) { return QPointF(s * x, s * y + top * (1 - y)); };
  auto mark = [&] {  // "!"
    p.drawLine(at(0.5, 0.3), at(0.5, 0.6));
    p.drawPoint(at(0.5, 0.8));
  };
  if (look == Look::kRedirect) kind = LinkKind::kRedirect;
  switch (kind) {
    case LinkKind::kOk:  // a tick
      p.drawPolyline(QPolygonF({at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.34)}));
      break;
    case LinkKind::kSkipped:  // a bar
    case LinkKind::kBlocked:
      p.drawLine(at(0.3, 0.55), at(0.7, 0.55));
      break;
    case LinkKind::kRedirect:  // an arrow
      p.drawLine(at(0.25, 0.5), at(0.72, 0.5));
      p.drawPolyline(QPolygonF({at(0.52, 0.3), at(0.74, 0.5), at(0.52, 0.7)}));
      break;
    case LinkKind::kBroken:  // a cross
      p.drawLine(at(0.32, 0.32), at(0.68, 0.68));
      p.drawLine(at(0.68, 0.32), at(0.32, 0.68));
      break;
    case LinkKind::kRefused:  // a slash
      p.drawLine(at(0.66, 0.28), at(0.34, 0.72));
      break;
    case LinkKind::kDns: {  // a question mark
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setBold(true);
      f.setPixelSize(std::max(6, static_cast<int>(s * 0.72)));
      p.setFont(f);
      p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case LinkKind::kTls:  // a padlock
      p.drawRect(QRectF(at(0.33, 0.5), at(0.67, 0.72)));
      p.drawArc(QRectF(at(0.38, 0.26), at(0.62, 0.58)), 0, 180 * 16);
      break;
    case LinkKind::kThrottled:  // a pause
      p.drawLine(at(0.4, 0.38), at(0.4, 0.75));
      p.drawLine(at(0.6, 0.38), at(0.6, 0.75));
      break;
    case LinkKind::kTimeout:  // a clock's hands
      p.drawPolyline(QPolygonF({at(0.5, 0.35), at(0.5, 0.62), at(0.66, 0.62)}));
      break;
    case LinkKind::kPartial:  // three dots
      for (qreal x : {0.3, 0.5, 0.7}) p.drawPoint(at(x, 0.68));
      break;
    case LinkKind::kInvalid:
    case LinkKind::kServer:
    default:  // a kind of its own has its level's sign
      if (look == Look::kError && kind != LinkKind::kInvalid) {
        p.drawLine(at(0.32, 0.32), at(0.68, 0.68));
        p.drawLine(at(0.68, 0.32), at(0.32, 0.68));
      } else {
        mark();
      }
      break;
  }
  p.end();
  return QIcon(pix);
}

// ---------------------------------------------------------------------------
// The table: one row per queue item, in the queue's order.

enum Column { kAddressColumn, kResultColumn, kKindColumn, kFoundOnColumn, kColumnCount };
constexpr int kSortRole = Qt::UserRole + 1;

class ResultsModel : public QAbstractTableModel {
 public:
  ResultsModel(HWND dlg, QAbstractItemModel* source, QObject* parent)
      : QAbstractTableModel(parent), dlg_(dlg), source_(source) {
    // Rows appended to the queue are cached at once but shown in batches:
    // each time the view learns of new rows it lays all of them out again,
    // so a queue of a million rows is announced a twentieth of its length at
    // a time (and every 200 ms), never row by row. A small queue, a row the
    // run reaches and any insert elsewhere show everything at once.
    flush_.setSingleShot(true);
    flush_.setInterval(200);
    connect(&flush_, &QTimer::timeout, this, [this] { Flush(); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
      const size_t n = static_cast<size_t>(last - first + 1);
      if (first == static_cast<int>(rows_.size())) {
        rows_.resize(rows_.size() + n);
        for (int r = first; r <= last; ++r) Refresh(r);
        const size_t pending = rows_.size() - static_cast<size_t>(shown_);
        if (shown_ < kBatchFrom || pending * 20 >= static_cast<size_t>(shown_)) {
          Flush();
        } else if (!flush_.isActive()) {
          flush_.start();
        }
      } else {
        Flush();
        beginInsertRows(QModelIndex(), first, last);
        rows_.insert(rows_.begin() + first, n, Cached{});
        for (int r = first; r <= last; ++r) Refresh(r);
        shown_ = static_cast<int>(rows_.size());
        endInsertRows();
      }
      if (countsChanged) countsChanged();
    });
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
      running_ = -1;
      beginResetModel();
    });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
      RebuildAll();
      endResetModel();
      if (countsChanged) countsChanged();
    });
    connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
      const int last = std::min(to.row(), static_cast<int>(rows_.size()) - 1);
      for (int r = from.row(); r <= last; ++r) Refresh(r);
      if (last >= shown_) Flush();  // the run reached a row not shown yet
      if (from.row() <= last) emit dataChanged(index(from.row(), 0), index(last, kColumnCount - 1));
      if (countsChanged) countsChanged();
    });
    RebuildAll();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const int kTitles[] = {kMsgColumnAddress, kMsgColumnResult, kMsgColumnKind, kMsgColumnFoundOn};
    return section >= 0 && section < kColumnCount ? Q(MessageText(kTitles[section])) : QVariant();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Cached& c = rows_[static_cast<size_t>(index.row())];
    const int col = index.column();
    switch (role) {
      case Qt::DisplayRole:
        return Shown(c, col);
      case kSortRole:
        if (col == kResultColumn) {
          // By the number first ("0", "200" for Ok, "301 → 404", "404"),
          // then the words; items still waiting last.
          long code = std::strtol(c.row.result.c_str(), nullptr, 10);
          if (c.row.kind == LinkKind::kSkipped) code = 100;
          if (c.row.result == "Ok") code = 200;
          return QStringLiteral("%1 %2").arg(c.row.checked ? code : 9999, 4, 10, QLatin1Char('0')).arg(Shown(c, col));
        }
        return Shown(c, col).toCaseFolded();
      case Qt::ForegroundRole:
        return ColourOf(LookOf(c.row));
      case Qt::FontRole:
        if (index.row() == running_ && RunLoopActive()) {
          // The item the run is checking now stands out.
          QFont bold = font_;
          bold.setBold(true);
          return bold;
        }
        return {};
      case Qt::DecorationRole:
        if (col == kAddressColumn) return IconFor(c.row);
        return {};
      default:
        return {};
    }
  }

  const QueueRow& Row(int r) const { return rows_[static_cast<size_t>(r)].row; }

  // The number of checked items of each kind.
  const long long (&Counts() const)[kLinkKindCount] { return counts_; }

  void SetIconSize(int size) { iconSize_ = size; icons_.clear(); }
  void SetFont(const QFont& font) { font_ = font; }

  // The row the run has selected, the one it checks; -1 for none.
  void SetRunning(int row) {
    if (row >= shown_) Flush();
    if (row == running_) return;
    const int before = running_;
    running_ = row;
    for (int r : {before, row}) {
      if (r >= 0 && r < shown_) emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
    }
  }

  // Called when a row was checked or the queue emptied.
  std::function<void()> countsChanged;

 private:
  // A row's texts are made when the view asks for them (the rows in sight),
  // so a queue of a million rows keeps one copy of each.
  struct Cached {
    QueueRow row;
  };

  static QString Shown(const Cached& c, int col) {
    switch (col) {
      case kAddressColumn:
        return Q(c.row.address);
      case kResultColumn:
        return c.row.checked ? Q(c.row.result) : Q(MessageText(kMsgNotChecked));
      case kKindColumn:
        return c.row.checked ? Q(clireport::KindWord(c.row.kind, 1, bFrench != 0)) : QString();
      case kFoundOnColumn:
        return Q(c.row.foundOn);
      default:
        return {};
    }
  }

  QIcon IconFor(const QueueRow& row) const {
    const Look look = LookOf(row);
    const int key = static_cast<int>(look) * 256 + static_cast<int>(row.kind);
    auto it = icons_.find(key);
    if (it == icons_.end()) it = icons_.emplace(key, IconOf(look, row.kind, iconSize_)).first;
    return it->second;
  }

  void Count(const QueueRow& row, int delta) {
    if (row.checked) counts_[static_cast<int>(row.kind)] += delta;
  }

  void Refresh(int r) {
    Cached& c = rows_[static_cast<size_t>(r)];
    Count(c.row, -1);
    if (!ReadQueueRow(dlg_, r, &c.row)) c.row = QueueRow{};
    Count(c.row, +1);
  }

  void RebuildAll() {
    flush_.stop();
    rows_.assign(static_cast<size_t>(source_->rowCount()), Cached{});
    for (long long& n : counts_) n = 0;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) Refresh(r);
    shown_ = static_cast<int>(rows_.size());
  }

  // The view learns of every row cached but not shown yet.
  void Flush() {
    flush_.stop();
    const int n = static_cast<int>(rows_.size());
    if (shown_ >= n) return;
    beginInsertRows(QModelIndex(), shown_, n - 1);
    shown_ = n;
    endInsertRows();
  }

  static constexpr int kBatchFrom = 1000;  // rows shown one by one below this

  HWND dlg_;
  QAbstractItemModel* source_;
  std::vector<Cached> rows_;
  int shown_ = 0;  // the rows the view knows of: rows_ past them wait for Flush
  QTimer flush_;
  long long counts_[kLinkKindCount] = {};
  int iconSize_ = 12;
  mutable std::map<int, QIcon> icons_;
  QFont font_;
  int running_ = -1;
};

// ---------------------------------------------------------------------------
// What the view shows: a filter and a find text over the table, sorted by a
// column or in the queue's own order.

enum Filter { kShowAll, kShowFailures, kShowRedirects, kShowKind };

class ResultsFilter : public QSortFilterProxyModel {
 public:
  ResultsFilter(ResultsModel* table, QObject* parent) : QSortFilterProxyModel(parent), table_(table) {
    setSourceModel(table);
    setSortRole(kSortRole);
    setDynamicSortFilter(true);
  }

  void SetFilter(Filter filter, LinkKind kind) {
    filter_ = filter;
    kind_ = kind;
    invalidateFilter();
  }
  void SetFind(const QString& text) {
    find_ = text;
    invalidateFilter();
  }

 protected:
  // Equal keys keep the queue's order, ascending or descending.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const QString a = left.data(kSortRole).toString(), b = right.data(kSortRole).toString();
    const int order = a.compare(b);
    if (order != 0) return order < 0;
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
  }

  bool filterAcceptsRow(int r, const QModelIndex&) const override {
    const QueueRow& row = table_->Row(r);
    switch (filter_) {
      case kShowAll:
        break;
      case kShowFailures:
        if (!row.failed) return false;
        break;
      case kShowRedirects:
        if (!row.checked || !row.redirect) return false;
        break;
      case kShowKind:
        if (!row.checked || row.kind != kind_) return false;
        break;
    }
    if (find_.isEmpty()) return true;
    for (int col = 0; col < kColumnCount; ++col) {
      if (table_->index(r, col).data().toString().contains(find_, Qt::CaseInsensitive)) return true;
    }
    return false;
  }

 private:
  ResultsModel* table_;
  Filter filter_ = kShowAll;
  LinkKind kind_ = LinkKind::kOk;
  QString find_;
};

/// The results view of one dialog and what it acts with.
class Results : public QObject {
 public:
  Results(HWND dlg, QWidget* window, QAbstractItemModel* source);

  QWidget* box() const { return box_; }
  QTreeView* view() const { return view_; }
  ResultsModel* table() const { return table_; }
  ResultsFilter* filter() const { return filter_; }
  QLabel* counts() const { return counts_; }
  HWND dlg() const { return dlg_; }

  // Moves to the next (or previous) failing row in the view's order, from
  // the current row, round to the other end.
  void NextFailure(bool forward);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int SourceRow(const QModelIndex& index) const {
    if (!index.isValid()) return -1;
    const QModelIndex s = filter_->mapToSource(index.siblingAtColumn(0));
    return s.isValid() ? s.row() : -1;
  }
  void OpenRow(const QModelIndex& index, bool foundOn);
  void Menu(const QPoint& at);
  void SortBy(int column);
  void Export();
  void UpdateCounts();
  void FillFilterChoices();

  HWND dlg_;
  QWidget* box_;
  QTreeView* view_;
  ResultsModel* table_;
  ResultsFilter* filter_;
  QComboBox* show_;
  QLineEdit* find_;
  QToolButton* previous_;
  QToolButton* next_;
  QPushButton* export_;
  QLabel* counts_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool follow_ = true;  // the view follows the run while its last row is in view
};

QPointer<Results> g_results;

Results::Results(HWND dlg, QWidget* window, QAbstractItemModel* source) : QObject(nullptr), dlg_(dlg) {
  box_ = new QWidget(window);
  setParent(box_);
  auto* layout = new QVBoxLayout(box_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  auto* showLabel = new QLabel(Q(MessageText(kMsgShowLabel)), box_);
  show_ = new QComboBox(box_);
  show_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  showLabel->setBuddy(show_);
  auto* findLabel = new QLabel(Q(MessageText(kMsgFindLabel)), box_);
  find_ = new QLineEdit(box_);
  find_->setClearButtonEnabled(true);
  findLabel->setBuddy(find_);
  previous_ = new QToolButton(box_);
  previous_->setArrowType(Qt::UpArrow);
  previous_->setToolTip(Q(MessageText(kMsgPreviousFailureTip)));
  previous_->setFocusPolicy(Qt::NoFocus);  // F8 and Shift+F8 are its keys
  next_ = new QToolButton(box_);
  next_->setArrowType(Qt::DownArrow);
  next_->setToolTip(Q(MessageText(kMsgNextFailureTip)));
  next_->setFocusPolicy(Qt::NoFocus);
  export_ = new QPushButton(Q(MessageText(kMsgExport)), box_);
  export_->setAutoDefault(true);  // Enter on it exports, never Start
  bar->addWidget(showLabel);
  bar->addWidget(show_);
  bar->addSpacing(6);
  bar->addWidget(findLabel);
  bar->addWidget(find_, 1);
  bar->addWidget(previous_);
  bar->addWidget(next_);
  bar->addWidget(export_);
  layout->addLayout(bar);

  view_ = new QTreeView(box_);
  table_ = new ResultsModel(dlg, source, this);
  table_->SetIconSize(std::max(8, QFontMetrics(window->font()).height() - 3));
  table_->SetFont(window->font());
  filter_ = new ResultsFilter(table_, this);
  view_->setModel(filter_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTextElideMode(Qt::ElideMiddle);
  view_->setIconSize(QSize(QFontMetrics(window->font()).height() - 3, QFontMetrics(window->font()).height() - 3));
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->setProperty("controlId", IDC_LINKS);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = view_->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(true);
  header->setHighlightSections(false);
  layout->addWidget(view_, 1);

  counts_ = new QLabel(box_);
  counts_->setTextFormat(Qt::PlainText);
  layout->addWidget(counts_);

  FillFilterChoices();
  UpdateCounts();

  connect(show_, &QComboBox::activated, this, [this](int) {
    const int choice = show_->currentData().toInt();
    if (choice < 0) {
      filter_->SetFilter(static_cast<Filter>(-choice - 1), LinkKind::kOk);
    } else {
      filter_->SetFilter(kShowKind, static_cast<LinkKind>(choice));
    }
  });
  connect(find_, &QLineEdit::textChanged, this, [this](const QString& t) { filter_->SetFind(t); });
  connect(previous_, &QToolButton::clicked, this, [this] { NextFailure(false); });
  connect(next_, &QToolButton::clicked, this, [this] { NextFailure(true); });
  connect(export_, &QPushButton::clicked, this, [this] { Export(); });
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  table_->countsChanged = [this] { UpdateCounts(); };
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i, false); });
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { Menu(at); });

  // Following the run: while the last row is in view the view keeps to the
  // end as rows come; scrolled away it stays, scrolled back it follows again.
  QScrollBar* scroll = view_->verticalScrollBar();
  connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) { follow_ = value >= scroll->maximum(); });
  connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int max) {
    if (follow_) scroll->setValue(max);
  });

  auto* nextKey = new QShortcut(QKeySequence(Qt::Key_F8), window);
  connect(nextKey, &QShortcut::activated, this, [this] { NextFailure(true); });
  auto* previousKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), window);
  connect(previousKey, &QShortcut::activated, this, [this] { NextFailure(false); });
  auto* findKey = new QShortcut(QKeySequence::Find, window);
  connect(findKey, &QShortcut::activated, this, [this] { find_->setFocus(Qt::ShortcutFocusReason); });

  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
  find_->installEventFilter(this);
  show_->installEventFilter(this);
}

void Results::FillFilterChoices() {
  show_->addItem(Q(MessageText(kMsgShowAll)), -1 - kShowAll);
  show_->addItem(Q(MessageText(kMsgShowFailures)), -1 - kShowFailures);
  show_->addItem(Q(MessageText(kMsgShowRedirects)), -1 - kShowRedirects);
  // One entry for each kind the table of kinds has, in the summary's order.
  for (LinkKind kind : clireport::kSummaryOrder) {
    show_->addItem(Q(Printf(kMsgShowKind, clireport::KindWord(kind, 2, bFrench != 0))), static_cast<int>(kind));
  }
}

void Results::UpdateCounts() {
  const std::string text = SummaryByKind(table_->Counts(), bFrench != 0);
  counts_->setText(Q(text));
}

void Results::SortBy(int column) {
  // Ascending, descending, then the queue's own order again.
  if (column != sortColumn_) {
    sortColumn_ = column;
    sortOrder_ = Qt::AscendingOrder;
  } else if (sortOrder_ == Qt::AscendingOrder) {
    sortOrder_ = Qt::DescendingOrder;
  } else {
    sortColumn_ = -1;
  }
  QHeaderView* header = view_->header();
  header->setSortIndicatorShown(sortColumn_ >= 0);
  if (sortColumn_ >= 0) header->setSortIndicator(sortColumn_, sortOrder_);
  filter_->sort(sortColumn_, sortOrder_);
}

void Results::NextFailure(bool forward) {
  const int n = filter_->rowCount();
  if (n == 0) return;
  const QModelIndex current = view_->currentIndex();
  const int from = current.isValid() ? current.row() : (forward ? -1 : n);
  for (int step = 1; step <= n; ++step) {
    const int r = ((from + (forward ? step : -step)) % n + n) % n;
    const int s = SourceRow(filter_->index(r, 0));
    if (s >= 0 && table_->Row(s).failed) {
      const QModelIndex at = filter_->index(r, 0);
      view_->setCurrentIndex(at);
      view_->scrollTo(at);
      return;
    }
  }
}

bool Results::eventFilter(QObject* watched, QEvent* e) {
  // Looks at the event's type first: the view is not asked anything while
  // it is being taken down, when it still sends events of other kinds.
  if (e->type() == QEvent::ToolTip && watched == view_->viewport()) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int r = SourceRow(view_->indexAt(help->pos()));
    if (r >= 0) {
      QToolTip::showText(help->globalPos(), PlainTip(QueueRowTip(table_->Row(r))), view_->viewport(),
                         view_->visualRect(view_->indexAt(help->pos())));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  if (e->type() == QEvent::KeyPress && (watched == find_ || watched == show_)) {
    // Enter in the bar is never the dialog's default button (Start): in the
    // find box it goes to the first row found.
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (watched == find_ && filter_->rowCount() > 0) {
      view_->setCurrentIndex(filter_->index(0, 0));
      view_->setFocus(Qt::OtherFocusReason);
    } else if (watched == show_) {
      show_->showPopup();
    }
    return true;
  }
  if (e->type() == QEvent::KeyPress && watched == view_) {
    // Enter opens the current row's address, and is not the dialog's
    // default button while the list has the focus.
    auto* key = static_cast<QKeyEvent*>(e);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && view_->currentIndex().isValid()) {
      OpenRow(view_->currentIndex(), false);
      return true;
    }
  }
  return false;
}

void Results::OpenRow(const QModelIndex& index, bool foundOn) {
  const int r = SourceRow(index);
  QueueRow row;
  if (r < 0 || !ReadQueueRow(dlg_, r, &row)) return;
  OpenQueueAddress(dlg_, foundOn ? row.foundOn : row.address);
}

void Results::Menu(const QPoint& at) {
  QModelIndex index = view_->indexAt(at);
  if (!index.isValid()) index = view_->currentIndex();
  QueueRow row;
  const int r = SourceRow(index);
  const bool onRow = r >= 0 && ReadQueueRow(dlg_, r, &row);
  const std::string failures = QueueFailures(dlg_);
  const std::string report = LastReportPath();
  auto openable = [](const std::string& a) {
    return bstr::StartsNoCase(a.c_str(), "http://") || bstr::StartsNoCase(a.c_str(), "https://") ||
           IsLocalFile(a);
  };
  QMenu menu(view_);
  QAction* copy = menu.addAction(Q(MessageText(kMsgCopyAddress)));
  QAction* open = menu.addAction(Q(MessageText(kMsgOpenAddress)));
  QAction* openFoundOn = menu.addAction(Q(MessageText(kMsgOpenFoundOn)));
  menu.addSeparator();
  QAction* copyFailures = menu.addAction(Q(MessageText(kMsgCopyFailures)));
  QAction* exportView = menu.addAction(Q(MessageText(kMsgExport)));
  menu.addSeparator();
  QAction* next = menu.addAction(Q(MessageText(kMsgNextFailure)));
  QAction* previous = menu.addAction(Q(MessageText(kMsgPreviousFailure)));
  // Sorting from the keyboard too: a column's entry does what a click on
  // its header does.
  QMenu* sortBy = menu.addMenu(Q(MessageText(kMsgSortBy)));
  std::vector<QAction*> columns;
  QString letters;
  for (int col = 0; col < kColumnCount; ++col) {
    QString title = filter_->headerData(col, Qt::Horizontal).toString();
    for (qsizetype i = 0; i < title.size(); ++i) {
      if (!title[i].isLetter() || letters.contains(title[i].toLower())) continue;
      letters += title[i].toLower();
      title.insert(i, QLatin1Char('&'));
      break;
    }
    QAction* a = sortBy->addAction(title);
    a->setCheckable(true);
    a->setChecked(col == sortColumn_);
    columns.push_back(a);
  }
  QAction* queueOrder = menu.addAction(Q(MessageText(kMsgQueueOrder)));
  menu.addSeparator();
  QAction* openReport = menu.addAction(Q(MessageText(kMsgOpenReport)));
  copy->setEnabled(onRow);
  open->setEnabled(onRow && openable(row.address));
  openFoundOn->setEnabled(onRow && !row.foundOn.empty() && openable(row.foundOn));
  copyFailures->setEnabled(!failures.empty());
  next->setEnabled(!failures.empty());
  previous->setEnabled(!failures.empty());
  queueOrder->setEnabled(sortColumn_ >= 0);
  openReport->setEnabled(!report.empty());
  const QPointer<QTreeView> view(view_);
  QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at));
  if (chosen == nullptr || view.isNull()) return;
  if (chosen == copy) QGuiApplication::clipboard()->setText(Q(row.address));
  if (chosen == open) OpenQueueAddress(dlg_, row.address);
  if (chosen == openFoundOn) OpenQueueAddress(dlg_, row.foundOn);
  if (chosen == copyFailures) QGuiApplication::clipboard()->setText(Q(failures));
  if (chosen == exportView) Export();
  if (chosen == next) NextFailure(true);
  if (chosen == previous) NextFailure(false);
  for (int col = 0; col < kColumnCount; ++col) {
    if (chosen == columns[static_cast<size_t>(col)]) SortBy(col);
  }
  if (chosen == queueOrder) {
    sortColumn_ = -1;
    view_->header()->setSortIndicatorShown(false);
    filter_->sort(-1);
  }
  if (chosen == openReport) {
    if (ShellExecute(dlg_, "open", report.c_str(), nullptr, nullptr, SW_SHOW) <= 32) SayNotOpened(dlg_, report.c_str());
  }
}

void Results::Export() {
  const QString filter = QStringLiteral("%1 (*.csv)").arg(Q(MessageText(kMsgCsvFile)));
  // On the heap: the window (its parent) may be closed while it is open.
  const QPointer<QFileDialog> dialog = new QFileDialog(box_->window(), Q(MessageText(kMsgExportTitle)), QString(), filter);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->selectFile(QStringLiteral("lintrove.csv"));
  const QPointer<QWidget> box(box_);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (dialog.isNull() || box.isNull()) return;  // the window went away, and this with it
  const QString path = accepted && !dialog->selectedFiles().isEmpty() ? dialog->selectedFiles().first() : QString();
  delete dialog.data();
  if (path.isEmpty()) return;
  std::string error;
  const std::string name = QFile::encodeName(path).toStdString();
  if (!ExportQueueView(dlg_, name, &error)) {
    std::vector<char> text(name.size() + error.size() + std::strlen(MessageText(kMsgExportFailed)) + 1);
    bstr::FormatP(text.data(), text.size(), MessageText(kMsgExportFailed), name.c_str(), error.c_str());
    SetMessageBoxCopyText(name.c_str());
    MessageBox(dlg_, text.data(), TitreMb, MB_OK);
  }
}

Results* ResultsOf(HWND dlg) {
  Results* r = g_results.data();
  return r != nullptr && r->dlg() == dlg ? r : nullptr;
}

}  // namespace

std::string QueueViewCsv(HWND dlg) {
  Results* results = ResultsOf(dlg);
  if (results == nullptr) return {};
  ResultsFilter* filter = results->filter();
  QStringList lines;
  QStringList fields;
  for (int col = 0; col < kColumnCount; ++col) fields << CsvField(filter->headerData(col, Qt::Horizontal).toString());
  lines << fields.join(QLatin1Char(','));
  for (int r = 0, n = filter->rowCount(); r < n; ++r) {
    fields.clear();
    for (int col = 0; col < kColumnCount; ++col) fields << CsvField(filter->index(r, col).data().toString());
    lines << fields.join(QLatin1Char(','));
  }
  return (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8().toStdString();
}

bool ExportQueueView(HWND dlg, const std::string& path, std::string* error) {
  const std::string csv = QueueViewCsv(dlg);
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
      !file.commit()) {
    *error = file.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  return true;
}

QTreeView* ResultsViewOf(HWND dlg) {
  Results* r = ResultsOf(dlg);
  return r ? r->view() : nullptr;
}

std::string QueueCountsText(HWND dlg) {
  Results* r = ResultsOf(dlg);
  return r ? r->counts()->text().toStdString() : std::string();
}

void InstallResultsView(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_LINKS);
  QWidget* old = QtBackend::WidgetOf(list);
  QAbstractItemModel* source = QtBackend::ListModelOf(list);
  QWidget* window = QtBackend::WindowOf(dlg);
  if (old == nullptr || source == nullptr || window == nullptr) return;
  auto* results = new Results(dlg, window, source);
  g_results = results;
  // The run selects the item it checks in the list box, whose own view is
  // hidden: that row is marked in the results view, which keeps the user's
  // selection and scrolling as they are.
  if (auto* listView = qobject_cast<QAbstractItemView*>(old)) {
    ResultsModel* table = results->table();
    QObject::connect(listView->selectionModel(), &QItemSelectionModel::currentChanged, results,
                     [table](const QModelIndex& current) { table->SetRunning(current.isValid() ? current.row() : -1); });
  }
  QtBackend::ReplaceWidget(list, results->box());

  // The columns share the width: the address and the page it was found on
  // the most.
  const int width = results->view()->width();
  QHeaderView* header = results->view()->header();
  header->resizeSection(kAddressColumn, width * 42 / 100);
  header->resizeSection(kResultColumn, width * 23 / 100);
  header->resizeSection(kKindColumn, width * 11 / 100);

  // The label with the list's &-letter takes the keyboard to the view.
  for (size_t i = 0, n = GetControlCount(dlg); i < n; ++i) {
    const HWND ctl = GetControlAt(dlg, i);
    const ControlInfo info = GetControlInfo(ctl);
    if (info.kind != ControlKind::Static || std::strchr(info.text ? info.text : "", '&') == nullptr) continue;
    if (auto* label = qobject_cast<QLabel*>(QtBackend::WidgetOf(ctl))) label->setBuddy(results->view());
  }

  // Tab order: where the list stood (after the tab stop before it), the
  // bar's fields, then the view.
  QWidget* previous = nullptr;
  for (size_t i = 0, n = GetControlCount(dlg); i < n; ++i) {
    const HWND ctl = GetControlAt(dlg, i);
    if (ctl == list) break;
    if (GetControlInfo(ctl).style & WS_TABSTOP) previous = QtBackend::WidgetOf(ctl);
  }
  if (previous == nullptr) previous = results->view();
  for (QWidget* w : results->box()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w == results->view() || w == previous) continue;
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
  if (previous != results->view()) QWidget::setTabOrder(previous, results->view());
}
