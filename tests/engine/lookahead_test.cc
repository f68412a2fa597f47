// The look-ahead against whole crawls with several connections: it asks a
// server only for what the check itself will open, and never asks again for
// what the check will not take from it.
#include <gtest/gtest.h>

#include <string>

#include "engine/controls.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class LookAheadTest : public CrawlFixture {
 protected:
  void Crawl(int connections, const std::string& start) {
    WriteSetting("Init", "Connections", std::to_string(connections));
    bTimeout = 0;
    OpenDialog();
    SetText(IDC_TIMEOUT, "2");
    SetCheck(IDC_EXTERNAL_LINKS, true);
    Run(start);
  }
};

// Redirect targets the check refuses (a Location too long to hold, or a
// target too long for an address) are never fetched ahead: the program does
// not contact an address it reports as not valid.
TEST_F(LookAheadTest, RedirectTargetsTheCheckRefusesAreNotFetched) {
  FixtureSite site;
  const std::string root = site.Url("/t/");
  struct Case {
    std::string from;      // the redirecting page
    std::string location;  // its Location
    std::string target;    // the path asked for when it is followed
    bool opened;
  };
  auto absolute = [&](size_t length, char c) { return root + std::string(length - root.size(), c); };
  const std::string deep = "/deep/" + std::string(200, 'd') + "/r.htm";
  const Case cases[] = {
      {"/r249.htm", absolute(249, 'a'), "/t/" + std::string(249 - root.size(), 'a'), true},
      {"/r250.htm", absolute(250, 'b'), "/t/" + std::string(250 - root.size(), 'b'), false},
      {"/r259.htm", absolute(259, 'c'), "/t/" + std::string(259 - root.size(), 'c'), false},
      {"/r300.htm", absolute(300, 'e'), "/t/" + std::string(300 - root.size(), 'e'), false},
      {deep, std::string(100, 'y'), "/deep/" + std::string(200, 'd') + "/" + std::string(100, 'y'), false},
  };
  std::string index;
  for (const Case& c : cases) {
    site.Redirect(c.from, c.location);
    site.Add(c.target, "");
    index += A(c.from.substr(1));
  }
  site.Add("/index.htm", index);
  for (int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    site.ForgetHits();
    Crawl(connections, site.Url("/index.htm"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.from);
      EXPECT_EQ(site.Count(c.from), 1);
      EXPECT_EQ(site.Count(c.target), c.opened ? 1 : 0);
    }
  }
}

}  // namespace
