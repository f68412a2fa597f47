// #fragments judged at the end of the run against the anchors of their
// pages, whatever the order the queue met them in, over HTTP and from disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/fragments.h"
#include "engine/scanner.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

std::vector<std::string>* g_missing = nullptr;

void Missing(int referrer, int target, const char* fragment, const RefPlace& place) {
  g_missing->push_back(std::to_string(referrer) + " " + std::to_string(target) + " " + fragment + " " +
                       place.written + " " + std::to_string(place.line) + ":" + std::to_string(place.column));
}

class FragmentsTest : public CrawlFixture {
 protected:
  void SetUp() override {
    CrawlFixture::SetUp();
    g_missing = &missing_;
    pfnFragmentMissing = Missing;
    WriteSetting("Init", "CheckFragments", "1");
  }
  void TearDown() override {
    pfnFragmentMissing = nullptr;
    g_missing = nullptr;
    nAnchorLimit = kMaxAnchors;
    CrawlFixture::TearDown();
  }
  std::vector<std::string> missing_;
};

// index.htm (item 0) names anchors of guide.htm (item 1) before guide.htm
// is read, and guide.htm names anchors of index.htm after it was.
const std::string kIndex =
    "<a href=\"#intro\">i</a> <a href=\"#gone\">g</a>\n"
    "<a href=\"guide.htm#install\">1</a>\n"
    "<a href=\"guide.htm#removed\">2</a>\n"
    "<a href=\"guide.htm#caf%C3%A9\">3</a>\n"
    "<a href=\"guide.htm#Install\">4</a>\n"
    "<a href=\"guide.htm#top\">5</a> <a href=\"guide.htm#\">6</a> <a href=\"guide.htm#:~:text=hello\">7</a>\n"
    "<a href=\"guide.htm#old\">8</a> <a href=\"guide.htm#named\">9</a> <a href = 'guide.htm#spaced'>10</a>\n"
    "<a href=\"guide.htm#install\">again</a> <a href=\"guide.htm#data-x\">11</a>\n"
    "<h2 class=\"h\" id=\"intro\">Intro</h2>\n";
const std::string kGuide =
    "<h1 id=install>Install</h1><h2 id=\"caf&#xE9;\">Caf\xC3\xA9</h2>\n"
    "<a name=\"old\"></a><p name=\"named\">p</p><div data-x=\"1\" ID = \"spaced\"></div>\n"
    "<a href=\"index.htm#intro\">back</a> <a href=\"index.htm#nothere\">gone</a>\n";

const std::vector<std::string> kMissing = {
    "0 0 gone #gone 1:33",
    "0 1 removed guide.htm#removed 3:10",
    "0 1 Install guide.htm#Install 5:10",
    "0 1 named guide.htm#named 7:40",
    "0 1 data-x guide.htm#data-x 8:48",
    "1 0 nothere index.htm#nothere 3:45",
};

TEST_F(FragmentsTest, JudgedAtTheEndOverHttp) {
  FixtureSite site;
  site.Add("/index.htm", kIndex);
  site.Add("/guide.htm", kGuide);
  OpenDialog();
  Run(site.Url("/index.htm"));

  EXPECT_EQ(missing_, kMissing);
  EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "2 / 2, 6 missing anchors") << "the window's summary";
  EXPECT_EQ(ReportBody(), Banner(site.Url("/index.htm")) +
                              "> Missing anchor: #gone\r\n"
                              "> Missing anchor: guide.htm#removed\r\n"
                              "> Missing anchor: guide.htm#Install\r\n"
                              "> Missing anchor: guide.htm#named\r\n"
                              "> Missing anchor: guide.htm#data-x\r\n" +
                              Banner(site.Url("/guide.htm")) + "> Missing anchor: index.htm#nothere\r\n");
}

TEST_F(FragmentsTest, JudgedAtTheEndFromDisk) {
  SiteFile("site/index.htm", kIndex);
  SiteFile("site/guide.htm", kGuide);
  OpenDialog();
  Run("C:\\site\\index.htm");
  EXPECT_EQ(missing_, kMissing);
}

// Off by default; a page read only in part, an external page and a page
// that is not markup are not judged.
TEST_F(FragmentsTest, WhatIsNotJudged) {
  FixtureSite site, other;
  site.Add("/big.htm", "<p id=a></p>" + std::string(5000, ' '));
  FixtureSite::Page pdf;
  pdf.body = "<p id=x>";
  pdf.contentType = "application/pdf";
  site.Add("/doc.pdf", pdf);
  other.Add("/x.htm", "");
  site.Add("/index.htm", A("big.htm#b") + A("doc.pdf#page=2") + A(other.Url("/x.htm#y")));
  WriteSetting("Init", "MaxScanSize", "1000");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run(site.Url("/index.htm"));
  EXPECT_EQ(missing_, std::vector<std::string>{});

  WriteSetting("Init", "CheckFragments", "0");
  site.Add("/index.htm", A("#none") + A("big.htm#none"));
  Run(site.Url("/index.htm"));
  EXPECT_EQ(missing_, std::vector<std::string>{});
}

// The store keeps anchors up to its limit and says once that it is full;
// fragments to pages whose anchors were not all kept are not judged.
TEST_F(FragmentsTest, StoreStaysBounded) {
  nAnchorLimit = 150000;
  std::string many;
  for (int n = 0; n < 200000; ++n) many += "<i id=a" + std::to_string(n) + "></i>\n";
  FixtureSite site;
  site.Add("/many.htm", many + A("#a5") + A("#nope") + A("small.htm#nope"));
  site.Add("/small.htm", "<p id=here></p>" + A("many.htm#nope2") + A("#nope3"));
  OpenDialog();
  Run(site.Url("/many.htm"));
  EXPECT_EQ(missing_, std::vector<std::string>{}) << "small.htm's anchors came after the store was full";
  const std::string report = ReportBody();
  EXPECT_EQ(report, Banner(site.Url("/many.htm")) +
                        "> Anchors kept no further: 150000 reached; later fragments are not judged\r\n");
  EXPECT_EQ(bAnchorsFull, 1);
}

}  // namespace
