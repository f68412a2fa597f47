// lintrove-cli with --fragments: a missing anchor is a failure of kind
// fragment in the summary, the JSON (an object of its own after the queue's),
// SARIF, JUnit and Markdown, and fails the run unless the baseline knows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_site.h"
#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

using namespace testsupport;

// Runs the command-line program as a child process against a two-page fixture site, then reads
// back the files it wrote. The temporary folder is the child's working directory, so the bare
// output names on its command line and the names the test reads are the same files. The runs share
// that folder and depend on their order: the JSON of the second is the baseline of the last two,
// and the index page is replaced only between those.
constexpr char kCli[] = LINTROVE_CLI_PATH;

class CliFragmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Add("/index.htm", "<a href=\"guide.htm#install\">ok</a>\n<a href=\"guide.htm#gone\">gone</a>\n");
    site_.Add("/guide.htm", "<h1 id=\"install\">Install</h1>\n");
  }

  SubprocessResult Run(std::vector<std::string> args) {
    SubprocessSpec job;
    job.argv = {kCli, "--settings", dir_.File("lintrove.ini")};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    // Pinned so that the language, proxies and configuration of the machine running the test
    // cannot change the outcome.
    job.env = {{"LC_ALL", ""},         {"LC_MESSAGES", ""}, {"LANG", "C"},    {"XDG_CONFIG_HOME", dir_.File("config")},
               {"HOME", dir_.path()},  {"no_proxy", "*"},   {"http_proxy", ""}, {"https_proxy", ""}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    job.cwd = dir_.path();
    SubprocessResult r = RunSubprocess(job);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(r.started) << r.err;
    return r;
  }

  std::string Read(const char* name) { return ReadWholeFile(dir_.File(name)); }

  TempDir dir_;
  FixtureSite site_;
};

TEST_F(CliFragmentsTest, AMissingAnchorInEveryOutput) {
  // Off by default: the run is fine.
  SubprocessResult off = Run({"--quiet", site_.Url("/index.htm")});
  EXPECT_EQ(off.exitStatus, 0) << off.err;

  SubprocessResult r = Run({"--fragments", "--json", "q.json", "--sarif", "q.sarif", "--junit", "q.xml",
                            "--markdown", "q.md", site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("1 missing anchor"), std::string::npos) << r.err;

  Json json;
  ASSERT_TRUE(ReadJson(Read("q.json"), &json));
  // The index page, guide.htm once although two links name it, then the fragment; the ASSERT also
  // guards the index 2 below.
  ASSERT_EQ(json.items.size(), 3u);
  const Json& f = json.items[2];
  EXPECT_EQ(f.Get("address")->text, "guide.htm#gone");
  EXPECT_EQ(f.Get("url")->text, site_.Url("/guide.htm#gone"));
  EXPECT_EQ(f.Get("referrer")->text, site_.Url("/index.htm"));
  EXPECT_EQ(f.Get("kind")->text, "fragment");
  EXPECT_EQ(f.Get("fragment")->text, "gone");
  EXPECT_EQ(f.Get("line")->text, "2");
  EXPECT_EQ(f.Get("column")->text, "10");
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(json.items[k].Get("kind")->text, "ok");

  Json sarif;
  ASSERT_TRUE(ReadJson(Read("q.sarif"), &sarif));
  const Json& results = *sarif.Get("runs")->items[0].Get("results");
  ASSERT_EQ(results.items.size(), 1u);
  EXPECT_EQ(results.items[0].Get("ruleId")->text, "fragment");
  EXPECT_EQ(results.items[0].Get("level")->text, "warning");
  const Json& region = *results.items[0].Get("locations")->items[0].Get("physicalLocation")->Get("region");
  EXPECT_EQ(region.Get("startLine")->text, "2");
  EXPECT_EQ(region.Get("startColumn")->text, "10");

  EXPECT_NE(Read("q.xml").find("type=\"fragment\""), std::string::npos);
  EXPECT_NE(Read("q.md").find("| fragment |"), std::string::npos) << Read("q.md");
  // The first run in this folder left a report too, so the second run's is numbered 01.
  EXPECT_NE(Read("lintrv01.LOG").find("> Missing anchor: guide.htm#gone\r\n"), std::string::npos);

  // Known to the baseline: the run passes; a new one fails it again.
  SubprocessResult known = Run({"--fragments", "--quiet", "--baseline", "q.json", site_.Url("/index.htm")});
  EXPECT_EQ(known.exitStatus, 0) << known.err;
  site_.Add("/index.htm", "<a href=\"guide.htm#gone\">gone</a>\n<a href=\"guide.htm#other\">other</a>\n");
  SubprocessResult fresh = Run({"--fragments", "--quiet", "--baseline", "q.json", site_.Url("/index.htm")});
  EXPECT_EQ(fresh.exitStatus, 1) << fresh.err;
}

}  // namespace
