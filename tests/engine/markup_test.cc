// The markup of real documentation trees (Sphinx output, hand-written pages,
// generated references) crawled through the main dialog: which references
// the scanner finds in it, which it must leave alone, and how it resolves
// what it finds. Each page is small and holds the markup that once gave a
// missed link or a false alarm.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

class MarkupTest : public CrawlFixture {};

std::string NotFound(const std::string& url, const std::string& page) {
  return FailureBlock(url, page, 404, "Not found");
}

// Sphinx puts dotted and semicolon values before src= and href=: the walk
// back from the reference passes over a quoted value whole. Unquoted values
// keep the old rule, so the second reference of an unquoted lowsrc= tag is
// still dropped.
TEST_F(MarkupTest, QuotedValuesBeforeTheReferenceArePassedOver) {
  FixtureSite site;
  const std::string H = site.Url(""), page = H + "/doc/lib/page.htm";
  site.Add("/doc/lib/page.htm",
           "<img alt=\"../_images/flow.png\" src=\"../_images/flow.png\" />\n"
           "<script data-url_root=\"./\" id=\"documentation_options\" "
           "src=\"_static/documentation_options.js\"></script>\n"
           "<link rel=\"search\" title=\"Search within Python 3.11 documentation\" "
           "href=\"_static/opensearch.xml\"/>\n"
           "<a title=\"(1 MB)\" href=\"after_title.htm\">x</a>\n"
           "<a title=\"rev 1.0\" href=\"skipped.htm\">x</a>\n"
           "<a title='a > b; c.d' href=\"single.htm\">x</a>\n"
           "<img lowsrc=low.gif src=pic.gif>\n"
           "<a class=x.y href=\"unquoted_dot.htm\">x</a>\n");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(page);

  EXPECT_EQ(Queue(), (Items{{"doc/lib/page.htm\tOk", 0xFFFF0001},
                            {"doc/lib/_static/documentation_options.js\t404", 0x00000001},
                            {"doc/lib/_static/opensearch.xml\t404", 0x00000001},
                            {"doc/lib/after_title.htm\t404", 0x00000001},
                            {"doc/lib/skipped.htm\t404", 0x00000001},
                            {"doc/lib/single.htm\t404", 0x00000001}}));
  EXPECT_EQ(ReportBody(), NotFound(H + "/doc/_images/flow.png", page) + NotFound(H + "/doc/lib/low.gif", page) +
                              NotFound(H + "/doc/lib/_static/documentation_options.js", page) +
                              NotFound(H + "/doc/lib/_static/opensearch.xml", page) +
                              NotFound(H + "/doc/lib/after_title.htm", page) +
                              NotFound(H + "/doc/lib/skipped.htm", page) + NotFound(H + "/doc/lib/single.htm", page));
}

