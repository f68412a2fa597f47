// The link scanner through whole runs: which references of a page are found,
// how they are resolved and queued, images sized, BASE followed, reads cut
// in the middle of a reference, and the size lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "platform/dialog.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class ScannerTest : public CrawlFixture {};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Items found on item 0, all answered 404 by their site; and the report
// that says so with Only errors.
struct Found {
  std::string text;  // as queued
  std::string url;   // as checked
};
Items FoundOnStart(const std::string& start, const std::vector<Found>& found,
                   const char* annotation = "\t404") {
  Items items{{start + "\tOk", 0xFFFF0001}};
  for (const Found& f : found) items.push_back({f.text + annotation, 0x00000001});
  return items;
}
std::string NotFoundBlocks(const std::vector<Found>& found, const std::string& page) {
  std::string report;
  for (const Found& f : found) report += FailureBlock(f.url, page, 404, "Not found");
  return report;
}

// The worked page: base http://host/, page http://host/dir/page.htm, local
// and external links on, image sizes off. Whatever lies on the base is
// queued relative to it, whatever its directory; a ':' in a query does not
// make a reference absolute; a quoted value before the reference (title="rev
// 1.0") is passed over whole, and blanks may stand around '=' as browsers
// allow.
TEST_F(ScannerTest, WorkedPage) {
  FixtureSite site, other;
  const std::string H = site.Url(""), E = other.Url("/");
  const std::string page =
      "<html><body>\n"
      "<!-- <a href=\"old.htm\"> -->\n" +
      A("next.htm") + "<A HREF=../index.htm>up</A>\n" + A("/dir/sub/x.htm") + A("/other/w.htm") +
      A(H + "/dir/y.htm") + A(H + "/other/z.htm") + A(E) + A("mailto:webmaster") +
      "<a href=\"#top\">top</a> <a href=#top>top</a>\n"
      "<a href='q.htm#part'>q</a>\n"
      "<img src=\"pic.gif\"> <a href=\"photo.jpg\">photo</a>\n"
      "<a title=\"rev 1.0\" href=\"skipped.htm\">skipped</a>\n"
      "<a href = \"blank.htm\">blank</a>\n" +
      A("javadoc/index.htm") + A("JavaScript:go()") + A("next.html") + "<frame src=\"left.htm\">\n" +
      A("http:rel.htm") + A("page.htm?a=b:c") + "</body></html>\n";
  site.Add("/dir/page.htm", page);
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run(site.Url("/dir/page.htm"));

  const std::vector<Found> found = {
      {"dir/next.htm", H + "/dir/next.htm"},
      {"index.htm", H + "/index.htm"},
      {"dir/sub/x.htm", H + "/dir/sub/x.htm"},
      {"other/w.htm", H + "/other/w.htm"},
      {"dir/y.htm", H + "/dir/y.htm"},
      {"other/z.htm", H + "/other/z.htm"},
      {E, E},
      {"dir/q.htm", H + "/dir/q.htm"},
      {"dir/skipped.htm", H + "/dir/skipped.htm"},
      {"dir/blank.htm", H + "/dir/blank.htm"},
      {"dir/javadoc/index.htm", H + "/dir/javadoc/index.htm"},
      {"dir/next.html", H + "/dir/next.html"},
      {"dir/left.htm", H + "/dir/left.htm"},
      {"rel.htm", H + "/rel.htm"},
      {"dir/page.htm?a=b:c", H + "/dir/page.htm?a=b:c"},
  };
  EXPECT_EQ(Queue(), FoundOnStart("dir/page.htm", found));
  EXPECT_EQ(ReportBody(), NotFoundBlocks(found, H + "/dir/page.htm"));
}

