// Checks side by side: whole crawls with one connection per server and with
// several give the same report, queue and annotations, byte for byte, while
// the server sees the requests overlap, within the limit, and each image
// asked for once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "platform/dialog.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class ConnectionsTest : public CrawlFixture {
 protected:
  struct Options {
    bool everything = false;
    bool logData = false;
    int suspendAfter = -1;  // Suspend once this item is checked, then resume
  };
  struct Outcome {
    std::string report;
    Items queue;
  };

  // One whole run from `start`, the site's counts started afresh.
  Outcome Crawl(FixtureSite& site, int connections, const std::string& start, const Options& o) {
    WriteSetting("Init", "Connections", std::to_string(connections));
    WriteSetting("Init", "bLogData", o.logData ? "1" : "0");
    // Each run starts where the other did: no time-out of the last run's.
    bTimeout = 0;
    site.ForgetHits();
    OpenDialog();
    SetText(IDC_TIMEOUT, "2");
    SetCheck(IDC_EXTERNAL_LINKS, true);
    SetCheck(IDC_IMAGE_SIZE, true);
    SetText(IDC_USER, "user");
    SetText(IDC_PASSWORD, "pw");
    if (o.everything) plat::CheckRadioButton(hdlg_, IDC_ONLY_ERRORS, IDC_EVERYTHING, IDC_EVERYTHING);
    suspendAt_ = o.suspendAfter;
    pfnItemChecked = [](int index, const char*, DWORD) {
      if (index == suspendAt_) plat::PostMessage(hDlg, plat::WM_COMMAND, IDOK, 0);
    };
    Run(start);
    if (o.suspendAfter >= 0) {
      EXPECT_EQ(CheckStatus, kSuspended);
      Press(IDOK);
    }
    EXPECT_EQ(CheckStatus, kIdle);
    pfnItemChecked = nullptr;
    Outcome out{ReportBody(), Queue()};
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
    return out;
  }

  static inline int suspendAt_ = -1;
};

// A site with a bit of everything a crawl meets: redirect chains and a
// cycle, a page behind a login, an image missing on three pages and one
// that moved, srcset, a body without end and one that trickles, a refused
// port, 429s with and without Retry-After, and (last) a page that never
// answers in time.
void RichSite(FixtureSite& site, bool withTimeOut) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone.htm";
  const std::string images = Img("missing.gif") + Img("logo.gif") + Img("old.gif") +
                             "<img srcset=\"wide.png 2x, logo.gif 1x\" src=\"logo.gif\">\n";
  std::string index = A("chain1.htm") + A("loop1.htm") + A("private.htm") + A("p1.htm") + A("p2.htm") +
                      A("p3.htm") + A("moved.htm") + A("endless.htm") + A("trickle.htm") + A("busy.htm") +
                      A("slowdown.htm") + A(refused) + A(site.Url("/p1.htm#top"));
  if (withTimeOut) index += A("late.htm");
  site.Add("/index.htm", index);
  site.Redirect("/chain1.htm", "chain2.htm");
  FixtureSite::Page moved;
  moved.status = 301;
  moved.headers.emplace_back("Location", site.Url("/chain3.htm"));
  site.Add("/chain2.htm", moved);
  site.Redirect("/loop1.htm", "/loop2.htm");
  site.Redirect("/loop2.htm", "/loop1.htm");
  FixtureSite::Page login;
  login.body = A("inner.htm") + Img("missing.gif");
  login.credentials = "user:pw";
  site.Add("/private.htm", login);
  site.Add("/inner.htm", "<p>inside</p>\n");
  for (const char* page : {"/p1.htm", "/p2.htm", "/p3.htm"}) site.Add(page, images + A("deep.htm"));
  site.Add("/deep.htm", "<p>deep</p>\n");
  FixtureSite::Page logo;
  logo.body = std::string(3000, 'g');
  site.Add("/logo.gif", logo);
  site.Add("/wide.png", std::string(5000, 'w'));
  site.Redirect("/old.gif", "logo.gif");
  site.Redirect("/moved.htm", "p1.htm");
  FixtureSite::Page endless;
  endless.body = A("again.htm") + std::string(4000, ' ');
  endless.endless = true;
  site.Add("/endless.htm", endless);
  site.Add("/again.htm", "");
  FixtureSite::Page trickle;
  trickle.body = A("dripped.htm") + Img("logo.gif") + "<p>slowly</p>\n";
  trickle.trickleMs = 5;
  site.Add("/trickle.htm", trickle);
  site.Add("/dripped.htm", "");
  FixtureSite::Page busy;
  busy.body = "<p>free again</p>\n";
  busy.busyAnswers = 2;
  busy.retryAfter = "0";
  site.Add("/busy.htm", busy);
  FixtureSite::Page slowdown;
  slowdown.busyAnswers = 1000;
  site.Add("/slowdown.htm", slowdown);
  FixtureSite::Page late;
  late.delayMs = 3000;
  site.Add("/late.htm", late);
}

