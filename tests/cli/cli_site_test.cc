// lintrove-cli on a built site: --root-dir, --site-url and --clean-urls
// given, saved and turned off; a reference above the root fails the run.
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
  EXPECT_EQ(bad.size(), 1u) << ::testing::PrintToString(bad);
  EXPECT_EQ(good.size(), 5u) << ::testing::PrintToString(good);
  for (const std::string& name : bad) EXPECT_TRUE(Contains(name, "gone.html")) << name;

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
