// lintrove-cli on a built site: --root-dir, --site-url and --clean-urls
// given, saved and turned off; a reference above the root, or one too long to
// be checked, fails the run and is a broken link of its page in every CI
// output and the baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::ReadJson;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

constexpr char kCli[] = LINTROVE_CLI_PATH;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run_);
    fs::create_directories(dir_.File("public/docs"));
    fs::create_directories(dir_.File("public/blog"));
    ASSERT_TRUE(WriteWholeFile(dir_.File("public/docs/index.html"),
                               "<a href=\"/blog\">b</a> <a href=\"/about\">a</a> <a href=\"/gone.html\">g</a>"
                               " <a href=\"https://Example.org:443/about.html\">self</a>"
                               " <a href=\"https://example.org/blog/post\">p</a>"
                               " <a href=\"/../../etc/passwd\">up</a>"));
    ASSERT_TRUE(WriteWholeFile(dir_.File("public/blog/index.html"), "<a href=\"post\">p</a>"));
    ASSERT_TRUE(WriteWholeFile(dir_.File("public/blog/post.html"), ""));
    ASSERT_TRUE(WriteWholeFile(dir_.File("public/about.html"), ""));
  }

  SubprocessResult Run(const std::vector<std::string>& args) {
    SubprocessSpec job;
    job.argv = {kCli, "--settings", settings_};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}, {"XDG_CONFIG_HOME", dir_.File("config")},
               {"HOME", dir_.path()}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    job.cwd = run_;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    return r;
  }

  // The queue's addresses with their results ("ok" or the number).
  std::vector<std::pair<std::string, std::string>> Results() {
    std::vector<std::pair<std::string, std::string>> out;
    Json root;
    EXPECT_TRUE(ReadJson(ReadWholeFile(json_), &root));
    for (const Json& o : root.items) {
      out.emplace_back(o.Get("address")->text, o.Get("result")->text);
    }
    return out;
  }

  TempDir dir_;
  std::string run_ = dir_.File("run");
  std::string settings_ = dir_.File("lintrove.ini");
  std::string json_ = dir_.File("queue.json");
};

