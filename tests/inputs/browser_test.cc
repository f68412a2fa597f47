// The browser address search against a real X server: the test starts Xvfb
// on a display of its own, creates the windows of each case on it and runs
// the search over the platform's window enumeration.
#include "inputs/browser.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool, Status) that gtest's own
// names would otherwise run into.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/subprocess.h"
#include "support/xsession.h"

namespace {

using testsupport::OnPath;
using plat::BOOL;
using plat::DesktopWindow;
using plat::LPARAM;
using XWindow = ::Window;
using Clock = std::chrono::steady_clock;

/// A window to create: its WM_NAME (Latin-1), optionally a _NET_WM_NAME
/// (UTF-8) as well, and its children.
struct Node {
  std::string name;
  std::vector<Node> kids = {};
  std::string utf8Name = {};
};

class BrowserSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("Xvfb")) return;
    server_ = new testsupport::XSession;
    if (!server_->Start(640, 480, /*windowManager=*/false)) {
      delete server_;
      server_ = nullptr;
      return;
    }
    dpy_ = XOpenDisplay(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    ASSERT_NE(dpy_, nullptr);
    ASSERT_EQ(::setenv("DISPLAY", server_->display().c_str(), 1), 0);
    plat::SetDesktopReplyLimit(300);
    ResetBrowserSearch();
  }
  void TearDown() override {
    Clear();
    plat::SetDesktopReplyLimit(2000);
  }

  // Removes the windows of the test and starts the search afresh.
  void Clear() {
    if (dpy_ == nullptr) return;
    for (XWindow w : tops_) XDestroyWindow(dpy_, w);
    tops_.clear();
    XDeleteProperty(dpy_, Root(), ClientListAtom());
    XSync(dpy_, False);
    ResetBrowserSearch();
  }

  static XWindow Root() { return DefaultRootWindow(dpy_); }
  static Atom ClientListAtom() { return XInternAtom(dpy_, "_NET_CLIENT_LIST", False); }

  XWindow Make(XWindow parent, const Node& node) {
    XWindow w = XCreateSimpleWindow(dpy_, parent, 0, 0, 10, 10, 0, 0, 0);
    if (!node.name.empty()) XStoreName(dpy_, w, node.name.c_str());
    if (!node.utf8Name.empty()) {
      XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False),
                      XInternAtom(dpy_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(node.utf8Name.data()),
                      static_cast<int>(node.utf8Name.size()));
    }
    for (const Node& kid : node.kids) Make(w, kid);
    return w;
  }

  // Creates the top-level windows in order; with `clientList`, also lists
  // them in _NET_CLIENT_LIST as a window manager would.
  void Desktop(const std::vector<Node>& tops, bool clientList) {
    for (const Node& n : tops) tops_.push_back(Make(Root(), n));
    if (clientList) {
      std::vector<unsigned long> ids(tops_.begin(), tops_.end());
      XChangeProperty(dpy_, Root(), ClientListAtom(), XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(ids.data()),
                      static_cast<int>(ids.size()));
    }
    XSync(dpy_, False);
  }

  static testsupport::XSession* server_;
  static Display* dpy_;
  std::vector<XWindow> tops_;
  testsupport::SavedEnv savedDisplay_{"DISPLAY"};
};

testsupport::XSession* BrowserSearch::server_ = nullptr;
Display* BrowserSearch::dpy_ = nullptr;

Node Children(const std::string& title, int count, const std::string& last) {
  Node n{title};
  for (int i = 0; i < count; ++i) n.kids.push_back(Node{"item " + std::to_string(i)});
  if (!last.empty()) n.kids.push_back(Node{last});
  return n;
}

struct Case {
  const char* what;
  std::vector<Node> tops;
  bool clientList;
  bool found;
  std::string text;  // szTitreHw after the search
};

