// The cache of answers in whole runs through the main dialog, as the desktop
// program runs them: the cache file named in the settings, a local tree
// whose second run reads only the page that was edited, and the same queue
// and report as a run without the cache.
#include <gtest/gtest.h>

#include <string>

#include "engine/cache.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class CacheCrawlTest : public CrawlFixture {
 protected:
  // One run of C:\site\index.htm; the pages read are counted.
  void RunSite(bool cached) {
    WriteSetting("Init", "Cache", cached ? dir_.File("answers.cache") : "");
    OpenDialog();
    Run("C:\\site\\index.htm");
  }
};

TEST_F(CacheCrawlTest, ALocalTreeRereadsOnlyTheEditedPage) {
  SiteFile("site/index.htm", A("one.htm") + A("two.htm") + Img("logo.gif") + A("sub/"));
  SiteFile("site/one.htm", A("two.htm") + A("missing.htm"));
  SiteFile("site/two.htm", A("index.htm") + "<base href=\"http://else/\">" + A("sub/three.htm"));
  SiteFile("site/logo.gif", std::string(2000, 'g'));
  SiteFile("site/sub/index.htm", A("../one.htm") + A("three.htm"));
  SiteFile("site/sub/three.htm", "leaf");
  RunSite(true);
  EXPECT_EQ(nCachePagesRead, 5u);

  // Unchanged: nothing is read again.
  RunSite(true);
  EXPECT_EQ(nCachePagesRead, 0u);
  EXPECT_EQ(nCacheUnchanged, 5u);

  SiteFile("site/one.htm", A("two.htm") + A("four.htm"));
  SiteFile("site/four.htm", A("sub/three.htm"));
  RunSite(true);
  const Items warm = Queue();
  const std::string warmReport = ReportBody();
  EXPECT_EQ(nCachePagesRead, 2u);  // the edited page and the new one
  RunSite(false);
  EXPECT_EQ(Queue(), warm);
  EXPECT_EQ(ReportBody(), warmReport);
}

}  // namespace
