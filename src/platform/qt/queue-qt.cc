// The queue's rows to act on: tooltip, open, context menu. Everything here
// only reads the queue and the run's globals, and writes into buffers of its
// own, so it is safe while a check is waiting in the middle of a run.
#include "platform/qt/queue-qt.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QToolTip>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bstr.h"
#include "engine/address.h"
#include "engine/checkrun.h"
#include "engine/globals.h"
#include "engine/listbox.h"
#include "engine/site.h"
#include "platform/qt/dialog-qt.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/lintrove.h"

using namespace plat;

namespace {

// Why each item that gave 0 failed, by index: the code its check gave, with
// the item's text then, which tells a later run's item at that index apart.
struct Reason {
  std::string text;
  DWORD code = 0;
};
std::vector<Reason> g_reasons;
void (*g_nextItemChecked)(int index, const char* url, DWORD result) = nullptr;

void NoteItemChecked(int index, const char* url, DWORD result) {
  if (index >= 0 && hDlg != nullptr) {
    if (g_reasons.size() <= static_cast<size_t>(index)) g_reasons.resize(static_cast<size_t>(index) + 1);
    g_reasons[static_cast<size_t>(index)] =
        Reason{ListItemText(GetDlgItem(hDlg, IDC_LINKS), index), result == 0 ? dwLastFailure : 0};
  }
  dwLastFailure = 0;
  if (g_nextItemChecked) g_nextItemChecked(index, url, result);
}

std::string Printf(int id, const std::string& value) {
  std::vector<char> out(value.size() + std::strlen(MessageText(id)) + 1);
  bstr::FormatP(out.data(), out.size(), MessageText(id), value.c_str());
  return out.data();
}

// A text as the user reads it: a local file as the system names it.
std::string Shown(const std::string& text) {
  std::vector<char> out(text.size() + 4096);
  return ShownAddress(text.c_str(), out.data(), out.size());
}

// The full address of an item's address text, resolved as the run does, as
// the user reads it.
std::string FullAddress(const std::string& text) {
  char out[kUrlCap];
  bool fits = false;
  NewUrl(szBaseDom, "", text == "/" ? "" : text.c_str(), out, 1, &fits);
  return Shown(fits ? std::string(out) : text);
}

bool IsLocalFile(const std::string& a) { return (a.size() > 1 && a[1] == ':') || (a.size() > 1 && a[0] == '/'); }

// An item's address, and its annotation once it has one (checked items end
// with a tab and their result; the address may hold tabs of its own).
void Split(HWND list, int index, std::string* address, std::string* note) {
  const std::string text = ListItemText(list, index);
  const size_t tab = index < curlig ? text.rfind('\t') : std::string::npos;
  *address = text.substr(0, tab);
  *note = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// A failure's reason in words, without the line end and final stop.
std::string Why(DWORD code) {
  char text[kTextCap];
  size_t n = code > 12000 && code <= 12171 ? FormatInetMessage(code, text, sizeof text)
                                           : FormatSystemMessage(code, text, sizeof text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

std::string ResultText(const std::string& note, const Reason* reason) {
  if (note == "Ok" || note == MessageText(kMsgSkipped) + 1) return note;
  char* end = nullptr;
  const long code = std::strtol(note.c_str(), &end, 10);
  if (end == note.c_str() || *end != 0) return note;
  std::string why;
  if (code == 0 && reason != nullptr && reason->code != 0) {
    why = Why(reason->code);
  } else if (code >= 100 && code <= 999) {
    why = MessageText(static_cast<int>(code));
    if (why.empty()) why = MessageText(kMsgUnknown);
  }
  return why.empty() ? note : note + " " + why;
}

QString PlainTip(const std::string& text) {
  // As rich text with everything escaped, so a page's address is shown as it
  // is, never read as markup.
  return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(QString::fromUtf8(text.c_str()).toHtmlEscaped());
}

/// The queue view's tooltip, Enter, double-click and context menu.
class QueueActions : public QObject {
 public:
  QueueActions(HWND dlg, QListView* view) : QObject(view), dlg_(dlg), view_(view), viewport_(view->viewport()) {
    viewport_->installEventFilter(this);
    view->installEventFilter(this);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QAbstractItemView::doubleClicked, this,
                     [this](const QModelIndex& index) { OpenRow(index.row(), false); });
    QObject::connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { Menu(at); });
  }

 protected:
  // Looks at the event's type first: the view is not asked anything while
  // it is being taken down, when it still sends events of other kinds.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::ToolTip && watched == viewport_) {
      auto* help = static_cast<QHelpEvent*>(e);
      const QModelIndex index = view_->indexAt(help->pos());
      QueueRow row;
      if (index.isValid() && ReadQueueRow(dlg_, index.row(), &row)) {
        QToolTip::showText(help->globalPos(), PlainTip(QueueRowTip(row)), view_->viewport(),
                           view_->visualRect(index));
      } else {
        QToolTip::hideText();
      }
      return true;
    }
    if (e->type() == QEvent::KeyPress && watched == view_) {
      // Enter opens the current row's address, and is not the dialog's
      // default button while the list has the focus.
      auto* key = static_cast<QKeyEvent*>(e);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && view_->currentIndex().isValid()) {
        OpenRow(view_->currentIndex().row(), false);
        return true;
      }
    }
    return false;
  }

 private:
  void OpenRow(int index, bool foundOn) {
    QueueRow row;
    if (!ReadQueueRow(dlg_, index, &row)) return;
    OpenQueueAddress(dlg_, foundOn ? row.foundOn : row.address);
  }

  void Menu(const QPoint& at) {
    QModelIndex index = view_->indexAt(at);
    if (!index.isValid()) index = view_->currentIndex();
    QueueRow row;
    const bool onRow = index.isValid() && ReadQueueRow(dlg_, index.row(), &row);
    const std::string failures = QueueFailures(dlg_);
    auto openable = [](const std::string& a) {
      return bstr::StartsNoCase(a.c_str(), "http://") || bstr::StartsNoCase(a.c_str(), "https://") ||
             IsLocalFile(a);
    };
    QMenu menu(view_);
    QAction* copy = menu.addAction(QString::fromUtf8(MessageText(kMsgCopyAddress)));
    QAction* open = menu.addAction(QString::fromUtf8(MessageText(kMsgOpenAddress)));
    QAction* openFoundOn = menu.addAction(QString::fromUtf8(MessageText(kMsgOpenFoundOn)));
    menu.addSeparator();
    QAction* copyFailures = menu.addAction(QString::fromUtf8(MessageText(kMsgCopyFailures)));
    copy->setEnabled(onRow);
    open->setEnabled(onRow && openable(row.address));
    openFoundOn->setEnabled(onRow && !row.foundOn.empty() && openable(row.foundOn));
    copyFailures->setEnabled(!failures.empty());
    const QPointer<QListView> view(view_);
    QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at));
    if (chosen == nullptr || view.isNull()) return;
    if (chosen == copy) QGuiApplication::clipboard()->setText(QString::fromUtf8(row.address.c_str()));
    if (chosen == open) OpenQueueAddress(dlg_, row.address);
    if (chosen == openFoundOn) OpenQueueAddress(dlg_, row.foundOn);
    if (chosen == copyFailures) QGuiApplication::clipboard()->setText(QString::fromUtf8(failures.c_str()));
  }

  HWND dlg_;
  QListView* view_;
  QWidget* viewport_;
};

}  // namespace