// A quoted value runs to its closing quote, blanks and all; white space at
// either end goes, as browsers drop it. An empty quoted value is nothing and
// never takes the next attribute as its value.
TEST_F(MarkupTest, QuotedValueIsReadWhole) {
  FixtureSite site;
  const std::string H = site.Url("");
  site.Add("/doc/page.htm", A("../_sources/generator/Borland Makefiles.rst.txt") + A("Two  Blanks.htm") +
                                A(" " + H + "/doc/lead.htm ") + A("\n\tnew-line.htm\r\n") +
                                "<a href='' disabled='disabled'>x</a>\n"
                                "<a href=\"\" class=\"c\">x</a>\n"
                                "<a href=\" \" id=z>x</a>\n"
                                "<a href=\"#top\">x</a> <a href=' #top'>x</a>\n"
                                "<a href=unquoted.htm title=\"t\">x</a>\n");
  for (const char* path : {"/_sources/generator/Borland%20Makefiles.rst.txt", "/doc/Two%20%20Blanks.htm",
                           "/doc/lead.htm", "/doc/new-line.htm", "/doc/unquoted.htm"}) {
    site.Add(path, "");
  }
  OpenDialog();
  Run(H + "/doc/page.htm");

  EXPECT_EQ(Queue(), (Items{{"doc/page.htm\tOk", 0xFFFF0001},
                            {"_sources/generator/Borland Makefiles.rst.txt\tOk", 0x00000001},
                            {"doc/Two  Blanks.htm\tOk", 0x00000001},
                            {"doc/lead.htm\tOk", 0x00000001},
                            {"doc/new-line.htm\tOk", 0x00000001},
                            {"doc/unquoted.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");
}

// Inside quotes, '>' and the other quote belong to the value (shown on local
// files, whose names may hold them).
TEST_F(MarkupTest, QuotedValueHoldsTheOtherQuoteAndGreaterThan) {
  SiteFile("site/index.htm", A("it's.htm") + "<a href='say \"hi\".htm'>x</a>\n" + A("a>b.htm"));
  for (const char* name : {"site/it's.htm", "site/say \"hi\".htm", "site/a>b.htm"}) SiteFile(name, "");
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"it's.htm\tOk", 0x00000001},
                            {"say \"hi\".htm\tOk", 0x00000001},
                            {"a>b.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");
}

// Character references in a value are decoded before anything else looks at
// it: &amp; is '&', &#64; and &#x40; are '@' (which drops the reference, as a
// mail address), never a '#' that would cut it; an unknown name stays as
// written.
TEST_F(MarkupTest, CharacterReferencesAreDecoded) {
  FixtureSite site;
  const std::string H = site.Url("");
  site.Add("/doc/page.htm", A("search.htm?q=a&amp;b=c") + A("list&#64;example.org") + A("x&#x40;y.htm") +
                                A("a&foo;b.htm") + A("frag.htm&#35;sec") + A("num&#65;&#x42;.htm") +
                                A("q&quot;&apos;.htm"));
  for (const char* path : {"/doc/search.htm?q=a&b=c", "/doc/a&foo;b.htm", "/doc/frag.htm", "/doc/numAB.htm"}) {
    site.Add(path, "");
  }
  OpenDialog();
  Run(H + "/doc/page.htm");

  EXPECT_EQ(Queue(), (Items{{"doc/page.htm\tOk", 0xFFFF0001},
                            {"doc/search.htm?q=a&b=c\tOk", 0x00000001},
                            {"doc/a&foo;b.htm\tOk", 0x00000001},
                            {"doc/frag.htm\tOk", 0x00000001},
                            {"doc/numAB.htm\tOk", 0x00000001},
                            {"doc/q\"'.htm\t404", 0x00000001}}));
}

// Decoded references of local file names: UTF-8 for a numeric reference,
// '<' and '>' from their names.
TEST_F(MarkupTest, CharacterReferencesInLocalNames) {
  SiteFile("site/index.htm", A("caf&#xE9;.htm") + A("caf&#233;s.htm") + A("a&lt;b&gt;.htm"));
  for (const char* name : {"site/caf\xC3\xA9.htm", "site/caf\xC3\xA9s.htm", "site/a<b>.htm"}) SiteFile(name, "");
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"caf\xC3\xA9.htm\tOk", 0x00000001},
                            {"caf\xC3\xA9s.htm\tOk", 0x00000001},
                            {"a<b>.htm\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), "");
}

// Script and style text is not markup: HTML that a script builds in strings
// gives no reference, whatever the read it falls in, and neither does a
// style block. The script tag's own src= is a reference, and the markup
// after the element is read again.
TEST_F(MarkupTest, ScriptAndStyleTextIsNotMarkup) {
  constexpr size_t kRead = 8092;
  const std::string element =
      "<script type=\"text/javascript\" src=\"lib.js\">var h = \"<a href='\";\n"
      "h += \"<img src=\" + u + \"'>\"; // </scrip\n"
      "document.write('<a href=\"built.htm\">');</SCRIPT>"
      "<style>/* <a href=\"in_style.htm\"> */ a[href=\"sel.htm\"] {}</style>";
  std::string index;
  Items expected{{"index.htm\tOk", 0xFFFF0001}};
  for (size_t k = 1; k < element.size(); k += 3) {
    // The read ends after the first k characters of the element.
    const std::string name = "p" + std::to_string(k) + ".htm";
    SiteFile("site/" + name, std::string(kRead - k, 'x') + element + A("after.htm"));
    index += A(name);
    expected.push_back({name + "\tOk", 0x00000001});
  }
  SiteFile("site/index.htm", index);
  SiteFile("site/lib.js", "");
  SiteFile("site/after.htm", "");
  OpenDialog();
  Run("C:\\site\\index.htm");

  expected.push_back({"lib.js\tOk", 0x00010001});
  expected.push_back({"after.htm\tOk", 0x00010001});
  EXPECT_EQ(Queue(), expected);
  EXPECT_EQ(ReportBody(), "");
}

// A query-only reference is the page itself with that query.
TEST_F(MarkupTest, QueryOnlyReferenceKeepsThePage) {
  FixtureSite site;
  site.Add("/dir/page.htm", A("?page=2") + A("?page=3#x"));
  site.Add("/dir/page.htm?page=2", "");
  OpenDialog();
  Run(site.Url("/dir/page.htm"));

  EXPECT_EQ(Queue(), (Items{{"dir/page.htm\tOk", 0xFFFF0001},
                            {"dir/page.htm?page=2\tOk", 0x00000001},
                            {"dir/page.htm?page=3\t404", 0x00000001}}));
}

// A network-path reference names a host: the base's own host gives a link
// inside the site, another host an external one; never a path on the page's
// server.
TEST_F(MarkupTest, NetworkPathReferenceNamesItsHost) {
  FixtureSite site, other;
  const std::string self = site.Url("").substr(5), elsewhere = other.Url("").substr(5);  // "//127.0.0.1:PORT"
  site.Add("/doc/p.htm", A(self + "/doc/net.htm") + A(elsewhere + "/x.htm") +
                             "<img src=\"" + elsewhere + "/i.png\">\n");
  site.Add("/doc/net.htm", "");
  other.Add("/x.htm", "");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(site.Url("/doc/p.htm"));

  EXPECT_EQ(Queue(), (Items{{"doc/p.htm\tOk", 0xFFFF0001},
                            {"doc/net.htm\tOk", 0x00000001},
                            {other.Url("/x.htm") + "\tOk", 0x00000001}}));
  EXPECT_EQ(ReportBody(), NotFound(other.Url("/i.png"), site.Url("/doc/p.htm")));
  for (const std::string& hit : site.Hits()) EXPECT_EQ(hit.find("127.0.0.1"), std::string::npos) << hit;
}

// One missing image has one spelling, whatever page and depth it is shown
// from: it is reported once per page, always under its tidied address.
TEST_F(MarkupTest, ImageHasOneSpellingFromEveryDepth) {
  const std::string pages = A("html/a.htm") + A("html/sub/b.htm");
  const std::string top = "<img src=\"../logo.png\">\n", two = "<img src=\"../../logo.png\">\n",
                    three = "<img src=\"../../../logo.png\">\n";

  FixtureSite site;
  const std::string H = site.Url("");
  site.Add("/doc/c.htm", top + pages);
  site.Add("/doc/html/a.htm", two);
  site.Add("/doc/html/sub/b.htm", three);
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(H + "/doc/c.htm");
  EXPECT_EQ(ReportBody(), NotFound(H + "/logo.png", H + "/doc/c.htm") +
                              NotFound(H + "/logo.png", H + "/doc/html/a.htm") +
                              NotFound(H + "/logo.png", H + "/doc/html/sub/b.htm"));

  SiteFile("site/doc/c.htm", top + pages);
  SiteFile("site/doc/html/a.htm", two);
  SiteFile("site/doc/html/sub/b.htm", three);
  Run("C:\\site\\doc\\c.htm");
  std::string expected;
  for (const char* page : {"c.htm", "html\\a.htm", "html\\sub\\b.htm"}) {
    expected += Banner("C:\\site\\logo.png") + "> Link in " + Shown(std::string("C:\\site\\doc\\") + page) + "\r\n> Error: " +
                std::strerror(ENOENT) + "\r\n";
  }
  EXPECT_EQ(ReportBody(), expected);
}

// Every candidate of a srcset is an image, sized like a src= image; an image
// named twice on a page is sized once.
TEST_F(MarkupTest, SrcsetCandidatesAreImages) {
  FixtureSite site;
  const std::string H = site.Url(""), page = H + "/p.htm";
  site.Add("/p.htm",
           "<img src=\"a.png\" srcset=\"a.png 1x, img/b.png 2x\" alt=\"x\">\n"
           "<picture><source srcset=\"c.webp 480w,d.png 800w\" type=\"image/webp\">"
           "<img src=\"e.png\" srcset=\" f.png , g,1.png 2x\"></picture>\n");
  site.Add("/a.png", std::string(2048, 'P'));
  site.Add("/e.png", "");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(page);

  EXPECT_EQ(Queue(), (Items{{"p.htm\tOk", 0xFFFF0001}}));
  EXPECT_EQ(ReportBody(), NotFound(H + "/img/b.png", page) + NotFound(H + "/c.webp", page) +
                              NotFound(H + "/d.png", page) + NotFound(H + "/f.png", page) +
                              NotFound(H + "/g,1.png", page));

  // Without image sizes nothing of them is asked for.
  SetCheck(IDC_IMAGE_SIZE, false);
  Run(page);
  EXPECT_EQ(ReportBody(), "");
}

// A local tree as documentation generators write it: escaped names, a
// stylesheet with a version query, the same file spelt several ways, and a
// value that is only a backslash. Each file is queued once, under its own
// name, and found.
TEST_F(MarkupTest, LocalTreeQueuesEachFileOnceUnderItsName) {
  SiteFile("site/index.htm",
           "<link rel=\"stylesheet\" href=\"_static/style.css?2022.1\" type=\"text/css\" />\n" +
               A("generator/Borland%20Makefiles.html") + A("sp%20ace.htm") + A("sp ace.htm") +
               A("caf%C3%A9.htm") + A("hash%23x.htm") + A("a/../b/x.htm") + A("b/x.htm") + A("b//x.htm") +
               A("b\\x.htm") + A("./b/./x.htm") + A("sub/") + A("100%25.htm"));
  SiteFile("site/sub/index.htm", A("\\\"x.htm\\\"") + "<a href=\"\\\">x</a>\n" + A("../sub//") + A("./") +
                                     A("../b/x.htm#top") + A("x.htm?v=2"));
  for (const char* name : {"site/_static/style.css", "site/generator/Borland Makefiles.html", "site/sp ace.htm",
                           "site/caf\xC3\xA9.htm", "site/hash#x.htm", "site/b/x.htm", "site/sub/x.htm",
                           "site/100%.htm"}) {
    SiteFile(name, "");
  }
  OpenDialog();
  Run("C:\\site\\index.htm");

  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"_static\\style.css\tOk", 0x00000001},
                            {"generator\\Borland Makefiles.html\tOk", 0x00000001},
                            {"sp ace.htm\tOk", 0x00000001},
                            {"caf\xC3\xA9.htm\tOk", 0x00000001},
                            {"hash#x.htm\tOk", 0x00000001},
                            {"b\\x.htm\tOk", 0x00000001},
                            {"sub\\\tOk", 0x00000001},
                            {"100%.htm\tOk", 0x00000001},
                            {"sub\\x.htm\tOk", 0x00070001}}));
}

}  // namespace
