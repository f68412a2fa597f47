// A whole crawl driven from the window, in both languages: the address typed,
// Start clicked, Suspend clicked in the middle, Resume, the end of the run
// with the annotated queue, the gauge at 100 and the report handed to the
// shell.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QPushButton>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/test_server.h"

namespace {

using namespace plat;
using qttest::Settle;

// Drives one crawl of a small local site through the dialog's own widgets, once per language.
// SetUp serves four linked pages and leaves missing.htm without a handler, so the site yields a
// 404 too. The run calls a plain function after an item is checked; that function reaches the
// fixture through a global pointer and clicks the button in mid-run. The test then compares the
// queue as it stood when suspended with the queue after a second click has let the run finish.
class CrawlFromTheWindow : public qttest::DialogFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // The handler keeps only the pointer to the body, which works because the callers pass string
    // literals that live as long as the program.
    auto page = [](const char* body) {
      return [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/html");
      };
    };
    server_.http().Get("/index.htm", page("<a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a>"
                                          " <a href=\"missing.htm\">M</a>"));
    server_.http().Get("/a.htm", page("<a href=\"c.htm\">C</a> <a href=\"index.htm\">home</a>"));
    server_.http().Get("/b.htm", page("<p>b</p>"));
    server_.http().Get("/c.htm", page("<p>c</p>"));
    ASSERT_TRUE(server_.Start());
  }

  std::vector<std::string> Shown() {
    QAbstractItemModel* model = QtBackend::ListModelOf(GetDlgItem(dlg_, IDC_LINKS));
    std::vector<std::string> rows;
    for (int i = 0; i < model->rowCount(); ++i) {
      rows.push_back(model->index(i, 0).data().toString().toStdString());
    }
    return rows;
  }

  TestServer server_;
};

CrawlFromTheWindow* gTest;
// Taken inside the hook, since the button reads Start again by the time Settle returns.
std::string gCaptionDuringRun;

// After the second item, the user presses Suspend.
void SuspendAfterSecondItem(int index, const char*, DWORD) {
  // Indexes count from 0, so 1 is a.htm; the other items pass without a click.
  if (index != 1) return;
  gCaptionDuringRun = gTest->LayerText(IDOK);
  gTest->Click(IDOK);
}

TEST_P(CrawlFromTheWindow, RunsSuspendsResumesAndHandsOverTheReport) {
  const bool french = GetParam();
  bFrench = french;
  Open(french ? kTemplateFrench : kTemplateEnglish);
  const std::string start = french ? "&Démarrer" : "&Start";
  const std::string suspend = french ? "&Suspendre" : "&Suspend";

  QLineEdit* edit = W<QComboBox>(IDC_ADDRESS)->lineEdit();
  edit->selectAll();
  // One key event carries the whole address as its text, which replaces the selected contents.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier,
                  QString::fromStdString(server_.Url("/index.htm")));
  QApplication::sendEvent(edit, &typed);
  ASSERT_EQ(LayerText(IDC_ADDRESS), server_.Url("/index.htm"));

  // The hook gets no argument that leads to the test, so this pointer must be set before the click
  // that starts the run.
  gTest = this;
  gCaptionDuringRun.clear();
  pfnItemChecked = SuspendAfterSecondItem;
  Click(IDOK);
  Settle();  // the run goes on inside until the Suspend click is handled

  EXPECT_EQ(gCaptionDuringRun, suspend);
  EXPECT_EQ(CheckStatus, 2);
  EXPECT_EQ(W<QPushButton>(IDOK)->text().toStdString(), start);
  EXPECT_TRUE(Widget(IDCANCEL)->isEnabled());
  const std::vector<std::string> suspended = Shown();
  ASSERT_GE(suspended.size(), 3u);
  EXPECT_EQ(suspended[0], "index.htm\tOk");
  EXPECT_EQ(suspended[1], "a.htm\tOk");
  EXPECT_EQ(suspended[2], "b.htm");  // not checked yet
  EXPECT_TRUE(backend_->shellCalls.empty());

  pfnItemChecked = nullptr;
  Click(IDOK);  // Resume
  Settle();

  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(W<QPushButton>(IDOK)->text().toStdString(), start);
  // Rows stand in the order their links were found: index.htm gives a, b and missing, then a.htm
  // adds c at the end. Its link back to index.htm adds no second row.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"index.htm\tOk", "a.htm\tOk", "b.htm\tOk",
                                               "missing.htm\t404", "c.htm\tOk"}));
  EXPECT_EQ(JgCur, 100);
  const std::vector<GdiCall>& gauge = LastDrawing(GetDlgItem(dlg_, IDC_GAUGE));
  ASSERT_EQ(gauge.size(), 3u);
  EXPECT_EQ(gauge[1].str, "100 %");
  EXPECT_EQ(LayerText(IDC_PROGRESS_TEXT), "5 / 5");
  EXPECT_EQ(W<QLabel>(IDC_PROGRESS_TEXT)->text().toStdString(), "5 / 5");
  EXPECT_EQ(W<QLabel>(IDC_BASE)->text().toStdString(), server_.Url("/"));

  ASSERT_EQ(backend_->shellCalls.size(), 1u);
  EXPECT_EQ(backend_->shellCalls[0].verb, "open");
  EXPECT_EQ(backend_->shellCalls[0].file, szLog);
  const std::string report = testsupport::ReadWholeFile(dir_.File(szLog));
  EXPECT_NE(report.find("missing.htm"), std::string::npos);
  EXPECT_NE(report.find("404"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, CrawlFromTheWindow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "French" : "English"; });

}  // namespace