TEST_F(ConnectionsTest, SideBySideReportsWhatOneAtATimeReports) {
  WriteSetting("Init", "MaxScanSize", "100000");
  struct Case {
    const char* name;
    Options options;
    bool withTimeOut;
    std::vector<int> connections;  // compared with one connection
  } cases[] = {
      {"everything, with the dumps", {true, true, -1}, true, {8}},
      {"only errors", {false, false, -1}, false, {8, 32}},
      {"suspended and resumed", {true, false, 5}, false, {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureSite site;
    RichSite(site, c.withTimeOut);
    const Outcome one = Crawl(site, 1, site.Url("/index.htm"), c.options);
    ASSERT_GE(one.queue.size(), 17u);
    for (int connections : c.connections) {
      SCOPED_TRACE(connections);
      const Outcome many = Crawl(site, connections, site.Url("/index.htm"), c.options);
      EXPECT_EQ(many.queue, one.queue);
      EXPECT_TRUE(many.report == one.report) << "one at a time:\n" << one.report << "\nside by side:\n"
                                             << many.report;
    }
  }
}

// Each image is asked for once per run however many pages show it, where
// one connection asks for it on every page.
TEST_F(ConnectionsTest, EachImageIsAskedForOncePerRun) {
  FixtureSite site;
  RichSite(site, false);
  for (int connections : {1, 8}) {
    SCOPED_TRACE(connections);
    Crawl(site, connections, site.Url("/index.htm"), {});
    const bool once = connections > 1;
    // Four pages show them: p1 to p3, and p1 once more behind moved.htm.
    EXPECT_EQ(site.Count("/missing.gif"), once ? 1 : 5);  // and the private page
    EXPECT_EQ(site.Count("/logo.gif"), once ? 1 : 9);     // itself, as old.gif's target, on the trickling page
    EXPECT_EQ(site.Count("/old.gif"), once ? 1 : 4);
    EXPECT_EQ(site.Count("/wide.png"), once ? 1 : 4);
  }
}

// An index linking `pages` pages (/<prefix>0.htm, ...) made from `page`, each
// showing one of `pics` images (/pic0.gif, ...) made from `pic`.
void AddPagesShowingImages(FixtureSite& site, const std::string& prefix, int pages, int pics,
                           const FixtureSite::Page& page, const FixtureSite::Page& pic) {
  std::string index;
  for (int i = 0; i < pages; ++i) {
    FixtureSite::Page one = page;
    one.body = Img("pic" + std::to_string(i % pics) + ".gif");
    site.Add("/" + prefix + std::to_string(i) + ".htm", one);
    index += A(prefix + std::to_string(i) + ".htm");
  }
  for (int i = 0; i < pics; ++i) site.Add("/pic" + std::to_string(i) + ".gif", pic);
  site.Add("/index.htm", index);
}

// A page whose links answer after 50 ms each: their requests overlap, and
// never more than the limit at once.
TEST_F(ConnectionsTest, RequestsOverlapWithinTheLimit) {
  for (int connections : {3, 8}) {
    SCOPED_TRACE(connections);
    FixtureSite site;
    FixtureSite::Page slow;
    slow.delayMs = 50;
    AddPagesShowingImages(site, "slow", 24, 6, slow, slow);
    const Outcome run = Crawl(site, connections, site.Url("/index.htm"), {});
    EXPECT_EQ(run.queue.size(), 25u);
    EXPECT_EQ(run.report, "");
    EXPECT_GT(site.MostAtOnce(), 1) << "the requests never overlapped";
    EXPECT_LE(site.MostAtOnce(), connections);
  }
}

// While a server's Retry-After is waited for, the progress text says so; it
// shows the count again afterwards.
TEST_F(ConnectionsTest, AWaitForAServerIsShownInTheProgressText) {
  FixtureSite site;
  FixtureSite::Page busy;
  busy.busyAnswers = 1;
  busy.retryAfter = "1";
  site.Add("/busy.htm", busy);
  site.Add("/index.htm", A("busy.htm"));
  const Outcome run = Crawl(site, 8, site.Url("/index.htm"), {});
  EXPECT_EQ(run.queue, (Items{{"index.htm\tOk", 0xFFFF0001}, {"busy.htm\tOk", 0x00000001}}));
  const std::vector<std::string>& shown = backend_.texts[IDC_PROGRESS_TEXT];
  const std::string waiting = "1 / 2  waiting 1 s for " + site.Url("").substr(7);
  auto at = std::find(shown.begin(), shown.end(), waiting);
  ASSERT_NE(at, shown.end()) << ::testing::PrintToString(shown);
  ASSERT_NE(at + 1, shown.end());
  EXPECT_EQ(*(at + 1), "1 / 2");
  EXPECT_EQ(shown.back(), "2 / 2");
}

// An image a server turns away once with a 429 (Too Many Requests) is
// reported so on the page that met it, and checked again on the next.
TEST_F(ConnectionsTest, AnImageTurnedAwayIsAskedForAgainOnTheNextPage) {
  FixtureSite site;
  FixtureSite::Page busy;
  busy.body = std::string(1500, 'b');
  busy.busyAnswers = 1;
  site.Add("/busy.gif", busy);
  for (const char* page : {"/p1.htm", "/p2.htm", "/p3.htm"}) site.Add(page, Img("busy.gif"));
  site.Add("/index.htm", A("p1.htm") + A("p2.htm") + A("p3.htm"));
  const Outcome one = Crawl(site, 1, site.Url("/index.htm"), {true, false, -1});
  const Outcome many = Crawl(site, 8, site.Url("/index.htm"), {true, false, -1});
  EXPECT_EQ(many.queue, one.queue);
  EXPECT_TRUE(many.report == one.report) << "one at a time:\n" << one.report << "\nside by side:\n" << many.report;
}

// A server that turns away a request that comes while it answers another
// (a limit of one at a time): every page is checked as with one connection.
TEST_F(ConnectionsTest, AServerThatTakesOneAtATimeReportsNothingMore) {
  FixtureSite site;
  FixtureSite::Page crowded;
  crowded.crowdedAbove = 1;
  FixtureSite::Page page = crowded;
  page.delayMs = 30;
  AddPagesShowingImages(site, "c", 8, 2, page, crowded);
  const Outcome one = Crawl(site, 1, site.Url("/index.htm"), {});
  ASSERT_EQ(one.report, "");
  const Outcome many = Crawl(site, 8, site.Url("/index.htm"), {});
  EXPECT_EQ(many.queue, one.queue);
  EXPECT_EQ(many.report, one.report);
}

}  // namespace

// A page whose body stops for longer than the time-out after its first
// piece, fetched ahead while the item before it waits for its own answer:
// the open that takes it over times out where its own request would have,
// counted from the body's last byte, not from when it took the answer over.
TEST_F(ConnectionsTest, ABodyThatStopsTimesOutAsItsOwnRequestWould) {
  FixtureSite site;
  FixtureSite::Page slow;
  slow.delayMs = 1200;  // within the time-out of 2 s
  site.Add("/slow.htm", slow);
  FixtureSite::Page stops;
  stops.body = "<p>12345678</p>\n";  // two pieces, the second 2.5 s after the first
  stops.trickleMs = 2500;
  site.Add("/stops.htm", stops);
  site.Add("/index.htm", A("slow.htm") + A("stops.htm"));
  const Outcome one = Crawl(site, 1, site.Url("/index.htm"), {});
  ASSERT_EQ(one.queue.size(), 3u);
  EXPECT_EQ(one.queue[2].text, "stops.htm\t0");
  const Outcome many = Crawl(site, 8, site.Url("/index.htm"), {});
  EXPECT_EQ(many.queue, one.queue);
  EXPECT_EQ(many.report, one.report);
  EXPECT_EQ(site.Count("/stops.htm"), 1);
  EXPECT_EQ(site.Count("/slow.htm"), 1);
}