// Image sizes on: an image is sized by a nested check of its address (each
// 404 here, so the report names every address asked for), once per page by
// its address exactly (the same name in another folder, or in other case, is
// another image), a root value follows the base's host once, an href= image
// is never sized nor queued.
TEST_F(ScannerTest, ImageAddresses) {
  FixtureSite site, other;
  const std::string H = site.Url("");
  site.Add("/dir/page.htm", Img("pic.gif") + Img("img/pic.gif") + Img("/img/root.gif") + Img("ab.gif") +
                                Img("b.gif") + Img("AB.GIF") + Img("./pic.gif") + Img(other.Url("/c.png")) +
                                A("photo.jpg") +
                                "<img lowsrc=\"low.jpeg\">\n");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(site.Url("/dir/page.htm"));

  const std::string page = H + "/dir/page.htm";
  EXPECT_EQ(Queue(), (Items{{"dir/page.htm\tOk", 0xFFFF0001}}));
  EXPECT_EQ(ReportBody(), FailureBlock(H + "/dir/pic.gif", page, 404, "Not found") +
                              FailureBlock(H + "/dir/img/pic.gif", page, 404, "Not found") +
                              FailureBlock(H + "/img/root.gif", page, 404, "Not found") +
                              FailureBlock(H + "/dir/ab.gif", page, 404, "Not found") +
                              FailureBlock(H + "/dir/b.gif", page, 404, "Not found") +
                              FailureBlock(H + "/dir/AB.GIF", page, 404, "Not found") +
                              FailureBlock(other.Url("/c.png"), page, 404, "Not found") +
                              FailureBlock(H + "/dir/low.jpeg", page, 404, "Not found"));
  EXPECT_FALSE(Contains(site.Hits(), "/dir/photo.jpg"));
}

// Everything with image sizes: a page of 5000 bytes with two images of 1000
// bytes each.
TEST_F(ScannerTest, SizeAndTotalLines) {
  FixtureSite site;
  std::string page = Img("one.gif") + Img("two.gif");
  page += std::string(5000 - page.size(), 'x');
  site.Add("/page.htm", page);
  site.Add("/one.gif", std::string(1000, 'G'));
  site.Add("/two.gif", std::string(1000, 'G'));
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EVERYTHING, true);
  Run(site.Url("/page.htm"));

  EXPECT_EQ(Queue(), (Items{{"page.htm\tOk", 0xFFFF0001}}));
  EXPECT_EQ(ReportBody(), Banner(site.Url("/page.htm")) +
                              "    1 Kb for one.gif\r\n"
                              "    1 Kb for two.gif\r\n"
                              "    5 Kb for " +
                              site.Url("/page.htm") +
                              "\r\n"
                              "    7 Kb Total size (2 s)\r\n\r\n");
}

// A remote page never makes the checker open a local file: a drive-form
// link is not queued and a drive-form image is not sized. A local page may.
TEST_F(ScannerTest, LocalFilesOnlyFromLocalPages) {
  SiteFile("x.htm", "");
  SiteFile("x.gif", std::string(3000, 'G'));
  const std::string refs = A("C:\\x.htm") + Img("C:\\x.gif") + Img("c:/x.gif");

  FixtureSite site;
  site.Add("/page.htm", refs);
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EVERYTHING, true);
  Run(site.Url("/page.htm"));
  const std::string size = "    0 Kb for " + site.Url("/page.htm") + "\r\n    0 Kb Total size (0 s)\r\n\r\n";
  EXPECT_EQ(Queue(), (Items{{"page.htm\tOk", 0xFFFF0001}}));
  EXPECT_EQ(ReportBody(), Banner(site.Url("/page.htm")) + size);

  SiteFile("site/page.htm", refs);
  Run("C:\\site\\page.htm");
  EXPECT_EQ(Queue(), (Items{{"page.htm\tOk", 0xFFFF0001}, {"C:\\x.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), Banner("C:\\site\\page.htm") +
                              "    3 Kb for C:\\x.gif\r\n"
                              "    3 Kb for c:/x.gif\r\n"
                              "    0 Kb for " + Shown("C:\\site\\page.htm") + "\r\n"
                              "    6 Kb Total size (2 s)\r\n\r\n" +
                              Banner("C:\\x.htm"));
}

// BASE: a BASE tag moves where its page's later references resolve, never
// the run's base (the Base box keeps the start's); a class=close attribute
// is an ordinary reference; two blanks after the word base still make a
// BASE tag, and a later one replaces an earlier one.
TEST_F(ScannerTest, BaseTag) {
  FixtureSite site, other;
  const std::string H = site.Url("/"), E = other.Url("/");
  site.Add("/dir/page.htm", "<a class=close href=\"x.htm\">x</a>\n<a class=close href=\"" + E +
                                "x.htm\">x</a>\n<BASE HREF=\"" + E + "docs/new/index.htm\">\n" + A("a.htm") +
                                A("/r.htm") + "<base  href=\"" + H + "\">\n" + A("b.htm") +
                                "<base href=\"../up/\">\n" + A("c.htm"));
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run(H + "dir/page.htm");

  EXPECT_EQ(backend_.texts[IDC_BASE], (std::vector<std::string>{H}));
  const std::vector<Found> found = {
      {"dir/x.htm", H + "dir/x.htm"}, {E + "x.htm", E + "x.htm"}, {E + "docs/new/a.htm", E + "docs/new/a.htm"},
      {E + "r.htm", E + "r.htm"},     {"b.htm", H + "b.htm"},     {"up/c.htm", H + "up/c.htm"},
  };
  EXPECT_EQ(Queue(), FoundOnStart("dir/page.htm", found));
  EXPECT_EQ(ReportBody(), NotFoundBlocks(found, H + "dir/page.htm"));
}

// A BASE tag on another host holds for its own page only: its references
// are checked there, and the items other pages queue stay on the run's base
// and are explored (they once turned into failures once a base had moved).
TEST_F(ScannerTest, BaseHoldsForItsPageOnly) {
  FixtureSite site, other;
  site.Add("/index.htm", A("based.htm") + A("plain.htm"));
  site.Add("/based.htm", "<base href=\"" + other.Url("/sub/") + "\">\n" + A("a.htm") + Img("pic.gif"));
  site.Add("/plain.htm", A("leaf.htm") + Img("pic.gif"));
  site.Add("/leaf.htm", "");
  site.Add("/pic.gif", "GIF89a");
  other.Add("/sub/a.htm", "");
  other.Add("/sub/pic.gif", "GIF89a");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(site.Url("/index.htm"));

  EXPECT_EQ(Text(IDC_BASE), site.Url("/"));
  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"based.htm\tOk", 0x00000001},
                            {"plain.htm\tOk", 0x00000001},
                            {other.Url("/sub/a.htm") + "\tOk", 0x00010001},
                            {"leaf.htm\tOk", 0x00020001}}));
  EXPECT_EQ(ReportBody(), "");
  EXPECT_TRUE(Contains(other.Hits(), "/sub/pic.gif"));
  EXPECT_TRUE(Contains(site.Hits(), "/pic.gif"));
}

