// One generated documentation tree of a few hundred pages, checked twice:
// served by a static file server on 127.0.0.1, and as local files. The
// pages mix the markup of real generators (dotted attributes before the
// reference, quoted values with blanks, character references, scripts that
// build markup, style blocks, srcset, escaped names, version queries, dot
// segments, schemes that name nothing to fetch). Both crawls must report
// exactly the targets the generator left out, and nothing else.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CrawlFixture;

constexpr int kPages = 300;

struct Tree {
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
  std::set<std::string> broken;                            // "/dir/name", decoded
};

const char* const kDirs[] = {"", "doc/", "doc/html/", "doc/html/sub dir/"};

std::string PagePath(int i) {
  if (i == 0) return "index.html";
  return std::string(kDirs[i % 4]) + "page" + std::to_string(i) + ".html";
}

std::string Dir(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// `to` (a path below the root) as a reference from a page in `fromDir`.
std::string Rel(const std::string& fromDir, const std::string& to) {
  std::string up;
  for (char c : fromDir) {
    if (c == '/') up += "../";
  }
  std::string ref = up + to;
  // The part both share is written the short way, as generators do.
  if (fromDir.size() > 0 && to.compare(0, fromDir.size(), fromDir) == 0) ref = to.substr(fromDir.size());
  return ref;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

// One of the spellings of the same reference.
std::string Spelling(const std::string& ref, int k) {
  switch (k % 5) {
    case 1:
      return "./" + ref;
    case 2:
      return "zz/../" + ref;
    case 3:
      return Escape(ref);
    case 4:
      return ref + "#section-" + std::to_string(k);
    default:
      return ref;
  }
}

std::string A(const std::string& attrs, const std::string& href) {
  return "<a " + attrs + " href=\"" + href + "\">text</a>\n";
}

Tree Generate() {
  Tree t;
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto missing = [&](const std::string& path) { t.broken.insert("/" + path); };

  t.files.push_back({"_static/style.css", "body { margin: 0 }\n"});
  t.files.push_back({"_static/doc.js", "var x = 1;\n"});
  t.files.push_back({"_images/logo.png", std::string(1500, 'P')});
  t.files.push_back({"_images/logo@2x.png", std::string(3000, 'P')});
  t.files.push_back({"search.html", "<p>search</p>\n"});
  t.files.push_back({"generator/Borland Makefiles.html", "<p>borland</p>\n"});
  t.files.push_back({"caf\xC3\xA9.html", "<p>caf\xC3\xA9</p>\n"});
  t.files.push_back({"hash#x.html", "<p>hash</p>\n"});

  for (int i = 0; i < kPages; ++i) {
    const std::string path = PagePath(i), dir = Dir(path);
    const std::string root = Rel(dir, "");
    std::string p = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
    p += "<link rel=\"stylesheet\" href=\"" + Rel(dir, "_static/style.css") + "?v=" + std::to_string(i % 3) +
         "\" type=\"text/css\" />\n";
    p += "<script data-url_root=\"" + (root.empty() ? std::string("./") : root) +
         "\" id=\"documentation_options\" src=\"" + Rel(dir, "_static/doc.js") + "\"></script>\n";
    p += "<link rel=\"search\" title=\"Search within Lintrove 1.0 documentation\" href=\"" +
         Rel(dir, "search.html") + "\"/>\n";
    p += "<style>/* <a href=\"style-" + std::to_string(i) + ".html\"> */ a[href=\"sel.html\"] { color: red }</style>\n";
    p += "<script>var h = \"<a href='\"; h += \"gone-" + std::to_string(i) +
         ".html'>\"; document.write('<img src=\"nothing.png\">');</script>\n";
    p += "</head><body>\n<!-- <a href=\"commented-" + std::to_string(i) + ".html\">old</a> -->\n";
    p += "<img alt=\"../_images/logo.png\" src=\"" + Rel(dir, "_images/logo.png") + "\" srcset=\"" +
         Rel(dir, "_images/logo.png") + " 1x, " + Rel(dir, "_images/logo@2x.png") + " 2x\" />\n";
    for (int j : {i + 1, 2 * i + 1, 2 * i + 2, pick(kPages)}) {
      if (j >= kPages) continue;
      p += A("class=\"reference internal\" title=\"Page " + std::to_string(j) + " (v1.0)\"",
             Spelling(Rel(dir, PagePath(j)), pick(100)));
    }
    p += "<a href=\" " + Rel(dir, PagePath((i + 7) % kPages)) + " \">blank-padded</a>\n";
    p += "<a href='' disabled='disabled'>disabled</a> <a href=\"?page=2\">next</a>\n";
    p += "<a href=\"about:blank\">a</a> <a href=\"tel:+15551234\">t</a> <a href=\"blob:https://x/1\">b</a> "
         "<a href=\"mailto:doc@example.org\">m</a> <a href=\"javascript:void(0)\">j</a>\n";
    p += "<script src=\"//cdn.example.org/lib.js\"></script>\n";
    p += A("", Rel(dir, "search.html") + "?q=a&amp;b=c");
    p += A("title=\"say &quot;hi&quot;\"", "\\\"x.html\\\"");
    switch (i % 6) {
      case 0:
        p += A("", Rel(dir, "generator/Borland Makefiles.html"));
        break;
      case 1:
        p += A("", Escape(Rel(dir, "generator/Borland Makefiles.html")));
        break;
      case 2:
        p += A("", Rel(dir, "caf&#xE9;.html"));
        break;
      case 3:
        p += A("", Rel(dir, "caf%C3%A9.html"));
        break;
      case 4:
        p += A("", Rel(dir, "hash%23x.html"));
        break;
      default:
        break;
    }
    // What the generator leaves out.
    if (i % 7 == 3) {
      const std::string gone = dir + "missing " + std::to_string(i) + ".html";
      p += A("title=\"Missing 1.0\"", Spelling(Rel(dir, gone), i));
      missing(gone);
    }
    if (i % 11 == 5) {
      const std::string gone = "_images/absent-" + std::to_string(i % 3) + ".png";
      p += "<img alt=\"x.png\" src=\"" + Rel(dir, gone) + "\" />\n";
      missing(gone);
    }
    if (i % 13 == 8) {
      const std::string gone = "_images/wide-" + std::to_string(i % 2) + ".png";
      p += "<picture><source srcset=\"" + Rel(dir, "_images/logo.png") + " 480w, " + Rel(dir, gone) +
           " 800w\" /></picture>\n";
      missing(gone);
    }
    if (i % 17 == 2) {
      const std::string gone = "_static/old-" + std::to_string(i % 4) + ".css";
      p += "<link rel=\"stylesheet\" href=\"" + Rel(dir, gone) + "?v=2\" />\n";
      missing(gone);
    }
    if (i == 50) {
      // A page of 300 KB whose last link is missing.
      p.resize(300 * 1024, ' ');
      p += A("", "last-of-a-long-page.html");
      missing(dir + "last-of-a-long-page.html");
    }
    p += "</body></html>\n";
    t.files.push_back({path, p});
  }
  return t;
}

// %XX escapes of `s` decoded.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The targets the report names in its blocks (with Only errors every block
// is a failure), as paths below the root: `prefix` taken off, the query
// dropped, escapes decoded, '\' read as '/'.
std::set<std::string> BrokenTargets(const std::string& report, const std::string& prefix) {
  std::set<std::string> out;
  const std::string mark = "\r\n> Page ";
  for (size_t at = report.find(mark); at != std::string::npos; at = report.find(mark, at + 1)) {
    const size_t start = at + mark.size(), end = report.find(" :\r\n", start);
    std::string url = report.substr(start, end - start);
    if (url.compare(0, prefix.size(), prefix) != 0) {
      out.insert("(off the site) " + url);
      continue;
    }
    url = url.substr(prefix.size());
    url = url.substr(0, url.find('?'));
    for (char& c : url) {
      if (c == '\\') c = '/';
    }
    out.insert(Decode(url));
  }
  return out;
}

class DifferentialTest : public CrawlFixture {};

TEST_F(DifferentialTest, HttpAndLocalFilesReportTheSameBrokenTargets) {
  const Tree tree = Generate();
  for (const auto& [path, content] : tree.files) SiteFile("site/" + path, content);

  TestServer server;
  // One request per connection: no idle connection keeps the server's
  // worker waiting when the test ends.
  server.http().set_keep_alive_max_count(1);
  ASSERT_TRUE(server.http().set_mount_point("/", HostPathOf("site")));
  ASSERT_TRUE(server.Start());

  OpenDialog();
  SetCheck(IDC_IMAGE_SIZE, true);
  Run(server.Url("/index.html"));
  const size_t remoteItems = Queue().size();
  const std::set<std::string> remote = BrokenTargets(ReportBody(), server.Url(""));

  Run("C:\\site\\index.html");
  const size_t localItems = Queue().size();
  const std::set<std::string> local = BrokenTargets(ReportBody(), testsupport::Shown("C:\\site"));

  EXPECT_EQ(remote, tree.broken);
  EXPECT_EQ(local, tree.broken);
  EXPECT_GT(localItems, static_cast<size_t>(kPages)) << "every page was reached";
  EXPECT_GE(remoteItems, localItems) << "over HTTP, spellings of one file may be queued apart";
}

}  // namespace
