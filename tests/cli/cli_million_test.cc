// A queue past the 65,535 items it once stopped at: a generated site of
// 100,000 pages is checked whole, and every broken link is found, with the
// page it is on, also past item 65,535. The oracle is the generator, which
// knows each address it made broken; the same crawl with the queue set to
// 65,535 stops at the full-queue line as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/linksite.h"
#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

using testsupport::Json;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliMillionTest : public ::testing::Test {
 protected:
  SubprocessResult Run(const std::vector<std::string>& args) {
    SubprocessSpec job;
    job.argv = {LINTROVE_CLI_PATH};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = {{"LANG", "C"}, {"LC_ALL", ""}, {"XDG_CONFIG_HOME", dir_.File("config")}, {"HOME", dir_.path()}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z", "LINTROVE_SETTINGS_READONLY"};
    job.cwd = site_;
    job.timeoutSeconds = 120;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  TempDir dir_;
  std::string site_ = dir_.File("site");
};

// The last path segment of a drive-form address ("Z:\...\p3.htm").
std::string Name(const std::string& address) { return address.substr(address.find_last_of("\\/") + 1); }

TEST_F(CliMillionTest, AHundredThousandPagesAreCheckedWhole) {
  LinkSite site;
  site.pages = 100000;
  site.brokenEvery = 20;
  std::filesystem::create_directories(site_);
  ASSERT_TRUE(WriteLinkSite(site, site_));
  const auto broken = LinkSiteBroken(site);
  ASSERT_EQ(LinkSiteAddresses(site), 105000);

  SubprocessResult r = Run({"--json", dir_.File("out.json"), "p0.htm"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "105,000 checked: 100,000 ok, 5,000 broken; report lintrv00.LOG\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "queue full")) << r.err;

  // The JSON: every address once, in queue order; the broken ones exactly
  // those the generator made, each with its page.
  Json json;
  ASSERT_TRUE(testsupport::ReadJson(ReadWholeFile(dir_.File("out.json")), &json));
  ASSERT_EQ(json.items.size(), 105000u);
  std::set<std::pair<std::string, std::string>> found;
  std::set<std::string> names;
  size_t lastBroken = 0;
  for (size_t i = 0; i < json.items.size(); ++i) {
    const Json& item = json.items[i];
    names.insert(Name(item.Get("url")->text));
    if (item.Get("kind")->text == "ok") continue;
    EXPECT_EQ(item.Get("kind")->text, "broken") << item.Get("url")->text;
    found.emplace(Name(item.Get("url")->text), Name(item.Get("referrer")->text));
    lastBroken = i;
  }
  EXPECT_EQ(names.size(), 105000u);
  EXPECT_EQ(found, (std::set<std::pair<std::string, std::string>>(broken.begin(), broken.end())));
  EXPECT_GT(lastBroken, 100000u);

  // The report names each of them under its own banner, with its page.
  const std::string report = ReadWholeFile(site_ + "/lintrv00.LOG");
  for (const auto& [name, page] : broken) {
    const size_t at = report.find("/site/" + name + " :\r\n");
    ASSERT_NE(at, std::string::npos) << name;
    const size_t link = report.find("> Link in ", at);
    ASSERT_NE(link, std::string::npos) << name;
    const std::string line = report.substr(link, report.find("\r\n", link) - link);
    EXPECT_TRUE(line.ends_with("/site/" + page)) << line;
  }

  // Without an output the verdict is the same (from counts alone), and a
  // queue set to 65,535 stops with the full-queue line it always had.
  r = Run({"p0.htm"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "105,000 checked: 100,000 ok, 5,000 broken; report lintrv01.LOG\n")) << r.err;
  r = Run({"--max-queue", "65535", "p0.htm"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "65,535 checked: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "queue full: later links were not checked\n")) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(site_ + "/lintrv02.LOG"), "> Queue full (65535 items): later links are not checked\r\n"));
}

// --max-queue takes 1 to 50,000,000, and a queue of N holds N addresses.
TEST_F(CliMillionTest, MaxQueueIsCheckedAndHolds) {
  LinkSite site;
  site.pages = 40;
  std::filesystem::create_directories(site_);
  ASSERT_TRUE(WriteLinkSite(site, site_));
  for (const char* bad : {"0", "50000001", "-3", "x"}) {
    SubprocessResult r = Run({"--max-queue", bad, "p0.htm"});
    EXPECT_EQ(r.exitStatus, 2) << bad;
    EXPECT_TRUE(Contains(r.err, "--max-queue")) << r.err;
  }
  SubprocessResult r = Run({"--max-queue", "10", "--json", dir_.File("q.json"), "p0.htm"});
  EXPECT_TRUE(Contains(r.err, "10 checked: ")) << r.err;
  Json json;
  ASSERT_TRUE(testsupport::ReadJson(ReadWholeFile(dir_.File("q.json")), &json));
  EXPECT_EQ(json.items.size(), 10u);
}

}  // namespace
