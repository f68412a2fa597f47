// Markup as browsers read it, over HTTP and from disk: the same page gives
// the same queue either way. Each row once gave a missed link or a false
// alarm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

// Runs one table of awkward markup twice through the main dialog, first from a test web server and
// then from files on disk. Each row becomes an index.htm with the files it names beside it, and
// the run's queue is compared whole with the row's list. A missed link, a falsely taken one or a
// changed order therefore fails the row. The dialog is opened once per test, so each run follows
// the previous row's in the same window.
class BrowserMarkupTest : public CrawlFixture {};

struct MarkupCase {
  const char* name;
  std::string page;                  // index.htm
  std::vector<std::string> present;  // files beside it
  // Each text is the link, a tab and its result; "0" stands for a target that gave no answer, as
  // with port 4 in the preconnect row.
  std::vector<std::string> queued;   // what follows index.htm in the queue, as texts
};

// Built on the first call and shared by both tests, so a test must not alter a row.
const std::vector<MarkupCase>& Cases() {
  static const std::vector<MarkupCase> kCases = {
      {"blanks around '='",
       "<a href = \"d.htm\">d</a>\n<a href\t=\n'e.htm'>e</a> <A HREF =f.htm>f</A> <a href g.htm>g</a>\n"
       "<frame src = \"h.htm\">\n",
       {"d.htm", "e.htm", "f.htm", "h.htm"},
       {"d.htm\tOk", "e.htm\tOk", "f.htm\tOk", "h.htm\tOk"}},
      {"a comment ends at --> only",
       "<!-- " + A("x.htm") + " -> " + A("y.htm") + " --!> " + A("w.htm") + " --> " + A("z.htm"),
       {"z.htm"},
       {"z.htm\tOk"}},
      {"preconnect and dns-prefetch name an origin",
       "<link rel=\"preconnect\" href=\"http://127.0.0.1:1/\" crossorigin>\n"
       "<link href=\"http://127.0.0.1:2\" rel=dns-prefetch>\n"
       "<link rel=\"dns-prefetch Preconnect\" href=\"//127.0.0.1:3\">\n"
       "<link rel=\"stylesheet\" href=\"s.css\">\n<link rel=preload href=font.woff2 as=font>\n"
       "<link rel=\"preconnect-not\" href=\"http://127.0.0.1:4/\">\n",
       {"s.css", "font.woff2"},
       {"s.css\tOk", "font.woff2\tOk", "http://127.0.0.1:4/\t0"}},
      {"tabs in a CSS address are none of it; a line end breaks its string",
       "<style>@font-face { src: url(\"fo\tnt.woff\") } .a { background: url(' x.wo\tff2 ') }\n"
       ".b { background: url('broken\nstring.woff') }</style>\n",
       {"font.woff", "x.woff2"},
       {"font.woff\tOk", "x.woff2\tOk"}},
      {"a refresh's target is a link",
       "<meta http-equiv=\"refresh\" content=\"0; url=target.htm\">\n"
       "<META CONTENT=\"5;URL='q.htm?a=1&amp;b=2'\" HTTP-EQUIV=Refresh>\n"
       "<meta http-equiv=\"refresh\" content=\"3\">\n<meta name=\"x\" content=\"0; url=not.htm\">\n"
       "<meta http-equiv=refresh content=\"1, next.htm\">\n",
       {"target.htm", "q.htm?a=1&b=2", "next.htm"},
       {"target.htm\tOk", "q.htm?a=1&b=2\tOk", "next.htm\tOk"}},
  };
  return kCases;
}

// External links are on, so that a link that should not be checked would be.
TEST_F(BrowserMarkupTest, OverHttp) {
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  for (const MarkupCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    FixtureSite site;
    site.Add("/index.htm", c.page);
    for (const std::string& name : c.present) site.Add("/" + name, "");
    Run(site.Url("/index.htm"));
    // The high word is the queue index of the page holding the link, 0xFFFF for the start item,
    // which has none; the low word is 1 once checked. Links on index.htm, item 0, thus carry
    // 0x00000001.
    Items want{{"index.htm\tOk", 0xFFFF0001}};
    for (const std::string& q : c.queued) want.push_back({q, 0x00000001});
    EXPECT_EQ(Queue(), want);
  }
}

TEST_F(BrowserMarkupTest, FromDisk) {
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  for (const MarkupCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    SiteFile("site/index.htm", c.page);
    for (const std::string& name : c.present) {
      // A name with a query is not written, so its link must fail here although it is Ok over
      // HTTP.
      if (name.find('?') == std::string::npos) SiteFile("site/" + name, "");
    }
    Run("C:\\site\\index.htm");
    Items want{{"index.htm\tOk", 0xFFFF0001}};
    // Taken by copy because the text may be rewritten: "q.htm?a=1&b=2", a tab and "Ok" become
    // "q.htm", a tab and "0".
    for (std::string q : c.queued) {
      // A local file's name holds no query.
      if (q.find('?') != std::string::npos) q = q.substr(0, q.find('?')) + "\t0";
      want.push_back({q, 0x00000001});
    }
    EXPECT_EQ(Queue(), want);
  }
}

}  // namespace
