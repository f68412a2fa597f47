// Whole crawls through the main dialog, against sites served on 127.0.0.1
// and against local files on drive C:, with the queue (texts, annotations,
// data) and the report compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "platform/winapi.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class CrawlTest : public CrawlFixture {};

std::string OpenFileError(const std::string& url, const std::string& page) {
  std::string block = Banner(url);
  if (!page.empty()) block += "> Link in " + Shown(page) + "\r\n";
  return block + "> Error: " + std::strerror(ENOENT) + "\r\n";
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// http://host/dir/index.htm links page2.htm, which is missing: the 404 is
// reported under the page that links it.
TEST_F(CrawlTest, StepByStepExample) {
  FixtureSite site;
  site.Add("/dir/index.htm", "<html><body><a href=\"page2.htm\">next</a></body></html>\n");
  OpenDialog();
  Run(site.Url("/dir/index.htm"));

  EXPECT_EQ(Text(IDC_BASE), site.Url("/"));
  EXPECT_EQ(Queue(), (Items{{"dir/index.htm\tOk", 0xFFFF0001}, {"dir/page2.htm\t404", 0x00000001}}));
  EXPECT_EQ(ReportBody(),
            FailureBlock(site.Url("/dir/page2.htm"), site.Url("/dir/index.htm"), 404, "Not found"));
  EXPECT_EQ(CheckStatus, 0);
}

// A local tree with base C:\site\ and a page in sub\: relative links keep
// the page directory, absolute ones on the base come back relative, a BASE
// tag is ignored, missing files are reported with the system's text.
TEST_F(CrawlTest, LocalTree) {
  SiteFile("site/index.htm", A("sub/page.htm") + A("missing.htm") + "<img src=\"logo.gif\">\n");
  SiteFile("site/sub/page.htm", A("a/b.htm") + A("../top.htm") + A("C:\\site\\sub\\x.htm") +
                                    A("C:\\site\\y.htm") + "<base href=\"http://else/\">\n" + A("z.htm"));
  for (const char* name : {"site/sub/a/b.htm", "site/top.htm", "site/sub/x.htm", "site/sub/z.htm"}) {
    SiteFile(name, "<p>leaf</p>\n");
  }
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Text(IDC_BASE), Shown("C:\\site\\"));
  EXPECT_EQ(Queue(), (Items{
                         {"index.htm\tOk", 0xFFFF0001},
                         {"sub\\page.htm\tOk", 0x00000001},
                         {"missing.htm\t0", 0x00000001},
                         {"sub\\a\\b.htm\tOk", 0x00010001},
                         {"top.htm\tOk", 0x00010001},
                         {"sub\\x.htm\tOk", 0x00010001},
                         {"y.htm\t0", 0x00010001},
                         {"sub\\z.htm\tOk", 0x00010001},
                     }));
  EXPECT_EQ(ReportBody(), OpenFileError("C:\\site\\missing.htm", "C:\\site\\index.htm") +
                              OpenFileError("C:\\site\\y.htm", "C:\\site\\sub\\page.htm"));
}