bool ReadQueueRow(HWND dlg, int index, QueueRow* row) {
  HWND list = GetDlgItem(dlg, IDC_LINKS);
  const int count = ListItemCount(list);
  if (list == nullptr || index < 0 || index >= count) return false;
  *row = QueueRow{};
  std::string address, note;
  Split(list, index, &address, &note);
  row->address = FullAddress(address);
  row->checked = !note.empty();
  if (row->checked) {
    const Reason* reason = static_cast<size_t>(index) < g_reasons.size() ? &g_reasons[static_cast<size_t>(index)] : nullptr;
    if (reason != nullptr && reason->text != address) reason = nullptr;
    row->result = ResultText(note, reason);
    row->failed = note != "Ok" && note != MessageText(kMsgSkipped) + 1 && !(bEx302 && note == "302");
  }
  const unsigned ref = ReferrerOf(static_cast<uint32_t>(
      SendDlgItemMessageA(dlg, IDC_LINKS, LB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
  if (ref != kStartItem && static_cast<int>(ref) < count) {
    std::string refAddress, refNote;
    Split(list, static_cast<int>(ref), &refAddress, &refNote);
    row->foundOn = FullAddress(refAddress);
  }
  return true;
}

std::string QueueRowTip(const QueueRow& row) {
  std::string tip = row.address + "\n" + (row.checked ? row.result : std::string(MessageText(kMsgNotChecked)));
  if (!row.foundOn.empty()) tip += "\n" + Printf(kMsgFoundOn, row.foundOn);
  return tip;
}

std::string QueueFailures(HWND dlg) {
  std::string lines;
  QueueRow row;
  for (int i = 0, n = ListItemCount(GetDlgItem(dlg, IDC_LINKS)); i < n; ++i) {
    if (!ReadQueueRow(dlg, i, &row) || !row.failed) continue;
    lines += row.address + "\t" + row.result + "\t" + row.foundOn + "\n";
  }
  return lines;
}

bool OpenQueueAddress(HWND dlg, const std::string& address) {
  // Only what a browser or the desktop shows: a web address, or a local
  // file of a local run. Any other scheme a page named is not handed over.
  std::string target;
  if (bstr::StartsNoCase(address.c_str(), "http://") || bstr::StartsNoCase(address.c_str(), "https://")) {
    target = address;
  } else if (IsLocalFile(address)) {
    char path[4096];
    if (!HostPath(address.c_str(), path, sizeof path)) return false;
    target = path;
  } else {
    return false;
  }
  if (ShellExecute(dlg, "open", target.c_str(), nullptr, nullptr, SW_SHOW) > 32) return true;
  MessageBox(dlg, Printf(kMsgNotOpened, target).c_str(), TitreMb, MB_OK);
  return false;
}

void InstallQueueActions(HWND dlg) {
  auto* view = qobject_cast<QListView*>(QtBackend::WidgetOf(GetDlgItem(dlg, IDC_LINKS)));
  if (view == nullptr) return;
  new QueueActions(dlg, view);
  QtBackend::SetRowText(GetDlgItem(dlg, IDC_LINKS), Shown);
  g_reasons.clear();
  if (pfnItemChecked != NoteItemChecked) {
    g_nextItemChecked = pfnItemChecked;
    pfnItemChecked = NoteItemChecked;
  }
}
