// The queue as a results view, after a real crawl of a site with a link of
// each kind: its columns, sorting, filters, find, next and previous failure,
// the counts line, redirects judged by their target, Copy all failures and
// Export, the view following the run, and opening that says when it fails.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/queue-qt.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/saved_env.h"
#include "support/test_server.h"

namespace {

using namespace plat;
using qttest::Settle;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultsView : public qttest::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    closed_ = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
    const std::string index =
        "<a href=\"ok.htm\">a</a> <a href=\"missing.htm\">b</a> <a href=\"moved.htm\">c</a>"
        " <a href=\"gone.htm\">d</a> <a href=\"private.htm\">e</a> <a href=\"fails.htm\">f</a>"
        " <a href=\"" + closed_ + "\">g</a> <a href='q\"uote,d.htm'>h</a>";
    auto& http = server_.http();
    http.Get("/index.htm", [index](const httplib::Request&, httplib::Response& res) {
      res.set_content(index, "text/html");
    });
    http.Get("/ok.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>ok</p>", "text/html"); });
    http.Get("/moved.htm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.Url("/ok.htm"), 301);
    });
    http.Get("/gone.htm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.Url("/nowhere.htm"), 301);
    });
    http.Get("/private.htm", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    http.Get("/fails.htm", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    ASSERT_TRUE(server_.Start());
    Setting("Init", "URL", server_.Url("/index.htm"));
    Setting("Init", "bCEL", "1");
  }

  void Crawl(const char* name = kTemplateEnglish) {
    bFrench = name == kTemplateFrench;
    Open(name);
    Click(IDOK);
    Settle();
    ASSERT_EQ(CheckStatus, 0);
    ASSERT_EQ(ListItemCount(GetDlgItem(dlg_, IDC_LINKS)), kRows);
  }

  QTreeView* View() { return ResultsViewOf(dlg_); }
  QComboBox* Show() { return View()->parentWidget()->findChild<QComboBox*>(); }
  QLineEdit* Find() { return View()->parentWidget()->findChild<QLineEdit*>(); }

  // The view's rows as shown, one string a row: its columns joined by " | ".
  std::vector<std::string> Rows(int columns = 4) {
    std::vector<std::string> rows;
    QAbstractItemModel* m = View()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < columns; ++c) row += (c ? " | " : "") + m->index(r, c).data().toString().toStdString();
      rows.push_back(row);
    }
    return rows;
  }
  // The last part of each row's address.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const std::string& row : Rows(1)) names.push_back(row.substr(row.rfind('/') + 1));
    return names;
  }
  void Choose(int entry) {
    Show()->setCurrentIndex(entry);
    emit Show()->activated(entry);
    Settle();
  }
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The window's shortcut for the key, as the shortcut map would call it.
    for (QShortcut* s : Window()->findChildren<QShortcut*>()) {
      if (s->key() == QKeySequence(key | mods)) emit s->activated();
    }
    Settle();
  }
  std::string Current() {
    const QModelIndex i = View()->currentIndex();
    const std::string a = i.siblingAtColumn(0).data().toString().toStdString();
    return a.substr(a.rfind('/') + 1);
  }

  static constexpr int kRows = 9;
  TestServer server_;
  std::string closed_;
};