// Level by level: relative items are always explored, absolute ones only in
// the first MaxLevel passes. The external page resolves its relative link
// against its own address, and its link back onto the base is queued
// relative to it.
TEST_F(CrawlTest, LevelOrderAndMaxLevel) {
  struct Case {
    const char* maxLevel;
    bool external;  // the external pages are explored
  };
  for (Case c : {Case{"0", false}, Case{"2", true}}) {
    SCOPED_TRACE(std::string("MaxLevel ") + c.maxLevel);
    FixtureSite site, other;
    site.Add("/index.htm", A("a.htm") + A(other.Url("/p1.htm")));
    site.Add("/a.htm", A("b.htm"));
    site.Add("/b.htm", "");
    site.Add("/c.htm", "");
    other.Add("/p1.htm", A("p2.htm") + A(site.Url("/c.htm")));
    other.Add("/p2.htm", A("p3.htm"));
    WriteSetting("Init", "MaxLevel", c.maxLevel);
    OpenDialog();
    SetCheck(IDC_EXTERNAL_LINKS, true);
    Run(site.Url("/index.htm"));

    Items expected{
        {"index.htm\tOk", 0xFFFF0001},
        {"a.htm\tOk", 0x00000001},
        {other.Url("/p1.htm") + "\tOk", 0x00000001},
        {"b.htm\tOk", 0x00010001},
    };
    if (c.external) {
      expected.push_back({other.Url("/p2.htm") + "\tOk", 0x00020001});
      expected.push_back({"c.htm\tOk", 0x00020001});
    }
    EXPECT_EQ(Queue(), expected);
    EXPECT_EQ(ReportBody(), "");
    EXPECT_FALSE(Contains(other.Hits(), "/p3.htm"));
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

// A 302 to another host: the target page's references without a scheme
// resolve against the target's own address (images too), a link back onto
// the base is queued relative to it.
TEST_F(CrawlTest, RedirectToAnotherHost) {
  FixtureSite site, other;
  site.Redirect("/moved.htm", other.Url("/land/page.htm"));
  other.Add("/land/page.htm",
            "<img src=\"pic.gif\">\n" + A("rel.htm") + A("/root.htm") + A(site.Url("/back.htm")));
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(site.Url("/moved.htm"));

  const std::string page = site.Url("/moved.htm");
  EXPECT_EQ(Queue(), (Items{
                         {"moved.htm\t302", 0xFFFF0001},
                         {other.Url("/land/rel.htm") + "\t404", 0x00000001},
                         {other.Url("/root.htm") + "\t404", 0x00000001},
                         {"back.htm\t404", 0x00000001},
                     }));
  EXPECT_EQ(ReportBody(), Banner(page) + "> Status: 302 (Moved temporarily)\r\n> Link to " +
                              other.Url("/land/page.htm") + "\r\n\r\n" +
                              FailureBlock(other.Url("/land/pic.gif"), page, 404, "Not found") +
                              FailureBlock(other.Url("/land/rel.htm"), page, 404, "Not found") +
                              FailureBlock(other.Url("/root.htm"), page, 404, "Not found") +
                              FailureBlock(site.Url("/back.htm"), page, 404, "Not found"));
}

// The credentials typed in the dialog are saved (the password protected) at
// the run's start and read back by the page check on a 401.
TEST_F(CrawlTest, RetryWithTheTypedCredentials) {
  struct Case {
    const char* password;
    Items queue;
    std::string report;  // with {0} and {1} standing for the two pages
  };
  FixtureSite site;
  FixtureSite::Page index, page2;
  index.body = A("page2.htm");
  index.credentials = page2.credentials = "user:secret";
  site.Add("/private/index.htm", index);
  site.Add("/private/page2.htm", page2);
  const std::string u0 = site.Url("/private/index.htm"), u1 = site.Url("/private/page2.htm");
  const std::string denied = "> Status: 401 (Access denied)\r\n";
  const Case cases[] = {
      {"secret",
       {{"private/index.htm\tOk", 0xFFFF0001}, {"private/page2.htm\tOk", 0x00000001}},
       Banner(u0) + denied + Banner(u1) + "> Link in " + u0 + "\r\n" + denied},
      {"wrong", {{"private/index.htm\t401", 0xFFFF0001}}, Banner(u0) + denied + Banner(u0) + denied + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    OpenDialog();
    SetText(IDC_USER, "user");
    SetText(IDC_PASSWORD, c.password);
    Run(u0);
    EXPECT_EQ(Queue(), c.queue);
    EXPECT_EQ(ReportBody(), c.report);

    EXPECT_EQ(Setting("Init", "szUser"), "user");
    std::string stored = Setting("Init", "szPass");
    EXPECT_NE(stored, c.password);
    char clear[64];
    plat::UnprotectSecret(stored.c_str(), clear, sizeof clear);
    EXPECT_STREQ(clear, c.password);
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

// A page's BASE tag moves where the links after it resolve, but not the
// login: only the start address's own origin is ever sent the credentials.
TEST_F(CrawlTest, BaseTagDoesNotTakeTheLoginElsewhere) {
  FixtureSite site, elsewhere;
  FixtureSite::Page index, members;
  index.body = "<base href=\"" + elsewhere.Url("/") + "\">\n" + A("members.htm");
  index.credentials = members.credentials = "user:secret";
  site.Add("/index.htm", index);
  elsewhere.Add("/members.htm", members);
  OpenDialog();
  SetText(IDC_USER, "user");
  SetText(IDC_PASSWORD, "secret");
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run(site.Url("/index.htm"));

  EXPECT_EQ(Text(IDC_BASE), site.Url("/")) << "the run's base stays";
  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001}, {elsewhere.Url("/members.htm") + "\t401", 0x00000001}}));
  EXPECT_EQ(elsewhere.Hits(), std::vector<std::string>{"/members.htm"}) << "asked once, never with the login";
}

// bLogData: the header block of a 200 answer, then the body exactly as read,
// then one line end.
TEST_F(CrawlTest, HeaderAndBodyDumps) {
  FixtureSite site;
  const std::string body = "<html>\r\n" + A("x.htm") + "</html>\n";
  site.Add("/page.htm", body);
  WriteSetting("Init", "bLogData", "1");
  OpenDialog();
  Run(site.Url("/page.htm"));

  EXPECT_EQ(Queue(), (Items{{"page.htm\tOk", 0xFFFF0001}, {"x.htm\t404", 0x00000001}}));
  const std::string report = ReportBody();
  const std::string tail =
      body + "\r\n" + FailureBlock(site.Url("/x.htm"), site.Url("/page.htm"), 404, "Not found");
  ASSERT_GT(report.size(), tail.size());
  const std::string head = report.substr(0, report.size() - tail.size());
  EXPECT_EQ(report.substr(head.size()), tail);
  EXPECT_TRUE(std::regex_match(head, std::regex("> Header: \r\nHTTP/1\\.1 200 OK\r\n([^\r\n]+\r\n)+\r\n")))
      << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << head;
}

// A local page over several reads, with a reference cut by the first read's
// end: the dump holds the body once, in order, and the cut link is queued.
TEST_F(CrawlTest, BodyDumpOfALocalPageOverSeveralReads) {
  std::string body(8092 - 5, 'x');
  body += A("cut.htm") + std::string(9000, 'y') + A("end.htm");
  SiteFile("site/big.htm", body);
  SiteFile("site/cut.htm", "");
  SiteFile("site/end.htm", "");
  WriteSetting("Init", "bLogData", "1");
  OpenDialog();
  Run("C:\\site\\big.htm");

  EXPECT_EQ(Queue(),
            (Items{{"big.htm\tOk", 0xFFFF0001}, {"cut.htm\tOk", 0x00000001}, {"end.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), body + "\r\n\r\n\r\n");
}

}  // namespace
