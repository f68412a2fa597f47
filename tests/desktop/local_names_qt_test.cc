// A local run in the window names its files as the system does: the rows of
// the queue, their tooltips, the base and what the context menu copies; a
// settings file of an earlier version, whose start address and history are
// in drive form, still starts that run.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTreeView>
#include <QMenu>
#include <QTimer>

#include <filesystem>
#include <string>

#include "desktop/queue-qt.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/saved_env.h"

namespace {

using namespace plat;
using qttest::Settle;

bool NamesNoDriveForm(const std::string& text) {
  return text.find("Z:") == std::string::npos && text.find('\\') == std::string::npos;
}

class LocalNamesTest : public qttest::DialogFixture {
 protected:
  QTreeView* View() { return ResultsViewOf(dlg_); }

  // Opens the context menu over `row` and picks its entry `pick`.
  void MenuPick(int row, int pick) {
    const QPoint at = View()->visualRect(View()->model()->index(row, 0)).center();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      poll.stop();
      menu->setActiveAction(menu->actions().value(pick));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &enter);
    });
    poll.start();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, View()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(View()->viewport(), &request);
    Settle();
  }

  testsupport::SavedEnv savedDrive_{"LINTROVE_DRIVE_Z"};
};

TEST_F(LocalNamesTest, SampleSiteRowsTooltipsAndClipboardNameNoDriveForm) {
  ::unsetenv("LINTROVE_DRIVE_Z");
  const std::string site =
      std::filesystem::canonical(std::filesystem::path(LINTROVE_SOURCE_DIR) / "examples/site").string();
  std::string drive = "Z:" + site + "/index.htm";
  for (char& c : drive) c = c == '/' ? '\\' : c;
  Setting("Init", "URL", drive);
  Setting("UrlList", "url1", drive);
  Setting("UrlList", "UrlNumber", "1");
  Setting("Init", "bCalcSize", "1");
  Open();
  ASSERT_EQ(LayerText(IDC_ADDRESS), drive);
  Click(IDOK);
  Settle();
  ASSERT_EQ(CheckStatus, 0);
  const int rows = ListItemCount(GetDlgItem(dlg_, IDC_LINKS));
  ASSERT_GT(rows, 20);

  EXPECT_EQ(LayerText(IDC_BASE), site + "/");
  bool sawFolder = false;
  for (int i = 0; i < rows; ++i) {
    const std::string shown = View()->model()->data(View()->model()->index(i, 0)).toString().toStdString();
    EXPECT_TRUE(NamesNoDriveForm(shown)) << shown;
    sawFolder = sawFolder || shown.find("/news/") != std::string::npos;
    QueueRow row;
    ASSERT_TRUE(ReadQueueRow(dlg_, i, &row));
    EXPECT_TRUE(NamesNoDriveForm(QueueRowTip(row))) << QueueRowTip(row);
  }
  EXPECT_TRUE(sawFolder);  // a page in a folder, named with '/'

  QClipboard* clipboard = QGuiApplication::clipboard();
  MenuPick(0, 0);  // Copy address
  EXPECT_EQ(clipboard->text().toStdString(), site + "/index.htm");
  MenuPick(0, 4);  // Copy all failures
  const std::string failures = clipboard->text().toStdString();
  EXPECT_NE(failures.find(site + "/news/2025-12.htm\t0 "), std::string::npos) << failures;
  EXPECT_NE(failures.find("\t" + site + "/news/index.htm\n"), std::string::npos) << failures;
  EXPECT_TRUE(NamesNoDriveForm(failures)) << failures;

  // The report of the run names no drive form either.
  const std::string report = testsupport::ReadWholeFile(dir_.File(szLog));
  EXPECT_NE(report.find("> Page " + site + "/news/2025-12.htm :"), std::string::npos) << report;
  EXPECT_TRUE(NamesNoDriveForm(report)) << report;
}

}  // namespace