TEST_F(CliSiteTest, RootSiteAddressAndCleanNamesAreGivenAndSaved) {
  // Saved with --save. The root given relative to where the tool runs is saved as a full path.
  SubprocessResult r = Run({"--save", "--root-dir", "../public", "--site-url", "https://example.org", "--clean-urls",
                            "--external-links", "--json", json_, dir_.File("public/docs/index.html")});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "1 reference above the site's root\n")) << r.err;
  const std::string ini = ReadWholeFile(settings_);
  const std::string root = fs::canonical(dir_.File("public")).string();
  EXPECT_TRUE(Contains(ini, "\nRootDir=" + root + "\n")) << ini;
  EXPECT_TRUE(Contains(ini, "\nSiteUrl=https://example.org\n")) << ini;
  EXPECT_TRUE(Contains(ini, "\nCleanUrls=1\n")) << ini;
  std::vector<std::string> good, bad;
  for (const auto& [address, result] : Results()) (result == "ok" ? good : bad).push_back(address);
  // The missing page, and the reference above the root as an object of its own.
  ASSERT_EQ(bad.size(), 2u) << ::testing::PrintToString(bad);
  EXPECT_TRUE(Contains(bad[0], "/public/gone.html")) << bad[0];
  EXPECT_EQ(bad[1], "/../../etc/passwd");
  EXPECT_EQ(good.size(), 5u) << ::testing::PrintToString(good);

  // Saved, they hold for the next run; each is turned off or emptied again.
  r = Run({"--json", json_, dir_.File("public/docs/index.html")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 reference above the site's root\n")) << r.err;
  r = Run({"--save", "--root-dir", "", "--site-url", "", "--no-clean-urls", "--json", json_,
           dir_.File("public/docs/index.html")});
  const std::string after = ReadWholeFile(settings_);
  EXPECT_TRUE(Contains(after, "\nRootDir=\n") && Contains(after, "\nSiteUrl=\n") && Contains(after, "\nCleanUrls=0\n"))
      << after;
  // The root is the start folder again: the other folders lie above it.
  for (const auto& [address, result] : Results()) {
    if (address != "index.html") {
      EXPECT_NE(result, "ok") << address;
    }
  }
}

TEST_F(CliSiteTest, RootThatIsNoFolderIsRefused) {
  for (const std::string& root : {dir_.File("nowhere"), dir_.File("public/about.html")}) {
    SubprocessResult r = Run({"--root-dir", root, dir_.File("public/docs/index.html")});
    EXPECT_EQ(r.exitStatus, 2) << root;
    EXPECT_TRUE(Contains(r.err, "--root-dir cannot use '" + root + "'")) << r.err;
  }
  for (const std::string& url : {std::string("example.org"), std::string("ftp://example.org/"), "https://" + std::string(300, 'h')}) {
    SubprocessResult r = Run({"--site-url", url, dir_.File("public/docs/index.html")});
    EXPECT_EQ(r.exitStatus, 2) << url;
    EXPECT_TRUE(Contains(r.err, "--site-url cannot use '" + url + "'")) << r.err;
  }
  const std::string help = Run({"--help"}).out;
  for (const char* line : {"--root-dir DIR", "--site-url URL", "--clean-urls, --no-clean-urls"})
    EXPECT_TRUE(Contains(help, std::string("  ") + line + " ")) << help;
}

// Each reference above the site's root, and each one too long to be checked
// (as the report shows it), is a broken link on its page's line and column
// in the JSON, SARIF, JUnit and Markdown, said in the summary, and known to
// a baseline of either kind; a new one fails the run again. No --warn
// forgives one too long: the run could not check it.
TEST_F(CliSiteTest, ReferencesAboveTheRootOrTooLongInEveryOutput) {
  const std::string site = dir_.File("site");
  fs::create_directories(site + "/docs");
  const std::string tooLong = "/docs/" + std::string(300, 'v') + ".html";
  const std::string shown = tooLong.substr(0, 100) + "...";
  ASSERT_TRUE(WriteWholeFile(site + "/index.html",
                             "<a href=\"docs/a.html\">a</a>\n"
                             "<a href=\"/../../etc/passwd\">up</a>\n"
                             "  <a href=\"https://example.org/../y.html\">published</a>\n"
                             "<img src=\"/../up.png\">\n"
                             "<a href=\"" + tooLong + "\">long</a>\n"));
  ASSERT_TRUE(WriteWholeFile(site + "/docs/a.html", "<p><a href=\"/docs/../../x.html\">x</a>"
                                                     " <a href=\"/../../etc/passwd\">up</a></p>\n"));
  const std::string index = fs::canonical(site).string() + "/index.html";
  const std::string a = fs::canonical(site).string() + "/docs/a.html";
  // In the JSON the references above the root come first, then those too long.
  const std::string above = "climbs above the site's root", unchecked = "too long to be checked";
  struct Case {
    std::string page, location, reference;
    int line, column;
    const std::string& status;
  } cases[] = {
      {index, "index.html", "/../../etc/passwd", 2, 10, above},
      {index, "index.html", "https://example.org/../y.html", 3, 12, above},
      {index, "index.html", "/../up.png", 4, 11, above},
      {a, "docs/a.html", "/docs/../../x.html", 1, 13, above},
      {a, "docs/a.html", "/../../etc/passwd", 1, 48, above},
      {index, "index.html", shown, 5, 10, unchecked},
  };
  const std::string sarif = dir_.File("q.sarif"), junit = dir_.File("q.xml"), md = dir_.File("q.md");
  const std::vector<std::string> run = {"--root-dir", site, "--site-url", "https://example.org/", "--image-sizes",
                                        site + "/index.html"};
  std::vector<std::string> args = {"--json", json_, "--sarif", sarif, "--junit", junit, "--markdown", md};
  args.insert(args.end(), run.begin(), run.end());
  SubprocessResult r = Run(args);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  // The one too long is said on its own line, as it was not checked.
  EXPECT_TRUE(Contains(r.err, "7 checked: 2 ok, 5 broken; report")) << r.err;
  EXPECT_TRUE(Contains(r.err, "\n1 reference too long, not checked\n5 references above the site's root\n")) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(run_ + "/lintrv00.LOG"), "> Too long, not checked: " + shown + "\r\n"));

  Json json, log;
  ASSERT_TRUE(ReadJson(ReadWholeFile(json_), &json));
  ASSERT_TRUE(ReadJson(ReadWholeFile(sarif), &log));
  ASSERT_EQ(json.items.size(), 2u + std::size(cases));  // the two pages, then the references in the order found
  const Json& results = *log.Get("runs")->items[0].Get("results");
  ASSERT_EQ(results.items.size(), std::size(cases));
  const std::string xml = ReadWholeFile(junit), summary = ReadWholeFile(md);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const Json& o = json.items[2 + k];
    EXPECT_EQ(o.Get("address")->text, c.reference);
    EXPECT_EQ(o.Get("referrer")->text, c.page);
    EXPECT_EQ(o.Get("kind")->text, "broken");
    EXPECT_EQ(o.Get("status_text")->text, c.status);
    const char* flag = &c.status == &above ? "above_root" : "too_long";
    EXPECT_TRUE(o.Get(flag) != nullptr && o.Get(flag)->boolean) << c.reference;
    EXPECT_EQ(o.Get(&c.status == &above ? "too_long" : "above_root"), nullptr) << c.reference;
    EXPECT_EQ(o.Get("line")->text, std::to_string(c.line)) << c.reference;
    EXPECT_EQ(o.Get("column")->text, std::to_string(c.column)) << c.reference;

    const Json& res = results.items[k];
    EXPECT_EQ(res.Get("ruleId")->text, "broken");
    EXPECT_EQ(res.Get("level")->text, "error");
    EXPECT_EQ(res.Get("properties")->Get("url")->text, c.reference);
    const Json* property = res.Get("properties")->Get(&c.status == &above ? "aboveRoot" : "tooLong");
    EXPECT_TRUE(property != nullptr && property->boolean) << c.reference;
    const Json& region = *res.Get("locations")->items[0].Get("physicalLocation")->Get("region");
    EXPECT_EQ(region.Get("startLine")->text, std::to_string(c.line)) << c.reference;
    EXPECT_EQ(region.Get("startColumn")->text, std::to_string(c.column)) << c.reference;
    // Named in words: the target is no file of the site.
    EXPECT_EQ(res.Get("relatedLocations")->items[0].Get("physicalLocation"), nullptr) << c.reference;

    EXPECT_TRUE(Contains(xml, "<testcase classname=\"" + c.location + "\" name=\"" + c.reference +
                                  "\" time=\"0\">\n      <failure type=\"broken\" message=\"broken: " + c.status + "\">"))
        << c.reference << "\n" << xml;
    EXPECT_TRUE(Contains(summary, "| " + std::to_string(c.line) + ":" + std::to_string(c.column) + " | " + c.reference +
                                      " | broken |  | " + c.status + " |"))
        << c.reference << "\n" << summary;
  }
  EXPECT_TRUE(Contains(xml, "failures=\"6\"")) << xml;
  EXPECT_TRUE(Contains(summary, "| broken | 6 |")) << summary;

  // Known to a baseline of either kind; without any output the verdict is the same.
  for (const std::string& baseline : {json_, sarif}) {
    std::vector<std::string> again = {"--baseline", baseline};
    again.insert(again.end(), run.begin(), run.end());
    r = Run(again);
    EXPECT_EQ(r.exitStatus, 0) << baseline << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, "; 0 new, 6 known, 0 fixed;")) << r.err;
  }
  EXPECT_EQ(Run(run).exitStatus, 1);
  // Warned of, the references above the root no longer fail the run; the one
  // too long still does, and its JSON object says so.
  const std::string warnedJson = dir_.File("warned.json");
  std::vector<std::string> warned = {"--warn", "broken", "--json", warnedJson};
  warned.insert(warned.end(), run.begin(), run.end());
  r = Run(warned);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "7 checked: 2 ok, 5 broken; 5 not failing the run; report")) << r.err;
  Json warnedItems;
  ASSERT_TRUE(ReadJson(ReadWholeFile(warnedJson), &warnedItems));
  ASSERT_EQ(warnedItems.items.size(), 2u + std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Json* fails = warnedItems.items[2 + k].Get("fails");
    EXPECT_EQ(fails == nullptr, &cases[k].status != &above) << cases[k].reference;
  }
  // Each is paired with its page, as images are: one moved to another page is
  // new there and fixed where it was.
  ASSERT_TRUE(WriteWholeFile(site + "/index.html",
                             "<a href=\"docs/a.html\">a</a>\n"
                             "<a href=\"/../../etc/passwd\">up</a>\n"
                             "  <a href=\"https://example.org/../y.html\">published</a>\n"));
  ASSERT_TRUE(WriteWholeFile(site + "/docs/a.html", "<p><a href=\"/docs/../../x.html\">x</a>"
                                                     " <a href=\"/../../etc/passwd\">up</a></p>\n"
                                                     "<img src=\"/../up.png\">\n"
                                                     "<a href=\"" + tooLong + "\">long</a>\n"));
  std::vector<std::string> fresh = {"--baseline", json_};
  fresh.insert(fresh.end(), run.begin(), run.end());
  r = Run(fresh);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "; 2 new, 4 known, 2 fixed;")) << r.err;
}

