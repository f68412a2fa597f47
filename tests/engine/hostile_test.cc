// Hostile pages: generated pages made of the scanner's own trigger characters,
// broken tags, endless values, zero bytes and high bytes, crawled whole
// locally and over HTTP. The crawl must end, every queue item must keep the
// queue's invariants, and the report must stay whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/controls.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using testsupport::CrawlFixture;
using testsupport::FixtureSite;

// Pieces a hostile page is built from, most of them near misses of what the
// scanner looks for.
const char* const kPieces[] = {
    "<a href=", "<A HREF=\"", "<img src=", "<base href=\"http://127.0.0.1:1/x/\">", "<base  href=",
    "href=", "src=", "sref=", "hrc=", "\"", "'", "#", "#top", "<!--", "-->", "->", "<!-", ">", "<",
    ";", ".", " ", "\t", "\r\n", "p1.htm", "p2.htm", "../p3.htm", "./p4.htm", "sub/../p1.htm",
    "/p2.htm", "C:\\site\\p3.htm", "c:/x.gif", "http://127.0.0.1:1/", "mailto:x@y", "javascript:go()",
    "data:,x", "tel:1", "pic.gif", "img/pic.png", "x.jpeg", "?a=b:c", "a@b", "%20", "\xC3\xA9",
    "\xFF\xFE", "file:///etc/passwd", "ftp://127.0.0.1/x", "<script>", "</script>", "</SCRIPT", "<style>",
    "</style", " srcset=\"", " 1x, ", ",", "&amp;", "&#64;", "&#x", "&#", "&", ";", "//127.0.0.1:1/x", "?q=1",
    "about:blank", "\\", "title=\"a.b\" ", "='", "= \"", "\f",
    // Stylesheets, link and meta tags, anchors and fragments.
    "<style>", " style=\"", "url(", "url('", "url(\"", ")", "@import ", "/*", "*/", "\\", "<link rel=", "preconnect",
    " href = ", "<meta http-equiv=refresh content=\"0; url=", "<meta ", " id=", " name=", "<a name=\"", "#a", "%20",
    ":~:text=", "-->", "<!-->",
};

std::string HostilePage(std::mt19937& rng) {
  std::string page;
  const size_t target = std::uniform_int_distribution<size_t>(0, 20000)(rng);
  while (page.size() < target) {
    switch (std::uniform_int_distribution<int>(0, 12)(rng)) {
      case 10:
      case 11:
      case 12: {  // a well-formed reference, so that the crawl goes on
        static const char* const kLinks[] = {"<a href=\"p1.htm\">", "<a href=p2.htm>", "<A HREF='p3.htm'>",
                                              "<a href=\"sub/p1.htm\">", "<img src=\"img/a.gif\">",
                                              "<img src=/b.png>", "<frame src=\"p4.htm\">",
                                              "<a href=\"../p1.htm#x\">", "<a href=\"p2.htm?q=1\">",
                                              "<link rel=stylesheet href=\"s.css\">"};
        page += kLinks[std::uniform_int_distribution<size_t>(0, std::size(kLinks) - 1)(rng)];
        break;
      }
      case 0: {  // a run of raw bytes, zero bytes included
        size_t n = std::uniform_int_distribution<size_t>(1, 40)(rng);
        for (size_t i = 0; i < n; ++i) page += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        break;
      }
      case 1:  // a value far longer than any address
        page += "<a href=\"" + std::string(std::uniform_int_distribution<size_t>(200, 6000)(rng), 'v');
        break;
      case 2:  // a tag far longer than what a read carries over
        page += "<a title=" + std::string(std::uniform_int_distribution<size_t>(90, 9000)(rng), 'x') + " href=p1.htm>";
        break;
      default:
        page += kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(rng)];
    }
  }
  return page;
}

void ExpectQueueInvariants(const std::vector<testsupport::QueueItem>& queue) {
  for (size_t i = 0; i < queue.size(); ++i) {
    const std::string& text = queue[i].text;
    SCOPED_TRACE(::testing::Message() << "item " << i << ": " << text);
    size_t tab = text.find('\t');
    // Has to stop here: with npos, `tab + 1` below would wrap to 0. ASSERT leaves only this
    // function, so the remaining items go unchecked while the calling test carries on.
    ASSERT_NE(tab, std::string::npos) << "every item was checked and annotated";
    EXPECT_EQ(text.find('\t', tab + 1), std::string::npos) << "the address holds no tab";
    // The limit covers the whole text: address, tab and annotation.
    EXPECT_LE(text.size(), 249u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(queue[i].data & 0xFFFFu, 1u);
    // The high half is the index of the item that linked this one, 0xFFFF for none: 0x00010001 at
    // item 3 gives referrer 1, which passes. Item 0 can pass only with 0xFFFF, as no index is
    // below 0.
    uint32_t referrer = queue[i].data >> 16;
    EXPECT_TRUE(referrer == 0xFFFF || referrer < i) << "a referrer comes before what it refers to";
  }
}

class HostilePagesTest : public CrawlFixture {};

TEST_F(HostilePagesTest, LocalCrawlEndsWithAWholeQueueAndReport) {
  size_t crawled = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const char* name : {"index.htm", "p1.htm", "p2.htm", "p3.htm", "p4.htm", "sub/p1.htm", "s.css"}) {
      SiteFile(std::string("site/") + name, HostilePage(rng));
    }
    WriteSetting("Init", "bLogData", seed % 3 == 0 ? "1" : "0");
    WriteSetting("Init", "CheckFragments", seed % 4 < 2 ? "1" : "0");
    WriteSetting("Init", "CheckCss", seed % 5 == 0 ? "0" : "1");
    OpenDialog();
    SetCheck(IDC_IMAGE_SIZE, true);
    SetCheck(IDC_EXTERNAL_LINKS, seed % 2 == 0);
    SetCheck(IDC_EVERYTHING, true);
    Run("C:\\site\\index.htm");
    EXPECT_EQ(CheckStatus, 0);
    std::vector<testsupport::QueueItem> queue = Queue();
    ExpectQueueInvariants(queue);
    crawled += queue.size();
    EXPECT_TRUE(Report().starts_with("Lintrove ")) << "the report is whole";
  }
  EXPECT_GT(crawled, 12u * 3) << "the pages were crawled, not just opened";
}

TEST_F(HostilePagesTest, RemoteCrawlEndsWithAWholeQueueAndReport) {
  FixtureSite site;
  size_t crawled = 0;
  for (unsigned seed = 100; seed < 106; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const char* path : {"/index.htm", "/p1.htm", "/p2.htm", "/p3.htm", "/p4.htm", "/s.css"}) {
      FixtureSite::Page page;
      page.body = HostilePage(rng);
      if (std::string(path) == "/s.css") page.contentType = "text/css";
      page.unsized = seed % 2 == 0;
      site.Add(path, page);
    }
    WriteSetting("Init", "CheckFragments", seed % 2 == 0 ? "1" : "0");
    OpenDialog();
    SetCheck(IDC_IMAGE_SIZE, true);
    SetCheck(IDC_EVERYTHING, true);
    Run(site.Url("/index.htm"));
    EXPECT_EQ(CheckStatus, 0);
    std::vector<testsupport::QueueItem> queue = Queue();
    ExpectQueueInvariants(queue);
    crawled += queue.size();
    EXPECT_TRUE(Report().starts_with("Lintrove ")) << "the report is whole";
  }
  EXPECT_GT(crawled, 6u * 3) << "the pages were crawled, not just opened";
}

}  // namespace
