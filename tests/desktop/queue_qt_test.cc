// The queue as something to act on, after a real crawl: a row's tooltip with
// its full address, its result in words and the page it was found on;
// double-click and Enter open the address; the context menu copies and opens.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTreeView>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <string>
#include <vector>

#include "desktop/queue-qt.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/test_server.h"

namespace {

using namespace plat;
using qttest::Settle;

void Key(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

class QueueActionsTest : public qttest::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    closed_ = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
    const std::string index = "<a href=\"ok.htm\">a</a> <a href=\"missing.htm\">b</a> <a href=\"" + closed_ + "\">c</a>";
    server_.http().Get("/index.htm", [index](const httplib::Request&, httplib::Response& res) {
      res.set_content(index, "text/html");
    });
    server_.http().Get("/ok.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<p>ok</p>", "text/html");
    });
    ASSERT_TRUE(server_.Start());
    Setting("Init", "URL", server_.Url("/index.htm"));
    Setting("Init", "bCEL", "1");
  }

  // Opens the dialog and checks the site from it.
  void Crawl(const char* name = kTemplateEnglish) {
    bFrench = name == kTemplateFrench;
    Open(name);
    Click(IDOK);
    Settle();
    ASSERT_EQ(CheckStatus, 0);
    ASSERT_EQ(ListItemCount(GetDlgItem(dlg_, IDC_LINKS)), 4);
  }

  QTreeView* View() { return ResultsViewOf(dlg_); }
  QPoint Center(int row) { return View()->visualRect(View()->model()->index(row, 0)).center(); }

  // The tooltip shown over a row, as the text it reads.
  std::string Tip(int row) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, Center(row), View()->viewport()->mapToGlobal(Center(row)));
    QApplication::sendEvent(View()->viewport(), &help);
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    return shown.toPlainText().toStdString();
  }

  // Opens the context menu over a row and picks the entry `pick` (its
  // index among the menu's actions), noting each entry's text and state.
  void MenuPick(int row, int pick, std::vector<std::string>* entries = nullptr) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      poll.stop();
      const QList<QAction*> actions = menu->actions();
      if (entries) {
        entries->clear();
        for (QAction* a : actions) {
          entries->push_back(a->text().toStdString() + (a->isSeparator() || a->isEnabled() ? "" : " (off)"));
        }
      }
      menu->setActiveAction(actions.value(pick));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &enter);
    });
    poll.start();
    QContextMenuEvent request(QContextMenuEvent::Mouse, Center(row), View()->viewport()->mapToGlobal(Center(row)));
    QApplication::sendEvent(View()->viewport(), &request);
    Settle();
  }

  TestServer server_;
  std::string closed_;
};