// Comments open at "<!--" and close at the first "-->" after it, as browsers
// read them: "->" and "- >" close nothing, "<!-->" is a whole comment,
// "<!-" opens none, nor does "<!DOCTYPE".
TEST_F(ScannerTest, Comments) {
  SiteFile("site/index.htm", "<!DOCTYPE html>\n" + A("one.htm") + "<!-- " + A("two.htm") + "- > " +
                                 A("three.htm") + "-> " + A("four.htm") + "--> " + A("five.htm") + "<!-->" +
                                 A("six.htm") + "<!- " + A("seven.htm") + "<!--->" + A("eight.htm"));
  for (const char* name : {"site/one.htm", "site/five.htm", "site/six.htm", "site/seven.htm", "site/eight.htm"})
    SiteFile(name, "");
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"one.htm\tOk", 0x00000001},
                            {"five.htm\tOk", 0x00000001},
                            {"six.htm\tOk", 0x00000001},
                            {"seven.htm\tOk", 0x00000001},
                            {"eight.htm\tOk", 0x00000001}}));
}

// A tag cut by the end of a read, at every place from its '<' to its end,
// is found whole after the next read and its reference queued once.
TEST_F(ScannerTest, ReferenceCutByTheEndOfARead) {
  constexpr size_t kRead = 8092;
  std::string index;
  Items expected{{"index.htm\tOk", 0xFFFF0001}};
  std::vector<std::string> cuts;
  for (size_t k = 1;; ++k) {
    const std::string name = "cut" + std::to_string(k) + ".htm";
    const std::string tag = "<a href=\"" + name + "\">";
    if (k > tag.size()) break;
    // The read ends after the first k characters of the tag.
    std::string body(kRead - k, 'x');
    body += tag + "link</a>\n";
    const std::string page = "p" + std::to_string(k) + ".htm";
    SiteFile("site/" + page, body);
    SiteFile("site/" + name, "");
    index += A(page);
    expected.push_back({page + "\tOk", 0x00000001});
    cuts.push_back(name);
  }
  for (size_t i = 0; i < cuts.size(); ++i) {
    expected.push_back({cuts[i] + "\tOk", (static_cast<uint32_t>(i + 1) << 16) | 1});
  }
  SiteFile("site/index.htm", index);
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), expected);
  EXPECT_EQ(ReportBody(), "");
}