// The sample site checked from disk names its files as the system does in
// every output; a start address and a baseline in the drive form earlier
// versions wrote still work.
TEST_F(CliSiteTest, SampleSiteNamesNoDriveForm) {
  const std::string site = fs::canonical(fs::path(LINTROVE_SOURCE_DIR) / "examples/site").string();
  std::string drive = "Z:" + site + "/index.htm";
  for (char& c : drive) c = c == '/' ? '\\' : c;
  const std::string sarif = dir_.File("links.sarif"), junit = dir_.File("links.xml"), md = dir_.File("links.md");
  SubprocessResult r = Run({"--everything", "--image-sizes", "--json", json_, "--json-images", "--sarif", sarif, "--junit", junit,
                            "--markdown", md, site + "/index.htm"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string report = ReadWholeFile(run_ + "/lintrv00.LOG"), json = ReadWholeFile(json_);
  for (const std::string& text : {report, json, ReadWholeFile(sarif), ReadWholeFile(junit), ReadWholeFile(md)}) {
    EXPECT_FALSE(Contains(text, "Z:")) << text;
    EXPECT_FALSE(Contains(text, "\\")) << text;  // no separator of a drive form
  }
  EXPECT_TRUE(Contains(report, "> Page " + site + "/news/2025-12.htm :\r\n")) << report;
  EXPECT_TRUE(Contains(json, "\"url\": \"" + site + "/news/2025-12.htm\"")) << json;
  EXPECT_TRUE(Contains(json, "\"address\": \"news/2025-12.htm\"")) << json;

  // A baseline as an earlier version wrote it, its files in drive form, and
  // the start address typed in drive form, as earlier versions kept it in
  // their history.
  std::string old;
  size_t at = 0;
  for (size_t from; (from = json.find(site, at)) != std::string::npos; at = json.find('"', from)) {
    old += json.substr(at, from - at) + "Z:";
    for (size_t k = from; json[k] != '"'; ++k) old += json[k] == '/' ? std::string("\\\\") : std::string(1, json[k]);
  }
  old += json.substr(at);
  ASSERT_TRUE(Contains(old, "\"url\": \"Z:\\\\")) << old;
  ASSERT_TRUE(WriteWholeFile(dir_.File("old.json"), old));
  r = Run({"--everything", "--image-sizes", "--baseline", dir_.File("old.json"), drive});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "0 new")) << r.err;
}

}  // namespace