TEST_F(QueueActionsTest, ARowsTooltipTellsItsAddressItsResultAndWhereItWasFound) {
  const struct {
    const char* name;
    std::vector<std::string> tips;
  } cases[] = {
      {kTemplateEnglish,
       {server_.Url("/index.htm") + "\nOk", server_.Url("/ok.htm") + "\nOk\nFound on " + server_.Url("/index.htm"),
        server_.Url("/missing.htm") + "\n404 Not found\nFound on " + server_.Url("/index.htm"),
        closed_ + "\n0 A connection to the server could not be made\nFound on " + server_.Url("/index.htm")}},
      {kTemplateFrench,
       {server_.Url("/index.htm") + "\nOk", server_.Url("/ok.htm") + "\nOk\nTrouvé sur " + server_.Url("/index.htm"),
        server_.Url("/missing.htm") + "\n404 Non trouvé\nTrouvé sur " + server_.Url("/index.htm"),
        closed_ + "\n0 A connection to the server could not be made\nTrouvé sur " + server_.Url("/index.htm")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Crawl(c.name));
    std::vector<std::string> tips;
    for (int row = 0; row < 4; ++row) tips.push_back(Tip(row));
    EXPECT_EQ(tips, c.tips);
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

TEST_F(QueueActionsTest, AnItemNotCheckedYetAndAnAddressWithMarkupAreShownAsTheyAre) {
  Open();
  bstr::Copy(szBaseDom, "http://site.example/");
  LB->SetItemData(LB->AddString("a<b>c</b>&amp;.htm"), 0xFFFF0000u);  // a start item
  Settle();
  EXPECT_EQ(Tip(0), "http://site.example/a<b>c</b>&amp;.htm\nNot checked yet");
}

TEST_F(QueueActionsTest, DoubleClickAndEnterOpenARowsAddressAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  backend_->shellCalls.clear();
  const unsigned runs = nRunsStarted;

  // A double click: press, release, the second press, release.
  const QPoint at = Center(2), global = View()->viewport()->mapToGlobal(at);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent click(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(View()->viewport(), &click);
  }
  View()->setCurrentIndex(View()->model()->index(3, 0));
  Key(View(), Qt::Key_Return);
  Settle();
  ASSERT_EQ(backend_->shellCalls.size(), 2u);
  EXPECT_EQ(backend_->shellCalls[0].file, server_.Url("/missing.htm"));
  EXPECT_EQ(backend_->shellCalls[1].file, closed_);
  EXPECT_EQ(nRunsStarted, runs);  // Enter in the list is not Start

  // A local file by its path; an address of any other kind is not handed
  // to the shell; a shell that cannot open it is said so.
  LB->AddString("Z:\\srv\\site\\page one.htm");
  LB->AddString("ftp://files.example/list.zip");
  Settle();
  backend_->shellCalls.clear();
  backend_->shellResult = 2;
  for (int row : {4, 5}) {
    View()->setCurrentIndex(View()->model()->index(row, 0));
    Key(View(), Qt::Key_Enter);
  }
  Settle();
  ASSERT_EQ(backend_->shellCalls.size(), 1u);
  EXPECT_EQ(backend_->shellCalls[0].file, "/srv/site/page one.htm");
  EXPECT_EQ(backend_->messageBoxes,
            std::vector<std::string>{"No program could be started to open /srv/site/page one.htm."});
}

TEST_F(QueueActionsTest, TheContextMenuCopiesAndOpens) {
  ASSERT_NO_FATAL_FAILURE(Crawl());
  backend_->shellCalls.clear();
  QClipboard* clipboard = QGuiApplication::clipboard();

  std::vector<std::string> entries;
  MenuPick(2, 0, &entries);  // Copy address
  EXPECT_EQ(entries, (std::vector<std::string>{"&Copy address", "&Open", "Open the &page it was found on", "",
                                               "Copy all &failures", "Expor&t…", "", "&Next failure\tF8",
                                               "Pre&vious failure\tShift+F8", "&Sort by", "&Queue order (off)", "",
                                               "Open the &report"}));
  EXPECT_EQ(clipboard->text().toStdString(), server_.Url("/missing.htm"));

  MenuPick(2, 1);  // Open
  MenuPick(2, 2);  // Open the page it was found on
  ASSERT_EQ(backend_->shellCalls.size(), 2u);
  EXPECT_EQ(backend_->shellCalls[0].file, server_.Url("/missing.htm"));
  EXPECT_EQ(backend_->shellCalls[1].file, server_.Url("/index.htm"));

  MenuPick(0, 4);  // Copy all failures
  EXPECT_EQ(clipboard->text().toStdString(),
            server_.Url("/missing.htm") + "\t404 Not found\t" + server_.Url("/index.htm") + "\n" + closed_ +
                "\t0 A connection to the server could not be made\t" + server_.Url("/index.htm") + "\n");

  // A start item was found on no page; an address of another kind cannot be
  // opened.
  MenuPick(0, 0, &entries);
  EXPECT_EQ(entries[2], "Open the &page it was found on (off)");
  LB->AddString("ftp://files.example/list.zip");
  Settle();
  MenuPick(4, 0, &entries);
  EXPECT_EQ(entries[1], "&Open (off)");
  EXPECT_EQ(clipboard->text().toStdString(), "ftp://files.example/list.zip");
}

}  // namespace