// A tag too long to be kept whole across a read: its reference is never
// queued cut.
TEST_F(ScannerTest, LongTagCutByTheEndOfARead) {
  std::string body = "<a data-x=\"" + std::string(5000, 'z') + "\" href=\"";
  body = std::string(8092 - body.size() - 4, 'x') + body + "long.htm\">long</a>\n";
  SiteFile("site/index.htm", body);
  SiteFile("site/long.htm", "");
  OpenDialog();
  Run("C:\\site\\index.htm");

  const Items items = Queue();
  for (const QueueItem& item : items)
    EXPECT_TRUE(item.text.rfind("long.htm", 0) == 0 || item.text.rfind("index.htm", 0) == 0) << item.text;
}

// Every scheme but http, https, ftp and file names nothing to fetch and is
// dropped (mailto, news, javascript, tel, sms, data, about, blob, irc,
// skype, urn, vbscript, ...); texts that only begin like them are checked.
TEST_F(ScannerTest, DroppedSchemes) {
  FixtureSite site;
  const std::string H = site.Url("/");
  std::string page;
  for (const char* href :
       {"news.htm", "NEWS:comp.lang.c", "newsletter/", "mailto:webmaster", "MailTo:x", "javascript.htm",
        "JavaScript:void(0)", "tel:+15551234", "telephone.htm", "sms:5551234", "smsinfo.htm",
        "data:text/html,hi", "database.htm", "someone@example.htm", "about:tracing", "about:blank", "about.htm",
        "blob:https://example.org/0b1c", "irc://irc.example.org/lintrove", "skype:someone?call",
        "urn:isbn:0451450523", "vbscript:x", "chrome-extension://abc/x.htm", "ms-settings:display"}) {
    page += A(href);
  }
  page += "<img src=\"javascript:x.gif\"> <img src=\"data:image/gif;base64,R0lGOD.gif\">\n";
  site.Add("/index.htm", page);
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(H + "index.htm");

  std::vector<Found> found;
  for (const char* text :
       {"news.htm", "newsletter/", "javascript.htm", "telephone.htm", "smsinfo.htm", "database.htm", "about.htm"}) {
    found.push_back({text, H + text});
  }
  EXPECT_EQ(Queue(), FoundOnStart("index.htm", found));
  EXPECT_EQ(ReportBody(), NotFoundBlocks(found, H + "index.htm"));
  for (const std::string& hit : site.Hits()) {
    EXPECT_TRUE(hit == "/index.htm" || hit.ends_with(".htm") || hit.ends_with("/")) << hit;
  }
}

// The duplicate test compares whole addresses: page.htm after page.html is
// new; Page.HTM is the annotated page.htm, and PAGE.html is page.html.
// A path is compared as the server compares it: a name that differs only in
// case is another address, asked for (a broken link on a case-sensitive
// server).
TEST_F(ScannerTest, DuplicatesByWholeAddressCaseKept) {
  FixtureSite site;
  site.Add("/index.htm", A("page.html") + A("page.htm") + A("PAGE.html") + A("other.htm"));
  site.Add("/page.html", "");
  site.Add("/page.htm", "");
  site.Add("/other.htm", A("Page.HTM") + A("page.htm#part") + A("index.htm"));
  OpenDialog();
  Run(site.Url("/index.htm"));

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"page.html\tOk", 0x00000001},
                            {"page.htm\tOk", 0x00000001},
                            {"PAGE.html\t404", 0x00000001},
                            {"other.htm\tOk", 0x00000001},
                            {"Page.HTM\t404", 0x00040001}}));
  const std::string report = ReportBody();
  EXPECT_NE(report.find("Page " + site.Url("/PAGE.html") + " :"), std::string::npos) << report;
  EXPECT_NE(report.find("Page " + site.Url("/Page.HTM") + " :"), std::string::npos) << report;
}

// A remote page without a Content-Length is scanned for at most 8 MiB, and
// the report says so; its size line counts what was read.
TEST_F(ScannerTest, BoundedScanOfAnUnsizedPage) {
  constexpr size_t kBound = 8u << 20;
  FixtureSite site;
  FixtureSite::Page big;
  big.unsized = true;
  big.body = A("early.htm");
  big.body.resize(kBound + 100, 'x');
  big.body += A("late.htm") + std::string(1000, 'x');
  site.Add("/big.htm", big);
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EVERYTHING, true);
  Run(site.Url("/big.htm"));

  EXPECT_EQ(Queue(), (Items{{"big.htm\tOk", 0xFFFF0001}, {"early.htm\t404", 0x00000001}}));
  EXPECT_EQ(ReportBody(), Banner(site.Url("/big.htm")) + "> Not scanned past 8388608 bytes\r\n 8192 Kb for " +
                              site.Url("/big.htm") +
                              "\r\n 8192 Kb Total size (2796 s)\r\n\r\n" + Banner(site.Url("/early.htm")) +
                              "> Link in " + site.Url("/big.htm") + "\r\n> Status: 404 (Not found)\r\n\r\n");
}