TEST_F(ResultsView, ColumnsTellAddressResultKindAndWhereFoundAndARedirectIsJudgedByItsTarget) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  const std::string on = " | " + server_.Url("/index.htm");
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        server_.Url("/index.htm") + " | Ok | ok | ",
                        server_.Url("/ok.htm") + " | Ok | ok" + on,
                        server_.Url("/missing.htm") + " | 404 Not found | broken" + on,
                        server_.Url("/moved.htm") + " | 301 Moved permanently | redirected" + on,
                        server_.Url("/gone.htm") + " | 301 → 404 Not found | broken" + on,
                        server_.Url("/private.htm") + " | 403 Forbidden | blocked" + on,
                        server_.Url("/fails.htm") + " | 500 Internal server error | server error" + on,
                        closed_ + " | 0 A connection to the server could not be made | refused" + on,
                        server_.Url("/q\"uote,d.htm") + " | 404 Not found | broken" + on,
                    }));
  // The failing redirect is a failure in the tooltip and for the filter too.
  QueueRow gone;
  ASSERT_TRUE(ReadQueueRow(dlg_, 4, &gone));
  EXPECT_TRUE(gone.failed);
  EXPECT_EQ(QueueRowTip(gone), server_.Url("/gone.htm") + "\n301 → 404 Not found\nFound on " + server_.Url("/index.htm"));
  QueueRow moved;
  ASSERT_TRUE(ReadQueueRow(dlg_, 3, &moved));
  EXPECT_FALSE(moved.failed);

  // A colour and an icon of its own for each look: a failure differs from
  // an Ok row in both.
  QAbstractItemModel* m = View()->model();
  EXPECT_NE(m->index(1, 0).data(Qt::ForegroundRole), m->index(2, 0).data(Qt::ForegroundRole));
  // Each kind's icon differs from every other's without colour: ok,
  // broken, redirected, blocked, server error, refused.
  std::vector<QImage> icons;
  for (int row : {1, 2, 3, 5, 6, 7}) {
    const QIcon icon = m->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull()) << row;
    icons.push_back(icon.pixmap(12, 12).toImage().convertToFormat(QImage::Format_Grayscale8));
  }
  for (size_t i = 0; i < icons.size(); ++i) {
    for (size_t j = i + 1; j < icons.size(); ++j) EXPECT_NE(icons[i], icons[j]) << i << " " << j;
  }
  // A failing redirect has a failure's icon, not a redirect's.
  EXPECT_EQ(m->index(4, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(12, 12).toImage(),
            m->index(2, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(12, 12).toImage());

  // The same in French.
  DestroyWindow(dlg_);
  dlg_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(Crawl(kTemplateFrench));
  EXPECT_EQ(Rows()[4], server_.Url("/gone.htm") + " | 301 → 404 Non trouvé | cassée" + on);
  EXPECT_EQ(View()->model()->headerData(3, Qt::Horizontal).toString().toStdString(), "Trouvé sur");
}

TEST_F(ResultsView, HeadersSortEachColumnStablyAndTheThirdClickIsQueueOrderAgain) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  const std::vector<std::string> queue = Names();
  QHeaderView* header = View()->header();
  auto click = [&](int section) {
    emit header->sectionClicked(section);
    Settle();
  };
  // By address, either way.
  std::vector<std::string> byAddress = Rows(1);
  std::sort(byAddress.begin(), byAddress.end());
  click(0);
  EXPECT_EQ(Rows(1), byAddress);
  click(0);
  EXPECT_EQ(Rows(1), std::vector<std::string>(byAddress.rbegin(), byAddress.rend()));
  click(0);
  EXPECT_EQ(Names(), queue);
  EXPECT_FALSE(header->isSortIndicatorShown());

  // By result: by its number, then its words; equal ones in queue order.
  click(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.htm", "index.htm", "ok.htm", "moved.htm", "gone.htm",
                                               "private.htm", "missing.htm", "q\"uote,d.htm", "fails.htm"}));
  click(1);  // descending: equal ones still in queue order
  EXPECT_EQ(Names(), (std::vector<std::string>{"fails.htm", "missing.htm", "q\"uote,d.htm", "private.htm",
                                               "gone.htm", "moved.htm", "index.htm", "ok.htm", "x.htm"}));
  // By kind: equal kinds keep the queue's order.
  click(2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"private.htm", "missing.htm", "gone.htm", "q\"uote,d.htm",
                                               "index.htm", "ok.htm", "moved.htm", "x.htm", "fails.htm"}));
  click(3);
  EXPECT_EQ(Names().front(), "index.htm");  // a start item was found on no page

  // From the keyboard: the context menu's Sort by, then a column.
  std::vector<std::string> columns;
  QTimer poll;
  poll.setInterval(10);
  int step = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    if (step == 0) {
      for (QAction* a : menu->actions()) {
        if (a->menu() != nullptr) menu->setActiveAction(a);
      }
      QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      QApplication::sendEvent(menu, &right);
      step = 1;
    } else if (step == 1 && menu->actions().size() == 4) {
      for (QAction* a : menu->actions()) columns.push_back(a->text().toStdString());
      menu->setActiveAction(menu->actions().value(1));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &enter);
      step = 2;
      poll.stop();
    }
  });
  poll.start();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5), View()->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(View()->viewport(), &request);
  Settle();
  EXPECT_EQ(columns, (std::vector<std::string>{"&Address", "&Result", "&Kind", "&Found on"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.htm", "index.htm", "ok.htm", "moved.htm", "gone.htm",
                                               "private.htm", "missing.htm", "q\"uote,d.htm", "fails.htm"}));
  // Sorting touches neither the queue nor the run.
  EXPECT_EQ(ListItemText(GetDlgItem(dlg_, IDC_LINKS), 4), std::string("gone.htm\t301"));
}

