// The desktop's results view past the 65,535 rows the queue once stopped at:
// a generated local site crawled from the window shows every address as a
// row of the virtual view, each row past 65,535 with the page it was found
// on, and the count line adds them all up.
#include <QAbstractItemModel>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "bench/linksite.h"
#include "desktop/queue-qt.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/tempdir.h"

namespace {

using namespace plat;
using qttest::Settle;

class ResultsPastTheOldCap : public qttest::DialogFixture {};

TEST_F(ResultsPastTheOldCap, EveryRowWithItsPage) {
  testsupport::TempDir site;
  LinkSite gen;
  gen.pages = 70000;
  gen.brokenEvery = 20;
  ASSERT_TRUE(WriteLinkSite(gen, site.path()));
  Setting("Init", "URL", site.File("p0.htm"));
  Open(kTemplateEnglish);
  Click(IDOK);
  Settle();
  ASSERT_EQ(CheckStatus, 0);

  QTreeView* view = ResultsViewOf(dlg_);
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* m = view->model();
  ASSERT_EQ(m->rowCount(), static_cast<int>(LinkSiteAddresses(gen)));
  ASSERT_EQ(ListItemCount(GetDlgItem(dlg_, IDC_LINKS)), m->rowCount());
  // The last broken link, found on the last page that has one, lies far
  // past row 65,535.
  const auto broken = LinkSiteBroken(gen);
  const auto& [name, page] = broken.back();
  int row = -1;
  for (int r = m->rowCount() - 1; r >= 0 && row < 0; --r) {
    if (m->index(r, 0).data().toString().endsWith(QString::fromStdString("/" + name))) row = r;
  }
  ASSERT_GT(row, 65535);
  EXPECT_TRUE(m->index(row, 3).data().toString().endsWith(QString::fromStdString("/" + page)))
      << m->index(row, 3).data().toString().toStdString();
  EXPECT_EQ(m->index(row, 2).data().toString().toStdString(), "broken");
}

}  // namespace
