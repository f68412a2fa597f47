// Local pages scanned ahead on worker threads, in whole runs through the main
// dialog: a page changed, replaced or removed after a worker read it, and a
// run suspended in the middle, give the queue and report of a one-thread run
// that meets the same change at the same point.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/scanahead.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

// What the run does right before an item is checked (the loop's hook).
std::function<void(int, const std::string&)> g_beforeCheck;

void BeforeCheck(int index, const char* url) {
  if (g_beforeCheck) g_beforeCheck(index, url);
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class ScanAheadTest : public CrawlFixture {
 protected:
  void SetUp() override {
    CrawlFixture::SetUp();
    pfnBeforeItemCheck = BeforeCheck;
  }
  void TearDown() override {
    pfnBeforeItemCheck = nullptr;
    g_beforeCheck = nullptr;
    nAheadRacyNs = kDefaultAheadRacyNs;
    CrawlFixture::TearDown();
  }

  // Thirty pages linked from the start page, each with anchors, a link to
  // the next one with a fragment, a missing page and a stylesheet.
  void WriteTree() {
    std::string index;
    for (int k = 0; k < 30; ++k) index += A("p" + std::to_string(k) + ".htm");
    SiteFile("site/index.htm", index);
    for (int k = 0; k < 30; ++k) {
      const std::string next = "p" + std::to_string(k + 1) + ".htm";
      SiteFile("site/p" + std::to_string(k) + ".htm",
               "<h1 id=\"top" + std::to_string(k) + "\">page</h1>\n" + A(next + "#top" + std::to_string(k + 1)) +
                   A(next + "#nowhere") + A("missing" + std::to_string(k) + ".htm") +
                   "<link rel=\"stylesheet\" href=\"s.css\">\n<div style=\"background: url(bg.png)\"></div>\n");
    }
    SiteFile("site/s.css", "@import 'more.css';\nbody { background: url(\"back.png\") }\n");
  }

  struct Outcome {
    Items queue;
    std::string report;
  };

  Outcome RunWith(int jobs) {
    WriteSetting("Init", "Jobs", std::to_string(jobs));
    WriteSetting("Init", "CheckFragments", "1");
    WriteSetting("Init", "ReportOpt", "1");
    OpenDialog();
    Run("C:\\site\\index.htm");
    return {Queue(), ReportBody()};
  }
};

// A change made once a worker has read the page, before the loop opens it:
// the loop reads what is there then, as a run on one thread does.
TEST_F(ScanAheadTest, APageChangedAfterItsScanAheadIsReadAsItIsThen) {
  const std::string changed = A("changed.htm") + "<a href=\"p1.htm#top1\">x</a>\n";
  struct Case {
    const char* what;
    bool racy;  // within the window where a change may keep the file's identity
    std::function<void()> change;
    const char* shows;  // what the one-thread run's report shows of it...
    bool present;       // ...or no longer shows
  } const cases[] = {
      {"rewritten in place, the same length", true,
       [this] {
         std::string body = ReadWholeFile(HostPathOf("site/p5.htm"));
         body.replace(body.find("missing5.htm"), 12, "missingX.htm");
         SiteFile("site/p5.htm", body);
       },
       "missingX.htm", true},
      {"rewritten in place, longer", false,
       [&] { SiteFile("site/p5.htm", ReadWholeFile(HostPathOf("site/p5.htm")) + changed); }, "changed.htm", true},
      {"replaced by another file", false,
       [&] {
         SiteFile("site/new.htm", changed);
         ASSERT_EQ(std::rename(HostPathOf("site/new.htm").c_str(), HostPathOf("site/p5.htm").c_str()), 0);
       },
       "changed.htm", true},
      {"removed", false, [this] { ASSERT_EQ(::unlink(HostPathOf("site/p5.htm").c_str()), 0); },
       "missing5.htm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Outside the window only the file's identity tells the change.
    nAheadRacyNs = c.racy ? kDefaultAheadRacyNs : 0;
    bool scannedAhead = false;
    int jobs = 1;
    g_beforeCheck = [&](int index, const std::string& url) {
      if (!EndsWith(url, "\\p5.htm")) return;
      if (jobs > 1) scannedAhead = ScanAheadWait(index);
      c.change();
    };
    WriteTree();
    const Outcome one = RunWith(1);
    EXPECT_EQ(one.report.find(c.shows) != std::string::npos, c.present) << one.report;
    jobs = 8;
    WriteTree();
    const Outcome eight = RunWith(8);
    EXPECT_TRUE(scannedAhead) << "a worker read the page before it changed";
    EXPECT_EQ(eight.queue, one.queue);
    EXPECT_EQ(eight.report, one.report);
  }
}

// Suspended while pages are scanned ahead, the loop returns at once with
// the report of a one-thread run suspended at the same item; resumed, the
// run ends as that one does.
TEST_F(ScanAheadTest, ASuspendedRunReturnsAndResumesAsOnOneThread) {
  Outcome suspended[2], resumed[2];
  for (int run = 0; run < 2; ++run) {
    const int jobs = run == 0 ? 1 : 8;
    g_beforeCheck = [&](int, const std::string& url) {
      if (EndsWith(url, "\\p3.htm") && CheckStatus == kRunning) RunStart(hdlg_);
    };
    WriteTree();
    suspended[run] = RunWith(jobs);
    EXPECT_EQ(CheckStatus, kSuspended);
    EXPECT_FALSE(RunLoopActive());
    EXPECT_FALSE(ScanAheadActive()) << "the workers end with the loop";
    g_beforeCheck = nullptr;
    Press(IDOK);
    EXPECT_EQ(CheckStatus, kIdle);
    resumed[run] = {Queue(), ReportBody()};
  }
  EXPECT_EQ(suspended[1].queue, suspended[0].queue);
  EXPECT_EQ(suspended[1].report, suspended[0].report);
  EXPECT_EQ(resumed[1].queue, resumed[0].queue);
  EXPECT_EQ(resumed[1].report, resumed[0].report);
  EXPECT_NE(resumed[0].report.find("missing29.htm"), std::string::npos) << "the resumed run went to its end";
}

}  // namespace
