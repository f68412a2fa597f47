// Pictures of the main dialog in the middle of a crawl, English and French,
// of a failing row's tooltip once the crawl is over, and of the results view
// in a grown window showing the failures only. The test checks what the
// picture shows (the whole dialog, the gauge part way, the queue filling,
// the tooltip over the list, only failing rows); with LINTROVE_SCREENSHOT_DIR
// set (make screenshots) it also keeps them there as lintrove-en.png,
// lintrove-fr.png, lintrove-tooltip-en.png, lintrove-tooltip-fr.png,
// lintrove-results-en.png and lintrove-results-fr.png.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QAbstractItemModel>
#include <QTreeView>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "desktop/queue-qt.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/test_server.h"

namespace {

using namespace plat;
using qttest::Settle;

constexpr int kPages = 24;

class Screenshot : public qttest::DialogFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // A small site: an index linking every page, each page linking the next
    // two and a picture, one page missing.
    std::string index = "<h1>Site</h1>";
    for (int i = 1; i <= kPages; ++i) index += "<a href=\"docs/page" + std::to_string(i) + ".htm\">p</a>";
    index += "<a href=\"old.htm\">moved</a><a href=\"retired.htm\">moved away</a>";
    server_.http().Get("/", [index](const httplib::Request&, httplib::Response& res) {
      res.set_content(index, "text/html");
    });
    server_.http().Get(R"(/docs/page(\d+)\.htm)", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::atoi(req.matches[1].str().c_str());
      if (n == 7 || n > kPages) {
        res.status = 404;
        return;
      }
      res.set_content("<a href=\"page" + std::to_string(n + 1) + ".htm\">next</a><img src=\"../img/logo.gif\">",
                      "text/html");
    });
    // One redirect that works, one whose target is gone.
    server_.http().Get("/old.htm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.Url("/docs/page1.htm"), 301);
    });
    server_.http().Get("/retired.htm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.Url("/docs/removed.htm"), 301);
    });
    server_.http().Get("/img/logo.gif", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1234, 'G'), "image/gif");
    });
    ASSERT_TRUE(server_.Start());
    Setting("UrlList", "UrlNumber", "2");
    Setting("UrlList", "url1", "http://www.example.org/");
    Setting("UrlList", "url2", "C:\\site\\index.htm");
    Setting("Init", "URL", server_.Url("/"));
    Setting("Init", "szUser", "webmaster");
    Setting("Init", "bCalcSize", "1");
  }

  TestServer server_;
};

Screenshot* gShot;
QImage gImage;

void TakeHalfWay(int index, const char*, DWORD) {
  if (index != kPages / 2) return;
  Settle();
  gImage = gShot->Window()->grab().toImage();
}

TEST_P(Screenshot, ShowsTheDialogInTheMiddleOfACrawl) {
  const bool french = GetParam();
  bFrench = french;
  Open(french ? kTemplateFrench : kTemplateEnglish);
  gShot = this;
  gImage = QImage();
  pfnItemChecked = TakeHalfWay;
  Click(IDOK);
  Settle();
  ASSERT_EQ(CheckStatus, 0);
  ASSERT_FALSE(gImage.isNull());

  EXPECT_EQ(gImage.size(), Window()->size() * Window()->devicePixelRatio());
  // The gauge part way: red on its left, light yellow on its right.
  const QRect gauge = Widget(IDC_GAUGE)->geometry();
  const QColor left = gImage.pixelColor(gauge.left() + 3, gauge.top() + 1);
  const QColor right = gImage.pixelColor(gauge.right() - 2, gauge.top() + 1);
  EXPECT_EQ(left, QColor(255, 0, 0));
  EXPECT_EQ(right, QColor(255, 255, 224));
  QAbstractItemModel* queue = QtBackend::ListModelOf(GetDlgItem(dlg_, IDC_LINKS));
  EXPECT_GT(queue->rowCount(), kPages);

  // The missing page's row (the view is in the queue's order), with its
  // tooltip drawn where it shows.
  QTreeView* view = ResultsViewOf(dlg_);
  int missing = -1;
  for (int i = 0; i < queue->rowCount(); ++i) {
    if (queue->index(i, 0).data().toString().startsWith(QStringLiteral("docs/page7.htm\t"))) missing = i;
  }
  ASSERT_GE(missing, 0);
  view->scrollTo(view->model()->index(missing, 0), QAbstractItemView::PositionAtCenter);
  Settle();
  const QPoint at = view->visualRect(view->model()->index(missing, 0)).center();
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &help);
  Settle();
  QWidget* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("404")));
  // The window with the tooltip where it shows, which may reach past the
  // window's edge.
  const QRect tipArea(Window()->mapFromGlobal(tip->pos()), tip->size());
  const QRect whole = QRect(QPoint(0, 0), Window()->size()) | tipArea;
  QImage withTip(whole.size(), QImage::Format_RGB32);
  withTip.fill(Qt::white);
  {
    QPainter p(&withTip);
    p.drawPixmap(-whole.topLeft(), Window()->grab());
    p.drawPixmap(tipArea.topLeft() - whole.topLeft(), tip->grab());
  }

  // The results view in a grown window, failures only, sorted by result.
  QToolTip::hideText();
  Window()->resize(Window()->size() * 13 / 10);
  Settle();
  auto* show = view->parentWidget()->findChild<QComboBox*>();
  ASSERT_NE(show, nullptr);
  show->setCurrentIndex(1);
  emit show->activated(1);
  emit view->header()->sectionClicked(1);
  Settle();
  std::vector<std::string> results;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    results.push_back(view->model()->index(r, 1).data().toString().toStdString());
  }
  const std::string notFound = french ? "404 Non trouvé" : "404 Not found";
  EXPECT_EQ(results, (std::vector<std::string>{"301 → " + notFound, notFound, notFound}));
  QImage resultsImage = Window()->grab().toImage();

  if (const char* out = std::getenv("LINTROVE_SCREENSHOT_DIR")) {
    for (const auto& [name, image] : {std::pair{"lintrove", &gImage}, std::pair{"lintrove-tooltip", &withTip},
                                      std::pair{"lintrove-results", &resultsImage}}) {
      const std::string path = std::string(out) + "/" + name + (french ? "-fr.png" : "-en.png");
      ASSERT_TRUE(image->save(QString::fromStdString(path + ".tmp"), "PNG"));
      ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, Screenshot, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "French" : "English"; });

}  // namespace
