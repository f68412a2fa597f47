// A built site checked as its server would serve it: the same folder checked
// from disk and over HTTP, with root references, folder links, clean
// addresses, the site's published address and references that climb above
// the root; and the address cases that a server tells apart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/bstr.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

/// A build folder: its files by path below the root ("docs/a.html").
using Folder = std::map<std::string, std::string>;

/// A site served from a folder as a static host serves it: a file at its
/// path, a folder's index.html at the folder's path with its '/', the folder
/// without it redirected there (301), and with clean addresses a name that is
/// no file also answered by NAME.html.
void Serve(FixtureSite& site, const Folder& folder, bool clean) {
  std::set<std::string> dirs;
  for (const auto& [path, body] : folder) {
    site.Add("/" + path, body);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      dirs.insert(path.substr(0, slash));
    const std::string ext = ".html";
    if (clean && path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
      site.Add("/" + path.substr(0, path.size() - ext.size()), body);
  }
  if (folder.count("index.html")) site.Add("/", folder.at("index.html"));
  for (const std::string& dir : dirs) {
    FixtureSite::Page to;
    to.status = 301;
    to.headers.emplace_back("Location", "/" + dir + "/");
    site.Add("/" + dir, to);
    auto index = folder.find(dir + "/index.html");
    if (index != folder.end()) site.Add("/" + dir + "/", index->second);
  }
}

class SiteTest : public CrawlFixture {
 protected:
  void Write(const Folder& folder, const std::string& root = "site") {
    for (const auto& [path, body] : folder) SiteFile(root + "/" + path, body);
  }

  // Each queue item's address with '/' for its separators, and whether it
  // was found good (a redirect followed to a good page included).
  std::map<std::string, bool> Results() {
    std::map<std::string, bool> results;
    for (const QueueItem& item : Queue()) {
      const size_t tab = item.text.find('\t');
      std::string address = item.text.substr(0, tab);
      for (char& c : address) c = c == '\\' ? '/' : c;
      const std::string result = tab == std::string::npos ? "" : item.text.substr(tab);
      results[address] = result == "\tOk" || result == "\t301";
    }
    return results;
  }

  // The folder written below C:\`root` and checked from its index.html.
  std::map<std::string, bool> RunLocal(const Folder& folder, const std::string& root = "site") {
    Write(folder, root);
    Run("C:\\" + root + "\\index.html");
    return Results();
  }

  std::map<std::string, bool> RunRemote(const Folder& folder, FixtureSite& site, bool clean) {
    Serve(site, folder, clean);
    Run(site.Url("/index.html"));
    return Results();
  }
};

// The addresses a server tells apart or takes as one, each from disk and over
// HTTP: the case of a path is kept, a final ".." or "." and their escapes are
// dot segments, and a folder named without its '/' is its index page, whose
// own links then resolve inside that folder.
TEST_F(SiteTest, AddressCasesFromDiskAndOverHttp) {
  const struct {
    const char* page;  // the page holding the references, linked from index.html
    std::vector<std::string> hrefs;
    std::map<std::string, bool> want;  // items beyond index.html and the page
  } cases[] = {
      {"c.html", {"page.html", "Page.html"}, {{"page.html", true}, {"Page.html", false}}},
      {"sub/deeper/up.html", {".."}, {{"sub/", true}, {"sub/z.html", true}}},
      {"sub/deeper/up.html", {"%2e%2e/z.html"}, {{"sub/z.html", true}}},
      {"sub/deeper/up.html", {"%2E%2e"}, {{"sub/", true}, {"sub/z.html", true}}},
      {"d.html", {"sub/."}, {{"sub/", true}, {"sub/z.html", true}}},
      {"d.html", {"sub"}, {{"sub", true}, {"sub/z.html", true}}},
      {"d.html", {"sub/deeper/.."}, {{"sub/", true}, {"sub/z.html", true}}},
  };
  OpenDialog();
  int n = 0;
  for (const auto& c : cases) {
    std::string links;
    for (const std::string& href : c.hrefs) links += A(href);
    const Folder folder = {
        {"index.html", A(c.page)}, {c.page, links}, {"page.html", ""}, {"sub/index.html", A("z.html")},
        {"sub/z.html", ""},
    };
    std::map<std::string, bool> want = c.want;
    want["index.html"] = true;
    want[c.page] = true;
    SCOPED_TRACE(std::string(c.page) + " " + c.hrefs.back());
    {
      SCOPED_TRACE("from disk");
      EXPECT_EQ(RunLocal(folder, "case" + std::to_string(++n)), want);
    }
    {
      SCOPED_TRACE("over HTTP");
      FixtureSite site;
      EXPECT_EQ(RunRemote(folder, site, false), want);
    }
  }
}

// A generated build folder whose pages link the way generators write them:
// root references, a folder link, clean addresses, absolute links to the
// published address, and a root reference that climbs above the root.
// Checked from disk (the published address and clean addresses given) and
// over HTTP from the same folder, the two runs find the same failures.
TEST_F(SiteTest, BuildFolderFromDiskAndOverHttpFindsTheSameFailures) {
  FixtureSite site;
  const std::string published = site.Url("");
  const Folder folder = {
      {"index.html", A("/docs/a.html") + A("/docs/missing.html") + A("docs") + A("about") + A("contact") +
                         A(published + "/docs/b.html") + A(published + "/docs/gone.html") +
                         A("/../outside.html") + A("Docs/a.html")},
      {"docs/index.html", A("/") + A("../about") + A("/docs/c.html") + A(published + "/docs/")},
      {"docs/a.html", A("/docs/") + A("b.html")},
      {"docs/b.html", ""},
      {"about.html", A("/docs/a.html#top") + A(published + "/about")},
  };

  WriteSetting("Init", "SiteUrl", published);
  WriteSetting("Init", "CleanUrls", "1");
  OpenDialog();
  const std::map<std::string, bool> local = RunLocal(folder);
  const std::string localReport = ReportBody();
  const std::map<std::string, bool> remote = RunRemote(folder, site, true);

  auto failures = [](const std::map<std::string, bool>& results) {
    std::set<std::string> failed;
    for (const auto& [address, ok] : results) {
      if (!ok) failed.insert(address);
    }
    return failed;
  };
  // Over HTTP the climb is dropped at the root and its file is missing; from
  // disk it is named in the report under its page.
  EXPECT_EQ(failures(remote), (std::set<std::string>{"docs/missing.html", "contact", "docs/gone.html",
                                                     "outside.html", "Docs/a.html", "docs/c.html"}));
  EXPECT_EQ(failures(local),
            (std::set<std::string>{"docs/missing.html", "contact", "docs/gone.html", "Docs/a.html", "docs/c.html"}));
  EXPECT_NE(localReport.find(Banner("C:\\site\\index.html") + "> Above the site's root: /../outside.html\r\n"),
            std::string::npos)
      << localReport;
  // Every good page was reached both ways.
  for (const char* good : {"docs/a.html", "docs/b.html", "about"}) {
    EXPECT_TRUE(local.count(good) && local.at(good)) << good;
    EXPECT_TRUE(remote.count(good) && remote.at(good)) << good;
  }
}

// An explicit root above the start folder: root references resolve inside it
// (a file outside the start folder, checked as a link leading out), one that
// climbs above it is a failure; without CleanUrls a bare name is missing.
TEST_F(SiteTest, RootDirAboveTheStartFolder) {
  Write({{"docs/index.html", A("/about.html") + A("/nothere.html") + A("/docs/../../x.html") + A("/about") +
                                 A("/docs/p.html")},
         {"docs/p.html", ""},
         {"about.html", ""}});
  WriteSetting("Init", "RootDir", "C:\\site");
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, true);
  Run("C:\\site\\docs\\index.html");

  EXPECT_EQ(Queue(), (Items{{"index.html\tOk", 0xFFFF0001},
                            {"C:\\site\\about.html\tOk", 0x00000001},
                            {"C:\\site\\nothere.html\t0", 0x00000001},
                            {"C:\\site\\about\t0", 0x00000001},
                            {"p.html\tOk", 0x00000001}}));
  EXPECT_NE(ReportBody().find("> Above the site's root: /docs/../../x.html\r\n"), std::string::npos);
  EXPECT_EQ(nAboveRoot, 1u);
  EXPECT_EQ(Setting("Init", "RootDir"), "C:\\site");
}

