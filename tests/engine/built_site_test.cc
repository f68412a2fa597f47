// A small build folder in the style of a static-site generator, checked as
// local files and over HTTP from the same folder (served with the types a
// static server gives by extension): the two runs find the same failures,
// each expected and no other. Stylesheets with @import and url(), a CSS
// comment, <style> and style=, 80 images on one page, the same image name in
// two folders, a script full of markup-like strings, a preconnect hint.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

using Files = std::map<std::string, std::string>;  // path below the root, content

// A failure: the address and the page it was found on, both below the root
// and written with '/'.
using Failure = std::pair<std::string, std::string>;
using Failures = std::set<Failure>;

bool Missing(int n) { return n == 7 || n == 23 || n == 41 || n == 58 || n == 79; }

Files BuildFolder() {
  Files f;
  f["index.html"] =
      "<!DOCTYPE html>\n<html><head>\n"
      "<link rel=\"preconnect\" href=\"http://127.0.0.1:1/\" crossorigin>\n"
      "<link rel=\"stylesheet\" href=\"css/site.css\">\n"
      "<style>\n /* .old { background: url(img/gone-in-comment.png) } */\n"
      " .hero { background: url(img/hero.png) }\n .bad { background: url('img/missing-hero.png') }\n</style>\n"
      "<script src=\"js/nav.js\"></script>\n"
      "</head><body>\n"
      "<div style=\"background-image: url(&quot;img/tile.png&quot;)\"></div>\n"
      "<div style='background: url(img/no-tile.png)'></div>\n"
      "<a href = \"docs/guide.html\">guide</a>\n"
      "<!-- <a href=\"commented.html\"> -> still inside -->\n"
      "<img src=\"a/icon.png\"><img src=\"b/icon.png\">\n"
      "<img src=\"biglogo.png\"><img src=\"logo.png\">\n"
      "</body></html>\n";
  f["css/site.css"] =
      "@import url(\"fonts/dejavu.css\");\n@import 'print.css';\n"
      "/* body { background: url(gone.png) } */\n"
      "body { background: url(../img/bg.png); }\n"
      ".icon { background: url( \"../img/ui-icons.png\" ) }\n"
      ".missing { background: URL(../img/deleted.png) }\n"
      "@font-face { src: url(fonts/font.woff2) format(\"woff2\"), url(fonts/missing.woff) }\n"
      ".data { background: url(data:image/png;base64,AAAA) }\n.frag { filter: url(#blur) }\n"
      ".text::after { content: \"url(not-a-link.png)\" }\n";
  f["css/fonts/dejavu.css"] = "@font-face { font-family: DejaVu; src: url(dejavu.ttf) }\n";
  f["css/fonts/font.woff2"] = "wOF2";
  f["js/nav.js"] =
      "function show(n, relpath) {\n"
      "  n.html('<img src=\"'+relpath+'sync_off.png\"/>');\n"
      "  var a = '<a href=\"nowhere.html\">';\n  document.write(\"<link href='gone.css'>\");\n}\n";
  std::string guide = "<html><body>\n<a href=\"../index.html\">home</a>\n";
  for (int n = 0; n < 80; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "../img/g%02d.png", n);
    guide += std::string("<img src=\"") + name + "\" alt=\"figure\">\n";
    if (!Missing(n)) f[std::string(name + 3)] = "PNG";
  }
  f["docs/guide.html"] = guide + "</body></html>\n";
  for (const char* image : {"img/hero.png", "img/tile.png", "img/bg.png", "img/ui-icons.png", "a/icon.png",
                            "biglogo.png"})
    f[image] = "PNG";
  return f;
}

Failures Expected() {
  Failures want = {
      {"img/missing-hero.png", "index.html"},  {"img/no-tile.png", "index.html"},
      {"b/icon.png", "index.html"},            {"logo.png", "index.html"},
      {"css/print.css", "css/site.css"},       {"img/deleted.png", "css/site.css"},
      {"css/fonts/missing.woff", "css/site.css"}, {"css/fonts/dejavu.ttf", "css/fonts/dejavu.css"},
  };
  for (int n = 0; n < 80; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "img/g%02d.png", n);
    if (Missing(n)) want.insert({name, "docs/guide.html"});
  }
  return want;
}