// A reference too long to check is never cut: a queue text that with its
// annotation could exceed 249 characters, a value longer than the 259
// characters a value holds, an image address longer than the work buffer's
// 250. Each gives a line under the page's banner, with the first 100
// characters of the reference as the page has it; one that fits is queued.
TEST_F(ScannerTest, ReferencesTooLongToCheck) {
  const std::string fits = std::string(233, 'a') + ".htm";     // 237 characters
  const std::string tooLong = std::string(234, 'b') + ".htm";  // 238
  const std::string value = std::string(300, 'c') + ".htm";
  const std::string image = std::string(241, 'd') + ".gif";    // C:\site\ + 245 = 253
  const std::string script = "javascript:" + std::string(300, 'j');  // never checked, whatever its length
  SiteFile("site/index.htm", A(fits) + A(tooLong) + A(value) + Img(image) + A(script));
  SiteFile("site/" + fits, "");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001}, {fits + "\tOk", 0x00000001}}));
  const std::string line = "> Too long, not checked: ";
  EXPECT_EQ(ReportBody(), Banner("C:\\site\\index.htm") + line + std::string(100, 'b') + "...\r\n" + line +
                              std::string(100, 'c') + "...\r\n" + line + std::string(100, 'd') + "...\r\n");
  EXPECT_EQ(bTooLong, 1);

  bFrench = 1;
  Run("C:\\site\\index.htm");
  bFrench = 0;
  EXPECT_NE(Report().find("\r\n> Trop longue, non vérifiée : " + std::string(100, 'c') + "...\r\n"), std::string::npos)
      << Report();
}

// An address the scanner builds in the work buffer uses at most its 250
// usable characters, terminator included: one of 249 characters is checked
// and leaves the buffer's sentinel (and so the exit code) alone; one of 250,
// whose terminator would land on the sentinel, is refused.
TEST_F(ScannerTest, ImageAddressAtTheEdgeOfTheWorkBuffer) {
  const std::string fits = std::string(237, 'e') + ".gif";  // C:\site\ + 241 = 249 characters
  const std::string over = std::string(238, 'f') + ".gif";  // 250
  SiteFile("site/index.htm", Img(fits) + Img(over));
  SiteFile("site/" + fits, std::string(2048, 'G'));
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EVERYTHING, true);
  Run("C:\\site\\index.htm");

  EXPECT_EQ(ReportBody(), Banner("C:\\site\\index.htm") + "    2 Kb for " + fits +
                              "\r\n> Too long, not checked: " + std::string(100, 'f') +
                              "...\r\n    0 Kb for " + Shown("C:\\site\\index.htm") + "\r\n    2 Kb Total size (1 s)\r\n\r\n");
  EXPECT_EQ(szBuf[std::size(szBuf) - 1], 'A') << "the sentinel stays";
}

// A queue set to hold 65,535 items (indices 0 to 65,534) queues no further
// links. The queue is filled by a list of start items whose first one is a
// page with five links, explored as MaxLevel allows; the run is suspended
// after that page.
TEST_F(ScannerTest, QueueCapacity) {
  std::string list = "2;C:\\site\\index.htm;\n";
  for (int i = 1; i < 65533; ++i) list += "2;http://x/" + std::to_string(i) + ";\n";
  ASSERT_TRUE(testsupport::WriteWholeFile(cwd_ + "/list.csv", list));
  std::string page;
  for (int i = 0; i < 5; ++i) page += A("C:\\site\\n" + std::to_string(i) + ".htm");
  SiteFile("site/index.htm", page);
  WriteSetting("Init", "MaxLevel", "1");
  WriteSetting("Init", "MaxQueue", "65535");
  pfnItemChecked = [](int index, const char*, DWORD) {
    if (index == 0) plat::PostMessage(hDlg, plat::WM_COMMAND, IDOK, 0);  // Suspend
  };
  OpenDialog();
  Run("list.csv#1");

  ASSERT_EQ(CheckStatus, 2);
  const Items items = Queue();
  ASSERT_EQ(items.size(), 65535u);
  EXPECT_EQ(items[65532], (QueueItem{"http://x/65532", 0xFFFF0000}));
  EXPECT_EQ(items[65533], (QueueItem{"C:\\site\\n0.htm", 0x00000000}));
  EXPECT_EQ(items[65534], (QueueItem{"C:\\site\\n1.htm", 0x00000000}));
}

