// lintrove-cli on patterns met in real generated documentation trees, each
// in a small folder of its own: every failure found once, with one spelling,
// and no false alarm.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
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

class CliRealTreesTest : public ::testing::Test {
 protected:
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(dir_.File(path)).parent_path());
    ASSERT_TRUE(WriteWholeFile(dir_.File(path), text));
  }

  SubprocessResult Run(const std::vector<std::string>& args) {
    fs::create_directories(run_);
    SubprocessSpec job;
    job.argv = {kCli, "--settings", dir_.File("lintrove.ini"), "--json", json_};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}, {"XDG_CONFIG_HOME", dir_.File("config")},
               {"HOME", dir_.path()}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    job.cwd = run_;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    return r;
  }

  // The JSON's objects: url → how often it is there, and url → kind.
  void ReadQueue(std::map<std::string, int>* count, std::map<std::string, std::string>* kind) {
    Json root;
    ASSERT_TRUE(ReadJson(ReadWholeFile(json_), &root));
    for (const Json& o : root.items) {
      const std::string url = o.Get("url")->text;
      ++(*count)[url];
      (*kind)[url] = o.Get("kind")->text;
    }
  }

  TempDir dir_;
  std::string run_ = dir_.File("run");
  std::string json_ = dir_.File("queue.json");
};

// A BoostBook tree links back into its own folder through its parent's
// parent ("../../doc/html/index.html" from doc/html/) and to files beside it
// by more than one spelling: each file is one address, checked once, and the
// folder is not crawled a second time under another name. What lies above
// the folder is named by its own path.
TEST_F(CliRealTreesTest, ClimbingReferencesThatComeBackAreOneAddress) {
  Write("lib/doc/html/index.html",
        "<a href=\"../../doc/html/index.html\">home</a>\n"
        "<a href=\"../../doc/html/page.html\">page</a>\n"
        "<a href=\"page.html\">page</a>\n"
        "<link rel=\"stylesheet\" href=\"../../doc/src/style.css\">\n"
        "<a href=\"../src/style.css\">css</a>\n"
        "<a href=\"../../libs/gone.html\">gone</a> <a href=\"../src/more.html\">more</a>\n");
  // A page above the start folder is explored as its server would have it.
  Write("lib/doc/src/more.html", "<a href=\"ref/gone.html\">g</a> <a href=\"../../doc/src/style.css\">css</a>\n");
  Write("lib/doc/html/page.html", "<a href=\"../../doc/html/missing.html\">m</a> <a href=\"missing.html\">m</a>\n");
  Write("lib/doc/src/style.css", "body { color: black }\n");
  const std::string html = fs::path(dir_.File("lib/doc/html")).string();
  const std::string lib = fs::path(dir_.File("lib")).string();
  SubprocessResult r = Run({html + "/index.html"});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;

  std::map<std::string, int> count;
  std::map<std::string, std::string> kind;
  ReadQueue(&count, &kind);
  for (const auto& [url, n] : count) {
    EXPECT_EQ(url.find("/../"), std::string::npos) << url;
    EXPECT_EQ(n, 1) << url;
  }
  EXPECT_EQ(kind[html + "/index.html"], "ok");
  EXPECT_EQ(kind[html + "/page.html"], "ok");
  EXPECT_EQ(kind[lib + "/doc/src/style.css"], "ok");
  EXPECT_EQ(kind[html + "/missing.html"], "broken");
  EXPECT_EQ(kind[lib + "/libs/gone.html"], "broken");
  EXPECT_EQ(kind[lib + "/doc/src/more.html"], "ok");
  EXPECT_EQ(kind[lib + "/doc/src/ref/gone.html"], "broken");
  EXPECT_EQ(count.size(), 7u) << r.out;
}

// A Sphinx page checked with the site's root above its folder: its root
// references to files in other folders of the site are checked as the
// server would serve them, without --external-links, and found missing when
// they are.
TEST_F(CliRealTreesTest, RootReferencesOffTheStartFolderAreChecked) {
  Write("site/py/html/index.html",
        "<a href=\"bugs.html\">bugs</a> <a href=\"/bugs.html\">bugs</a>\n"
        "<a href=\"/about.html\">about</a> <a href=\"/blog/\">blog</a> <a href=\"/py/html/bugs.html\">again</a>\n");
  Write("site/py/html/bugs.html", "");
  Write("site/about.html", "");
  Write("site/blog/index.html", "<a href=\"/blog/gone.html\">gone</a>\n");
  const std::string site = fs::path(dir_.File("site")).string();
  SubprocessResult r = Run({"--root-dir", site, site + "/py/html/index.html"});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;

  std::map<std::string, int> count;
  std::map<std::string, std::string> kind;
  ReadQueue(&count, &kind);
  for (const auto& [url, n] : count) EXPECT_EQ(n, 1) << url;
  EXPECT_EQ(kind[site + "/py/html/bugs.html"], "ok");
  EXPECT_EQ(kind[site + "/about.html"], "ok");
  EXPECT_EQ(kind[site + "/bugs.html"], "broken");
  EXPECT_EQ(kind[site + "/blog/gone.html"], "broken");
}

}  // namespace