// A BASE of a local page that names the published address (or a root
// reference) resolves the page's references in the folder it names; another
// one is not followed.
TEST_F(SiteTest, LocalBaseOnThePublishedAddress) {
  const struct {
    std::string base;
    const char* want;  // where "x.html" on docs/p.html resolves
  } cases[] = {
      {"https://example.org/", "x.html"},
      {"https://example.org/blog/index.html", "blog\\x.html"},
      {"/blog/", "blog\\x.html"},
      {"https://example.org/docs", "x.html"},
      {"https://elsewhere.example/blog/", "docs\\x.html"},
      {"https://example.org/../", "docs\\x.html"},
  };
  WriteSetting("Init", "SiteUrl", "https://example.org");
  OpenDialog();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string root = "b" + std::to_string(++n);
    Write({{"index.html", A("docs/p.html")}, {"docs/p.html", "<base href=\"" + c.base + "\">" + A("x.html")}}, root);
    Run("C:\\" + root + "\\index.html");
    const Items items = Queue();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].text.substr(0, items[2].text.find('\t')), c.want);
  }
}

// A remote run has no site root: a root reference is the server's, and the
// published address of a local run changes nothing there.
TEST_F(SiteTest, RemoteRunKeepsItsOwnRoot) {
  FixtureSite site;
  site.Add("/docs/index.html", A("/a.html") + A("/../b.html") + A("https://example.org/a.html"));
  site.Add("/a.html", "");
  WriteSetting("Init", "SiteUrl", "https://example.org");
  WriteSetting("Init", "RootDir", "C:\\elsewhere");
  OpenDialog();
  Run(site.Url("/docs/index.html"));

  EXPECT_EQ(Queue(), (Items{{"docs/index.html\tOk", 0xFFFF0001},
                            {"a.html\tOk", 0x00000001},
                            {"b.html\t404", 0x00000001}}));
  EXPECT_EQ(nAboveRoot, 0u);
}