const char* ContentType(const std::string& path) {
  const std::string ext = path.substr(path.rfind('.') + 1);
  if (ext == "html") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js") return "application/javascript";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

// What a run finds, by the hooks a front end has.
struct Found {
  std::string root;  // the start file's folder as the run names it
  Failures failures;
  std::set<std::string> checked;  // every address asked for, below the root
  int images = 0;
};
Found* g_found = nullptr;

std::string BelowRoot(const std::string& address) {
  std::string s = address;
  if (s.compare(0, g_found->root.size(), g_found->root) == 0) s = s.substr(g_found->root.size());
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

void ItemChecked(int, const char* url, DWORD result) {
  g_found->checked.insert(BelowRoot(url));
  if (result != 200 && result != kResultSkipped) g_found->failures.insert({BelowRoot(url), BelowRoot(szCurPage)});
}

void ImageChecked(int, const char* url, const CheckOutcome& outcome, const RefPlace&) {
  ++g_found->images;
  g_found->checked.insert(BelowRoot(url));
  if (outcome.result != 200) g_found->failures.insert({BelowRoot(url), BelowRoot(szCurUrl)});
}

class BuiltSiteTest : public CrawlFixture {
 protected:
  void SetUp() override {
    CrawlFixture::SetUp();
    g_found = &found_;
    pfnItemChecked = ItemChecked;
    pfnImageChecked = ImageChecked;
  }
  void TearDown() override {
    CrawlFixture::TearDown();
    g_found = nullptr;
  }

  void Serve(FixtureSite& site, const Files& files) {
    for (const auto& [path, content] : files) {
      FixtureSite::Page page;
      page.body = content;
      page.contentType = ContentType(path);
      site.Add("/site/" + path, page);
    }
  }
  void Write(const Files& files) {
    for (const auto& [path, content] : files) SiteFile("site/" + path, content);
  }
  // A run from the folder's index.html, at `start` (its folder named as the
  // run names it).
  Found RunFrom(const std::string& start) {
    found_ = Found{};
    found_.root = start.substr(0, start.size() - std::string("index.html").size());
    Run(start);
    return found_;
  }

  Found found_;
};

TEST_F(BuiltSiteTest, FromDiskAndOverHttpTheSameFailures) {
  const Files files = BuildFolder();
  Write(files);
  FixtureSite site;
  Serve(site, files);
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EXTERNAL_LINKS, true);  // so that the preconnect hint would be checked were it taken

  const Found disk = RunFrom("C:\\site\\index.html");
  EXPECT_EQ(disk.failures, Expected());
  const Found http = RunFrom(site.Url("/site/index.html"));
  EXPECT_EQ(http.failures, Expected());

  for (const Found* run : {&disk, &http}) {
    // Every image once on its page, the 80 of the guide too.
    EXPECT_EQ(run->images, 80 + 2 + 2 + 2 + 2 + 3) << run->root;
    for (const char* never : {"img/gone-in-comment.png", "css/gone.png", "commented.html", "js/sync_off.png",
                              "js/'+relpath+'sync_off.png", "js/nowhere.html", "js/gone.css", "css/not-a-link.png",
                              "http://127.0.0.1:1/"})
      EXPECT_EQ(run->checked.count(never), 0u) << never << " in " << run->root;
    EXPECT_EQ(run->checked.count("js/nav.js"), 1u) << "a script is checked, never scanned";
  }
  for (const std::string& hit : site.Hits()) EXPECT_EQ(hit.find("gone"), std::string::npos) << hit;
}

// Without CSS the classic behaviour: no stylesheet, <style> or style= is
// read, and the stylesheet itself is only checked.
TEST_F(BuiltSiteTest, WithoutCssNoStylesheetIsRead) {
  const Files files = BuildFolder();
  Write(files);
  WriteSetting("Init", "CheckCss", "0");
  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  const Found disk = RunFrom("C:\\site\\index.html");
  Failures want;
  for (const Failure& f : Expected()) {
    if (f.second == "docs/guide.html" || f == Failure{"b/icon.png", "index.html"} ||
        f == Failure{"logo.png", "index.html"})
      want.insert(f);
  }
  EXPECT_EQ(disk.failures, want);
  EXPECT_EQ(disk.checked.count("css/site.css"), 1u);
  EXPECT_EQ(disk.checked.count("css/print.css"), 0u);
}

// A remote answer is read as a page by its Content-Type, or without one when
// its name is no known other type's, and never when its name is a script's,
// data's, an image's, a document's or an archive's; a local file by its
// extension, or as the start file.
TEST_F(BuiltSiteTest, OnlyPagesAreMarkup) {
  const std::string markup = "<a href=\"found.htm\">x</a>";
  FixtureSite site;
  auto serve = [&](const std::string& path, const std::string& type) {
    FixtureSite::Page page;
    page.body = markup;
    page.contentType = type;
    site.Add(path, page);
  };
  serve("/start", "text/html; charset=UTF-8");
  site.Add("/found.htm", "");
  serve("/x.js", "");                           // no type, a script's name
  serve("/plain.txt", "text/plain");            // a type of no page
  serve("/page.js", "application/xhtml+xml");   // the name of a script, whatever the type
  serve("/page.xhtml", "application/xhtml+xml");
  serve("/untyped", "");                        // no type, no known name
  serve("/data.json", "application/json");
  std::string index = "";
  for (const char* p : {"x.js", "plain.txt", "page.js", "page.xhtml", "untyped", "data.json"})
    index += std::string("<a href=\"") + p + "\">x</a>\n";
  FixtureSite::Page start;
  start.body = index;
  start.contentType = "TEXT/HTML";
  site.Add("/index", start);
  OpenDialog();
  Run(site.Url("/index"));
  EXPECT_EQ(Queue(), (Items{{"index\tOk", 0xFFFF0001},
                            {"x.js\tOk", 0x00000001},
                            {"plain.txt\tOk", 0x00000001},
                            {"page.js\tOk", 0x00000001},
                            {"page.xhtml\tOk", 0x00000001},
                            {"untyped\tOk", 0x00000001},
                            {"data.json\tOk", 0x00000001},
                            {"found.htm\tOk", 0x00040001}}));

  SiteFile("site/start", index);  // a start file is a page whatever its name
  SiteFile("site/found.htm", "");
  for (const char* p : {"x.js", "plain.txt", "page.js", "page.xhtml", "untyped", "data.json"})
    SiteFile(std::string("site/") + p, markup);
  SiteFile("site/page.shtml", markup);
  SiteFile("site/start", index + "<a href=\"page.shtml\">x</a>\n");
  Run("C:\\site\\start");
  EXPECT_EQ(Queue(), (Items{{"start\tOk", 0xFFFF0001},
                            {"x.js\tOk", 0x00000001},
                            {"plain.txt\tOk", 0x00000001},
                            {"page.js\tOk", 0x00000001},
                            {"page.xhtml\tOk", 0x00000001},
                            {"untyped\tOk", 0x00000001},
                            {"data.json\tOk", 0x00000001},
                            {"page.shtml\tOk", 0x00000001},
                            {"found.htm\tOk", 0x00040001}}));
}

}  // namespace