TEST_F(BrowserSearch, FindsTheAddressFieldOfABrowserWindow) {
  const std::string longAddress = "http://example.test/" + std::string(300, 'a');
  const Case cases[] = {
      {"an address nested below an Opera window",
       {Node{"Notes", {Node{"http://not-a-browser/"}}},
        Node{"Example - Opera", {Node{"", {Node{"ftp://not-an-address/"}, Node{"http://example.test/dir/page.htm"}}}}}},
       true, true, "http://example.test/dir/page.htm"},
      {"the browser name anywhere in the title, in its exact case",
       {Node{"opera", {Node{"http://lower-case-title/"}}},
        Node{"Notes about Opera", {Node{"https://secure.example.test/"}}}},
       false, true, "https://secure.example.test/"},
      {"a Netscape window whose field holds capitals",
       {Node{"Netscape - [Home]", {Node{"ftp://files.example.test/"}, Node{"HTTP://HOST.EXAMPLE.TEST/"}}}},
       true, true, "HTTP://HOST.EXAMPLE.TEST/"},
      {"the UTF-8 name wins over WM_NAME, cut to 249 bytes",
       {Node{"Plain title", {Node{"", {}, longAddress}}, "Café – Opera"}},
       true, true, longAddress.substr(0, 249)},
      {"no browser: every title visited, the last one left",
       {Node{"Editor", {Node{"http://child-of-an-editor/"}}}, Node{"Terminal"}},
       true, false, "Terminal"},
      {"a list full before an address turns up",
       {Children("Big - Opera", 250, "http://too-far/")},
       true, false, "item 198"},
      {"an empty title is passed over",
       {Node{"", {Node{"http://untitled/"}}}},
       false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop(c.tops, c.clientList);
    char found[260] = "unchanged";
    EXPECT_EQ(DiscoverBrowserAddress(found, sizeof found), c.found);
    EXPECT_EQ(std::string(szTitreHw), c.text);
    EXPECT_EQ(std::string(found), c.text);
    EXPECT_LT(maxHw, 200);
    Clear();
  }
}

TEST_F(BrowserSearch, SearchesNearerGenerationsOfLaterBrowsersOnly) {
  // The first browser's descendants are all listed; the second browser's
  // search starts where the first one's entries end.
  Desktop({Node{"One - Opera", {Node{"a"}, Node{"b"}}},
           Node{"Two - Netscape", {Node{"c", {Node{"http://second/"}}}}}},
          true);
  EXPECT_TRUE(DiscoverBrowserAddress(nullptr, 0));
  EXPECT_EQ(std::string(szTitreHw), "http://second/");
  // One, a, b, Two, c: the address stopped the search before it was listed.
  EXPECT_EQ(maxHw, 5);
  EXPECT_EQ(curHw, 4);
}

TEST_F(BrowserSearch, NoDisplayMeansNoWindows) {
  Desktop({Node{"Example - Opera", {Node{"http://example.test/"}}}}, true);
  ::unsetenv("DISPLAY");
  char found[260];
  EXPECT_FALSE(DiscoverBrowserAddress(found, sizeof found));
  EXPECT_STREQ(found, "");
  EXPECT_EQ(maxHw, 0);
}

// A server that accepts the connection but never answers holds the search up
// for the reply limit, not forever, whether it stops before the connection is
// made or in the middle of the enumeration.
TEST_F(BrowserSearch, AServerThatStopsAnsweringIsGivenUp) {
  Desktop({Node{"Example - Opera", {Node{"http://example.test/"}}}}, true);

  server_->Pause();
  auto start = Clock::now();
  EXPECT_FALSE(DiscoverBrowserAddress(nullptr, 0));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  server_->Resume();

  static testsupport::XSession* server = server_;
  static int visited;
  visited = 0;
  auto stopThenAsk = [](DesktopWindow w, LPARAM) -> BOOL {
    ++visited;
    server->Pause();
    char text[250];
    EXPECT_EQ(plat::GetWindowText(w, text, 250), 0);
    EXPECT_TRUE(plat::EnumChildWindows(w, [](DesktopWindow, LPARAM) -> BOOL { return plat::FALSE; }, 0));
    return plat::TRUE;
  };
  start = Clock::now();
  EXPECT_TRUE(plat::EnumWindows(stopThenAsk, 0));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(visited, 1);
  server_->Resume();

  // The server answers again: a new search works.
  EXPECT_TRUE(DiscoverBrowserAddress(nullptr, 0));
  EXPECT_EQ(std::string(szTitreHw), "http://example.test/");
}

}  // namespace