// What a reference of a local page names, by the published address and the
// root: scheme and host in either case, a default port as none, the path
// exactly; a query goes and escapes are decoded as for any file.
TEST(ResolveInSiteTest, PublishedAddressAndRootReferences) {
  const struct {
    const char* siteUrl;
    const char* ref;
    SiteRef want;
    const char* file;
  } cases[] = {
      {"https://example.org", "/docs/a.html", SiteRef::kInside, "Z:\\w\\docs\\a.html"},
      {"https://example.org", "/", SiteRef::kInside, "Z:\\w\\"},
      {"https://example.org", "/a%20b.html?x=1", SiteRef::kInside, "Z:\\w\\a b.html"},
      {"https://example.org", "/a/../../b", SiteRef::kAboveRoot, ""},
      {"https://example.org", "/..", SiteRef::kAboveRoot, ""},
      {"https://example.org", "/%2e%2e/b", SiteRef::kAboveRoot, ""},
      {"https://example.org", "/a/../b", SiteRef::kInside, "Z:\\w\\b"},
      {"https://example.org", "HTTPS://Example.ORG:443/docs/a/", SiteRef::kInside, "Z:\\w\\docs\\a\\"},
      {"https://example.org", "https://example.org", SiteRef::kInside, "Z:\\w\\"},
      {"https://example.org", "//example.org/x.html", SiteRef::kInside, "Z:\\w\\x.html"},
      {"https://example.org", "http://example.org/x.html", SiteRef::kElsewhere, ""},
      {"https://example.org", "https://example.org:8443/x.html", SiteRef::kElsewhere, ""},
      {"https://example.org", "https://example.org.evil/x.html", SiteRef::kElsewhere, ""},
      {"http://example.org:80/docs", "http://example.org/docs/a.html", SiteRef::kInside, "Z:\\w\\a.html"},
      {"http://example.org/docs/", "http://example.org/docs", SiteRef::kInside, "Z:\\w\\"},
      {"http://example.org/docs/", "http://example.org/Docs/a.html", SiteRef::kElsewhere, ""},
      {"http://example.org/docs/", "http://example.org/docsx/a.html", SiteRef::kElsewhere, ""},
      {"http://example.org/docs/", "http://example.org/docs/../x.html", SiteRef::kAboveRoot, ""},
      {"", "https://example.org/a.html", SiteRef::kElsewhere, ""},
      {"", "a.html", SiteRef::kElsewhere, ""},
      {"", "//cdn.example/a.js", SiteRef::kElsewhere, ""},
  };
  for (const auto& c : cases) {
    ResetSiteState();
    bstr::Copy(szSiteUrl, c.siteUrl);
    bstr::Copy(szRootDir, "/w");
    ASSERT_TRUE(SetSiteRoot("Z:\\start\\")) << c.siteUrl;
    char out[kUrlCap] = "";
    EXPECT_EQ(ResolveInSite(c.ref, out, sizeof out), c.want) << c.siteUrl << " " << c.ref;
    if (c.want == SiteRef::kInside) {
      EXPECT_STREQ(out, c.file) << c.siteUrl << " " << c.ref;
    }
  }
  // Without a root of its own a run's root is its start folder; a remote run
  // has none.
  ResetSiteState();
  ASSERT_TRUE(SetSiteRoot("Z:\\start\\"));
  EXPECT_STREQ(szSiteRoot, "Z:\\start\\");
  ASSERT_TRUE(SetSiteRoot(""));
  char out[kUrlCap];
  EXPECT_EQ(ResolveInSite("/a.html", out, sizeof out), SiteRef::kElsewhere);
  bstr::Copy(szRootDir, "relative/dir");
  EXPECT_FALSE(SetSiteRoot("Z:\\start\\"));
  EXPECT_STREQ(szSiteRoot, "Z:\\start\\");
  ResetSiteState();
}

}  // namespace
