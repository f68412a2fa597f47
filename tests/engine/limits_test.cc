// What the crawl does at its limits, and that it says so: remote pages
// larger than the scan limit (MaxScanSize) are read up to it with a line in
// the report, local files are read whole, and a full queue is reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "platform/dialog.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class LimitsTest : public CrawlFixture {};

// A page of `size` bytes: a link at its start, filler, a link at its end.
std::string PageWithLinksAtBothEnds(size_t size, const std::string& first, const std::string& last) {
  std::string body = A(first);
  body.resize(size - A(last).size(), 'x');
  return body + A(last);
}

// Remote pages are read up to 8 MiB by default, whatever their announced
// length: a page of 300 KB is read whole, one of 9 MiB up to the limit and
// said so under its banner. The same page as a local file is read whole.
TEST_F(LimitsTest, LargePagesAreReadUpToTheLimit) {
  FixtureSite site;
  site.Add("/300k.htm", PageWithLinksAtBothEnds(300 * 1024, "a.htm", "z300.htm"));
  site.Add("/9m.htm", PageWithLinksAtBothEnds(9u << 20, "b.htm", "z9.htm"));
  site.Add("/index.htm", A("300k.htm") + A("9m.htm"));
  for (const char* path : {"/a.htm", "/b.htm", "/z300.htm", "/z9.htm"}) site.Add(path, "");
  OpenDialog();
  Run(site.Url("/index.htm"));

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"300k.htm\tOk", 0x00000001},
                            {"9m.htm\tOk", 0x00000001},
                            {"a.htm\tOk", 0x00010001},
                            {"z300.htm\tOk", 0x00010001},
                            {"b.htm\tOk", 0x00020001}}));
  EXPECT_EQ(ReportBody(), Banner(site.Url("/9m.htm")) + "> Not scanned past 8388608 bytes\r\n");

  SiteFile("site/9m.htm", PageWithLinksAtBothEnds(9u << 20, "b.htm", "z9.htm"));
  SiteFile("site/b.htm", "");
  SiteFile("site/z9.htm", "");
  Run("C:\\site\\9m.htm");
  EXPECT_EQ(Queue(), (Items{{"9m.htm\tOk", 0xFFFF0001}, {"b.htm\tOk", 0x00000001}, {"z9.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");
}

// MaxScanSize sets the limit in bytes; absent, 0 or unreadable it is the
// default. The line comes in the report's language; with Everything it
// stands under the banner the check began with, before the size lines.
TEST_F(LimitsTest, MaxScanSizeSetsTheLimit) {
  FixtureSite site;
  const std::string url = site.Url("/p.htm");
  site.Add("/p.htm", PageWithLinksAtBothEnds(300 * 1024, "a.htm", "z.htm"));
  site.Add("/a.htm", "");
  site.Add("/z.htm", "");
  const struct {
    const char* setting;  // nullptr: absent
    bool readWhole;
  } cases[] = {{nullptr, true}, {"0", true}, {"abc", true}, {"-5", true}, {"", true}, {"100000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(absent)");
    if (c.setting) WriteSetting("Init", "MaxScanSize", c.setting);
    OpenDialog();
    Run(url);
    Items expected{{"p.htm\tOk", 0xFFFF0001}, {"a.htm\tOk", 0x00000001}};
    if (c.readWhole) expected.push_back({"z.htm\tOk", 0x00000001});
    EXPECT_EQ(Queue(), expected);
    EXPECT_EQ(ReportBody(), c.readWhole ? "" : Banner(url) + "> Not scanned past 100000 bytes\r\n");
  }

  bFrench = 1;
  OpenDialog();
  SetCheck(IDC_EVERYTHING, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(url);
  bFrench = 0;
  const std::string report = Report();
  ASSERT_TRUE(report.starts_with("Rapport de Lintrove 1.23, ")) << report;
  EXPECT_EQ(report.substr(report.find("\r\n\r\n") + 4), Banner(url) + "> Non analysée au-delà de 100000 octets\r\n  300 Kb pour " + url +
                              "\r\n  300 Kb taille totale (102 s)\r\n\r\n" + Banner(site.Url("/a.htm")) +
                              "    0 Kb pour " + site.Url("/a.htm") + "\r\n    0 Kb taille totale (0 s)\r\n\r\n");
}

// A page sent without a length that ends exactly at the limit was read
// whole; one that goes on by a byte was not, and is said so.
TEST_F(LimitsTest, UnsizedPageAtTheLimit) {
  FixtureSite site;
  for (size_t size : {5000u, 5001u}) {
    FixtureSite::Page page;
    page.unsized = true;
    page.body = PageWithLinksAtBothEnds(5000, "a.htm", "z.htm") + std::string(size - 5000, 'x');
    site.Add("/p" + std::to_string(size) + ".htm", page);
  }
  site.Add("/a.htm", "");
  site.Add("/z.htm", "");
  WriteSetting("Init", "MaxScanSize", "5000");
  OpenDialog();
  Run(site.Url("/p5000.htm"));
  EXPECT_EQ(Queue(), (Items{{"p5000.htm\tOk", 0xFFFF0001}, {"a.htm\tOk", 0x00000001}, {"z.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");

  Run(site.Url("/p5001.htm"));
  EXPECT_EQ(Queue(), (Items{{"p5001.htm\tOk", 0xFFFF0001}, {"a.htm\tOk", 0x00000001}, {"z.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), Banner(site.Url("/p5001.htm")) + "> Not scanned past 5000 bytes\r\n");
}

// A page of 70,000 links fills a queue set to its old size of 65,535: the
// first link refused is said once in the report, and the progress text shows
// it from then on.
TEST_F(LimitsTest, FullQueueIsSaidOnce) {
  WriteSetting("Init", "MaxQueue", "65535");
  std::string page;
  for (int i = 0; i < 70000; ++i) page += A("n" + std::to_string(i) + ".htm");
  SiteFile("site/index.htm", page);
  pfnItemChecked = [](int index, const char*, DWORD) {
    if (index == 0) plat::PostMessage(hDlg, plat::WM_COMMAND, IDOK, 0);  // Suspend
  };
  OpenDialog();
  Run("C:\\site\\index.htm");

  ASSERT_EQ(CheckStatus, 2);
  const Items items = Queue();
  ASSERT_EQ(items.size(), 65535u);
  EXPECT_EQ(items[65534], (QueueItem{"n65533.htm", 0x00000000}));
  EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "1 / 65535 (queue full)");
  Press(IDC_CLEAR);
  EXPECT_EQ(ReportBody(), Banner("C:\\site\\index.htm") + "> Queue full (65535 items): later links are not checked\r\n");

  // In French, and from a new run on: a new run starts with room again.
  bFrench = 1;
  Run("C:\\site\\index.htm");
  bFrench = 0;
  EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "1 / 65535 (file pleine)");
  Press(IDC_CLEAR);
  const std::string report = Report();
  EXPECT_NE(report.find("\r\n> File pleine (65535 éléments) : les liens suivants ne sont pas vérifiés\r\n"),
            std::string::npos)
      << report.substr(0, 400);
}

}  // namespace
