// The waits a server asks for (a 429 or 503 with Retry-After) in whole runs
// through the main dialog: Suspend cuts one short, and a run waits for one
// server only so long.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/pagecheck.h"
#include "platform/dialog.h"
#include "platform/pump.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

class ServerWaitsTest : public CrawlFixture {
 protected:
  void TearDown() override {
    plat::pfnPumpPlatformEvents = nullptr;
    CrawlFixture::TearDown();
  }
  void Start(FixtureSite& site, int connections, const std::string& start, bool imageSizes = false) {
    WriteSetting("Init", "Connections", std::to_string(connections));
    bTimeout = 0;
    site.ForgetHits();
    OpenDialog();
    SetText(IDC_TIMEOUT, "5");
    SetCheck(IDC_IMAGE_SIZE, imageSizes);
    Run(start);
  }
};

// Suspend pressed while the run waits out a Retry-After (the desktop lets
// its clicks through inside the wait) ends the wait at once: the server's
// 429 is the item's answer, and Quit and Clear are usable again straight
// away, not once the minute is over.
TEST_F(ServerWaitsTest, SuspendCutsARetryAfterWaitShort) {
  FixtureSite site;
  FixtureSite::Page busy;
  busy.busyAnswers = 1000000;
  busy.retryAfter = "30";
  site.Add("/busy.htm", busy);
  site.Add("/next.htm", "");
  site.Add("/index.htm", A("busy.htm") + A("next.htm"));
  for (int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    static Clock::time_point suspended;
    suspended = {};
    // A click on Suspend as soon as the wait is shown.
    plat::pfnPumpPlatformEvents = [] {
      if (szWaitNote[0] == 0 || suspended != Clock::time_point{}) return;
      suspended = Clock::now();
      plat::SendMessage(hDlg, plat::WM_COMMAND, IDOK, 0);
    };
    Start(site, connections, site.Url("/index.htm"));
    ASSERT_NE(suspended, Clock::time_point{}) << "the wait never came";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - suspended).count(), 1.0);
    EXPECT_EQ(CheckStatus, kSuspended);
    EXPECT_TRUE(Enabled(IDCANCEL));
    EXPECT_TRUE(Enabled(IDC_CLEAR));
    EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                              {"busy.htm\t429", 0x00000001},
                              {"next.htm", 0x00000000}}));
    // Resumed, the run waits again as asked for what comes next.
    plat::pfnPumpPlatformEvents = nullptr;
    Press(IDOK);
    EXPECT_EQ(CheckStatus, kIdle);
    EXPECT_EQ(Queue().back(), (QueueItem{"next.htm\tOk", 0x00000001}));
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

// Suspend also ends the pause before a failing open is repeated (after a
// time-out, for up to ten seconds): the open's failure is the answer.
TEST_F(ServerWaitsTest, SuspendCutsThePauseBeforeARepeatShort) {
  FixtureSite site;
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone.htm";
  site.Add("/index.htm", A(refused) + A("next.htm"));
  site.Add("/next.htm", "");
  static Clock::time_point suspended;
  suspended = {};
  plat::pfnPumpPlatformEvents = [] {
    if (std::strstr(szCurUrl, "/gone.htm") == nullptr || suspended != Clock::time_point{}) return;
    suspended = Clock::now();
    plat::SendMessage(hDlg, plat::WM_COMMAND, IDOK, 0);
  };
  WriteSetting("Init", "Connections", "1");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  bTimeout = 1;  // an earlier open timed out: failing opens are repeated
  Run(site.Url("/index.htm"));
  ASSERT_NE(suspended, Clock::time_point{});
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - suspended).count(), 1.0);
  EXPECT_EQ(CheckStatus, kSuspended);
  EXPECT_EQ(Queue()[1].text, refused + "\t0");
}

// An image a server keeps turning away is waited for on the first page that
// shows it; on every later page it is asked once and taken as it comes, at
// any number of connections.
TEST_F(ServerWaitsTest, ATurnedAwayImageIsWaitedForOnce) {
  FixtureSite site;
  FixtureSite::Page busy;
  busy.busyAnswers = 1000000;
  busy.retryAfter = "1";
  site.Add("/busy.gif", busy);
  for (const char* page : {"/p1.htm", "/p2.htm", "/p3.htm"}) site.Add(page, Img("busy.gif"));
  site.Add("/index.htm", A("p1.htm") + A("p2.htm") + A("p3.htm"));
  for (int connections : {1, 8}) {
    SCOPED_TRACE(connections);
    const auto start = Clock::now();
    Start(site, connections, site.Url("/index.htm"), true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(CheckStatus, kIdle);
    EXPECT_EQ(site.Count("/busy.gif"), 4 + 2) << "three waits on the first page, none after";
    EXPECT_LT(seconds, 5.0);
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

}  // namespace