// An external local page explored under MaxLevel resolves its relative links
// against its own directory.
TEST_F(ScannerTest, ExternalLocalPageResolvesAgainstItself) {
  SiteFile("site/index.htm", A("C:\\other\\o.htm"));
  SiteFile("other/o.htm", A("p.htm") + A("C:\\site\\back.htm"));
  SiteFile("other/p.htm", "");
  SiteFile("site/back.htm", "");
  WriteSetting("Init", "MaxLevel", "2");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"C:\\other\\o.htm\tOk", 0x00000001},
                            {"C:\\other\\p.htm\tOk", 0x00010001},
                            {"back.htm\tOk", 0x00010001}}));
  EXPECT_EQ(ReportBody(), "");
}

// A link to the base itself is queued as "/" and checked as the base: on a
// local run, the base directory's index page.
TEST_F(ScannerTest, LinkToTheBaseOfALocalRun) {
  SiteFile("site/index.htm", A("sub/page.htm"));
  SiteFile("site/sub/page.htm", A("C:\\site\\"));
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(),
            (Items{{"index.htm\tOk", 0xFFFF0001}, {"sub\\page.htm\tOk", 0x00000001}, {"/\tOk", 0x00010001}}));
  EXPECT_EQ(ReportBody(), "");
}

// A reference that tidies down to the base itself (../ from dir/) is queued
// as "/", like a link to the base, and so is checked once.
TEST_F(ScannerTest, DotSegmentsDownToTheBase) {
  FixtureSite site;
  site.Add("/dir/page.htm", A("../") + A("/") + A("sub/../../"));
  site.Add("/", "");
  OpenDialog();
  Run(site.Url("/dir/page.htm"));

  EXPECT_EQ(Queue(), (Items{{"dir/page.htm\tOk", 0xFFFF0001}, {"/\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");
}

TEST_F(ScannerTest, SlashInTheQueryIsNoPartOfThePageDirectory) {
  // The page p.php?page=a/b lies in dir/: its links resolve there, not in
  // "dir/p.php?page=a/".
  FixtureSite site;
  site.Add("/dir/p.php?page=a/b", A("next.htm"));
  site.Add("/dir/next.htm", "");
  OpenDialog();
  Run(site.Url("/dir/p.php?page=a/b"));

  EXPECT_EQ(Queue(), (Items{{"dir/p.php?page=a/b\tOk", 0xFFFF0001}, {"dir/next.htm\tOk", 0x00000001}}));
}

// --- where each reference stands -------------------------------------------------

// What the scanner said of each reference it queued (by the item's text) and
// each image it checked (by the address checked).
struct Placed {
  int line = 0, column = 0;
  std::string written;
  bool operator==(const Placed&) const = default;
};
void PrintTo(const Placed& p, std::ostream* os) { *os << p.line << ":" << p.column << " " << p.written; }
std::map<std::string, Placed> g_placed;

void PlaceQueued(int index, const RefPlace& place) {
  char text[300];
  LB->GetString(text, index);
  g_placed[text] = {place.line, place.column, place.written};
}
void PlaceImage(int, const char* url, const CheckOutcome&, const RefPlace& place) {
  g_placed[url] = {place.line, place.column, place.written};
}

class ScannerPlaceTest : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    g_placed.clear();
    pfnItemQueued = PlaceQueued;
    pfnImageChecked = PlaceImage;
  }
};

// Lines and columns of the addresses of a local page (read in blocks of
// 8092 bytes): on the first line, after multi-byte characters and CR LF,
// right after a block's end, across it, after an attribute name the end cut,
// deep in a long line; the column in characters, in bytes on a line that is
// not valid UTF-8 before the address; the reference as written.
TEST_F(ScannerPlaceTest, LineAndColumnOfEachReference) {
  constexpr size_t kBlock = 8092;
  std::string page = "\xEF\xBB\xBF<a href=\"one.htm\">1</a>\n";           // 1: after a byte order mark
  page += "\xC3\xA9t\xC3\xA9 \xE2\x80\x93 <a href=\"two.htm\">2</a>\r\n";  // 2: "été – " is 6 characters
  page += "<a href=\"three.htm\">3</a>\r\n";                               // 3: after a CR LF
  page += "\xC3\xA9\xFF <a href=\"bytes.htm\">4</a>\n";                     // 4: not UTF-8 before it
  page += "\xC3\xA9 <a href=\"chars.htm\">5</a>\xFF\n";                     // 5: not UTF-8 after it only
  page += "<a href=\"&#x61;ref.htm\">6</a> <a href=\"\n  lead.htm\">7</a>\n";  // 6-7
  page += "<a href='frag.htm#part'>8</a> <img src=\"pic.gif\" srcset=\"a.gif 1x,  b.gif 2x\">"
          " <img srcset=\"&#x63;.gif\">\n";  // 8
  const auto padTo = [&page](size_t at) {  // a line of text up to `at`
    page += "<p>" + std::string(at - page.size() - 8, 'x') + "</p>\n";
  };
  padTo(kBlock - 9);
  page += "<a href=\"block.htm\">b</a>\n";  // its address begins the second block
  padTo(2 * kBlock - 12);
  page += "<a href=\"across.htm\">c</a>\n";  // its address runs across the third
  padTo(3 * kBlock - 5);
  page += "<a href=\"carried.htm\">d</a>\n";  // "hr" ends the third block: carried over
  page += "<p>" + std::string(20000, 'y') + "</p><a href=\"long.htm\">e</a>\n";
  ASSERT_EQ(page.find("block.htm"), kBlock);
  ASSERT_EQ(page.find("across.htm"), 2 * kBlock - 3);
  ASSERT_EQ(page.find("href=\"carried.htm"), 3 * kBlock - 2);  // its "hr" ends the block
  SiteFile("site/page.htm", page);
  for (const char* image : {"site/pic.gif", "site/a.gif", "site/b.gif", "site/c.gif"}) SiteFile(image, "GIF89a");
  for (const char* name : {"one", "two", "three", "bytes", "chars", "aref", "lead", "frag", "block", "across",
                           "carried", "long"}) {
    SiteFile("site/" + std::string(name) + ".htm", "");
  }
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run("C:\\site\\page.htm");

  // Where each line of padding leaves the next.
  const int block = 9, across = 10, carried = 11;
  const std::map<std::string, Placed> want = {
      {"one.htm", {1, 10, "one.htm"}},
      {"two.htm", {2, 16, "two.htm"}},
      {"three.htm", {3, 10, "three.htm"}},
      {"bytes.htm", {4, 14, "bytes.htm"}},
      {"chars.htm", {5, 12, "chars.htm"}},
      {"aref.htm", {6, 10, "&#x61;ref.htm"}},
      {"lead.htm", {7, 3, "lead.htm"}},
      {"frag.htm", {8, 10, "frag.htm#part"}},
      {"C:\\site\\pic.gif", {8, 41, "pic.gif"}},
      {"C:\\site\\a.gif", {8, 58, "a.gif"}},
      {"C:\\site\\b.gif", {8, 69, "b.gif"}},
      {"C:\\site\\c.gif", {8, 93, "&#x63;.gif"}},
      {"block.htm", {block + 1, 10, "block.htm"}},
      {"across.htm", {across + 2, 10, "across.htm"}},
      {"carried.htm", {carried + 3, 10, "carried.htm"}},
      {"long.htm", {carried + 4, 20017, "long.htm"}},
  };
  EXPECT_EQ(g_placed, want);
  EXPECT_EQ(Queue().size(), 13u) << "every link checked";
}

// The same on a page served over HTTP, for a link and an image.
TEST_F(ScannerPlaceTest, RemotePageToo) {
  FixtureSite site;
  site.Add("/dir/page.htm", "<p>\xC3\xA9</p>\r\n  <img src=\"i.gif\"> <a href=\"n.htm\">n</a>\n");
  site.Add("/dir/i.gif", "GIF89a");
  site.Add("/dir/n.htm", "");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(site.Url("/dir/page.htm"));
  EXPECT_EQ(g_placed, (std::map<std::string, Placed>{{site.Url("/dir/i.gif"), {2, 13, "i.gif"}},
                                                     {"dir/n.htm", {2, 30, "n.htm"}}}));
}

}  // namespace