TEST_F(ResultsView, FiltersFindAndNextFailureShowWhatIsAsked) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  // All, failures only, redirects, then one kind.
  std::vector<std::string> entries;
  for (int i = 0; i < Show()->count(); ++i) entries.push_back(Show()->itemText(i).toStdString());
  ASSERT_GE(entries.size(), 3u + kLinkKindCount);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 4),
            (std::vector<std::string>{"All links", "Failures only", "Redirects", "ok only"}));
  Choose(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"missing.htm", "gone.htm", "private.htm", "fails.htm", "x.htm",
                                               "q\"uote,d.htm"}));
  Choose(2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"moved.htm", "gone.htm"}));
  const int broken = Show()->findText(QStringLiteral("broken only"));
  ASSERT_GE(broken, 0);
  Choose(broken);
  EXPECT_EQ(Names(), (std::vector<std::string>{"missing.htm", "gone.htm", "q\"uote,d.htm"}));
  Choose(0);
  EXPECT_EQ(Names().size(), static_cast<size_t>(kRows));

  // Find: any column, any case.
  Find()->setText(QStringLiteral("MISSING"));
  Settle();
  EXPECT_EQ(Names(), std::vector<std::string>{"missing.htm"});
  Find()->setText(QStringLiteral("refused"));
  Settle();
  EXPECT_EQ(Names(), std::vector<std::string>{"x.htm"});
  // Enter in the find box goes to the row found; it is not Start.
  const unsigned runs = nRunsStarted;
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Find(), &enter);
  Settle();
  EXPECT_EQ(nRunsStarted, runs);
  EXPECT_EQ(Current(), "x.htm");
  EXPECT_EQ(QApplication::focusWidget(), View());
  Find()->clear();
  View()->setCurrentIndex(QModelIndex());
  Settle();

  // F8 and Shift+F8 go from failure to failure in the view's order, round
  // the ends; the queue stays as it is.
  Press(Qt::Key_F8);
  EXPECT_EQ(Current(), "missing.htm");
  Press(Qt::Key_F8);
  EXPECT_EQ(Current(), "gone.htm");
  Press(Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(Current(), "missing.htm");
  Press(Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(Current(), "q\"uote,d.htm");
}

// Kinds the first site does not have: throttled, a failed secure
// connection, an address that is no valid one, a page read in part; each
// with its word, its filter entry and its count.
TEST_F(ResultsView, TheOtherKindsHaveTheirWordsFiltersAndCounts) {
  TestServer other;
  const std::string big = "<a href=\"index.htm\">home</a>" + std::string(3000, ' ');
  const std::string tls = "https://127.0.0.1:" + std::to_string(server_.port()) + "/secure.htm";
  const std::string page = "<a href=\"busy.htm\">a</a> <a href=\"" + tls + "\">b</a> <a href=\"http://a b.example:99999/\">c</a>"
                           " <a href=\"big.htm\">d</a>";
  other.http().Get("/index.htm", [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  other.http().Get("/busy.htm", [](const httplib::Request&, httplib::Response& res) { res.status = 429; });
  other.http().Get("/big.htm", [big](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/html"); });
  ASSERT_TRUE(other.Start());
  Setting("Init", "URL", other.Url("/index.htm"));
  Setting("Init", "MaxScanSize", "1000");
  bFrench = 0;
  Open();
  Click(IDOK);
  Settle();
  ASSERT_EQ(CheckStatus, 0);
  std::vector<std::string> kinds;
  for (const std::string& row : Rows(3)) kinds.push_back(row.substr(row.rfind(" | ") + 3));
  EXPECT_EQ(kinds, (std::vector<std::string>{"ok", "throttled", "TLS error", "invalid", "read in part"}));
  for (const char* kind : {"throttled only", "TLS errors only", "invalid only", "read in part only"}) {
    SCOPED_TRACE(kind);
    const int entry = Show()->findText(QString::fromUtf8(kind));
    ASSERT_GE(entry, 0);
    Choose(entry);
    EXPECT_EQ(Rows().size(), 1u);
  }
  EXPECT_EQ(QueueCountsText(dlg_), "5 checked: 1 ok, 1 throttled, 1 TLS error, 1 invalid, 1 read in part");
}

ResultsView* gTest = nullptr;
std::vector<std::string> gCountsDuringRun;

std::vector<int> gBoldDuringRun;

void NoteCounts(int index, const char*, DWORD) {
  // What the window shows once the events before this item are through.
  Settle();
  if (index == 3 || index == 6) gCountsDuringRun.push_back(QueueCountsText(gTest->dlg_));
  // The item being checked is marked, and only it.
  QAbstractItemModel* m = ResultsViewOf(gTest->dlg_)->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    if (m->index(r, 0).data(Qt::FontRole).value<QFont>().bold()) gBoldDuringRun.push_back(r - index);
  }
}

TEST_F(ResultsView, TheCountsLineFollowsTheRunAndSortingOrFilteringLeaveItAlone) {
  gTest = this;
  gCountsDuringRun.clear();
  gBoldDuringRun.clear();
  pfnItemChecked = NoteCounts;  // the view's own hook goes before it
  Open();
  Click(IDOK);
  Settle();
  ASSERT_EQ(CheckStatus, 0);
  EXPECT_EQ(gCountsDuringRun, (std::vector<std::string>{"3 checked: 2 ok, 1 broken",
                                                         "6 checked: 2 ok, 1 redirected, 2 broken, 1 blocked"}));
  const std::string after = "9 checked: 2 ok, 1 redirected, 3 broken, 1 blocked, 1 server error, 1 refused";
  EXPECT_EQ(QueueCountsText(dlg_), after);
  EXPECT_EQ(gBoldDuringRun, std::vector<int>(kRows, 0));
  Choose(1);
  emit View()->header()->sectionClicked(1);
  Settle();
  EXPECT_EQ(QueueCountsText(dlg_), after);
  // Clear empties it.
  Click(IDC_CLEAR);
  Settle();
  EXPECT_EQ(QueueCountsText(dlg_), "0 checked: 0 ok");
}

TEST_F(ResultsView, CopyAllFailuresAndExportGiveExactlyWhatIsShown) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  const std::string index = server_.Url("/index.htm");
  EXPECT_EQ(QueueFailures(dlg_),
            server_.Url("/missing.htm") + "\t404 Not found\t" + index + "\n" +
            server_.Url("/gone.htm") + "\t301 → 404 Not found\t" + index + "\n" +
            server_.Url("/private.htm") + "\t403 Forbidden\t" + index + "\n" +
            server_.Url("/fails.htm") + "\t500 Internal server error\t" + index + "\n" +
            closed_ + "\t0 A connection to the server could not be made\t" + index + "\n" +
            server_.Url("/q\"uote,d.htm") + "\t404 Not found\t" + index + "\n");

  // The view as shown: filtered and sorted, quoted where a field needs it.
  Choose(Show()->findText(QStringLiteral("broken only")));
  emit View()->header()->sectionClicked(0);
  Settle();
  const std::string path = dir_.File("broken.csv");
  std::string error;
  ASSERT_TRUE(ExportQueueView(dlg_, path, &error)) << error;
  EXPECT_EQ(ReadAll(path), "Address,Result,Kind,Found on\r\n" +
                               server_.Url("/gone.htm") + ",301 → 404 Not found,broken," + index + "\r\n" +
                               server_.Url("/missing.htm") + ",404 Not found,broken," + index + "\r\n\"" +
                               server_.Url("/q\"\"uote,d.htm") + "\",404 Not found,broken," + index + "\r\n");

  // A folder that cannot be written: said, and nothing left behind.
  ASSERT_EQ(::mkdir(dir_.File("locked").c_str(), 0500), 0);
  if (::geteuid() != 0) {
    EXPECT_FALSE(ExportQueueView(dlg_, dir_.File("locked/out.csv"), &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(ExportQueueView(dlg_, dir_.File("no/such/dir/out.csv"), &error));
}

TEST_F(ResultsView, TheExportButtonAsksForAFileAndWritesCsvThere) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  const std::string chosen = dir_.File("links");  // no suffix: .csv is added
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(chosen));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll.start();
  QPushButton* button = nullptr;
  for (auto* b : View()->parentWidget()->findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("Expor&t…")) button = b;
  }
  ASSERT_NE(button, nullptr);
  button->click();
  Settle();
  EXPECT_EQ(ReadAll(chosen + ".csv"), QueueViewCsv(dlg_));
  EXPECT_EQ(QueueViewCsv(dlg_).substr(0, 30), "Address,Result,Kind,Found on\r\n");
  EXPECT_TRUE(backend_->messageBoxes.empty());
}

TEST_F(ResultsView, TheViewFollowsTheRunOnlyWhileItsLastRowIsInView) {
  Open();
  QScrollBar* bar = View()->verticalScrollBar();
  // Rows come as a run adds and checks them: each new item is selected.
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const int at = LB->AddString(("page" + std::to_string(LB->GetCount()) + ".htm").c_str());
      LB->SetSelIndex(at);
    }
    Settle();
  };
  add(200);
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // at the end: it follows
  EXPECT_FALSE(View()->currentIndex().isValid());  // the view's selection is the user's
  bar->setValue(10);                        // the user scrolls up
  Settle();
  add(50);
  EXPECT_EQ(bar->value(), 10);  // it stays where the user put it
  bar->setValue(bar->maximum());  // back to the end
  Settle();
  add(50);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A launcher for the desktop's open action: a script named xdg-open that
// exits with `status`, alone on PATH.
class Opening : public qttest::DialogFixture {
 protected:
  void UseLauncher(int status) {
    const std::string bin = dir_.File("bin");
    ::mkdir(bin.c_str(), 0700);
    if (status >= 0) {
      const std::string script = bin + "/xdg-open";
      ASSERT_TRUE(testsupport::WriteWholeFile(script, "#!/bin/sh\nexit " + std::to_string(status) + "\n"));
      ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    }
    ASSERT_EQ(::setenv("PATH", bin.c_str(), 1), 0);
    backend_->realShell = true;
  }
  // Lets events through until a message box was asked for.
  void WaitForMessage() {
    for (int i = 0; i < 500 && backend_->messageBoxes.empty(); ++i) {
      Settle();
      ::usleep(10000);
    }
  }
  testsupport::SavedEnv savedPath_{"PATH"};
};

TEST_F(Opening, ALauncherThatFailsOrIsMissingIsSaidWithTheAddressAndACopyButton) {
  Open();
  bstr::Copy(szBaseDom, "http://site.example/");
  LB->AddString("page one.htm");
  Settle();
  for (int status : {3, -1}) {
    SCOPED_TRACE(status);
    ASSERT_NO_FATAL_FAILURE(UseLauncher(status));
    backend_->messageBoxes.clear();
    backend_->messageBoxCopies.clear();
    OpenQueueAddress(dlg_, "http://site.example/page%20one.htm");
    WaitForMessage();
    EXPECT_EQ(backend_->messageBoxes,
              std::vector<std::string>{"No program could be started to open http://site.example/page%20one.htm."});
    EXPECT_EQ(backend_->messageBoxCopies, std::vector<std::string>{"http://site.example/page%20one.htm"});
  }
}

TEST_F(Opening, WhenTheReportsLauncherFailsTheBoxSaysWhereAndEnterStartsNoRun) {
  ASSERT_EQ(::mkdir(dir_.File("site").c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("site/index.htm"), "<p>nothing to follow</p>"));
  Setting("Init", "URL", dir_.File("site/index.htm"));
  ASSERT_NO_FATAL_FAILURE(UseLauncher(3));
  backend_->execResult = 2;  // no text editor either
  backend_->realBoxes = true;
  Open();
  // The box, once up: OK is its default, Copy copies the path; Enter ends it.
  std::string shown, copied;
  bool copyOffered = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    shown = box->text().toStdString();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == QStringLiteral("&Copy")) {
        copyOffered = true;
        EXPECT_NE(box->defaultButton(), b);
      }
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
  });
  poll.start();
  Click(IDOK);
  for (int i = 0; i < 500 && shown.empty(); ++i) {
    Settle();
    ::usleep(10000);
  }
  Settle();
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(shown, "No program could be started to show the report. It is here:\n" + std::string(cwd) + "/" + szLog);
  EXPECT_TRUE(copyOffered);
  EXPECT_EQ(backend_->messageBoxCopies, std::vector<std::string>{std::string(cwd) + "/" + szLog});
  EXPECT_EQ(nRunsStarted, 1u);  // Enter closed the box, it did not press Start
  EXPECT_EQ(CheckStatus, 0);
}

}  // namespace
