// The SARIF log: valid against the published SARIF 2.1.0 schema (checked by
// an independent validator), one result per failing link on the line of the
// referring page, the target as a related location, the baseline states,
// and text that cannot break it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/json-reader.h"
#include "support/cli_report_fixture.h"
#include "support/tempdir.h"

namespace {

using clireport::JsonValue;
using clireporttest::Check;
using clireporttest::Describe;
using clireporttest::EveryKind;
using clireporttest::HttpRun;
using clireporttest::kHostile;
using clireporttest::Link;
using clireporttest::ParseOrFail;
using clireporttest::SchemaPath;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

class CliReportSarif : public ::testing::Test {
 protected:
  // Writes the log, has the validator check it, and gives it back parsed.
  JsonValue WriteAndValidate(const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline) {
    const std::string path = dir_.File("links.sarif");
    std::string error;
    EXPECT_TRUE(WriteSarif(path.c_str(), links, run, baseline, &error)) << error;
    auto r = Check({"sarif", path, SchemaPath()});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    return ParseOrFail(ReadWholeFile(path));
  }

  static const JsonValue& Run(const JsonValue& log) { return log.Find("runs")->items.at(0); }
  static const std::vector<JsonValue>& Results(const JsonValue& log) { return Run(log).Find("results")->items; }
  static const JsonValue& Physical(const JsonValue& result) {
    return *result.Find("locations")->items.at(0).Find("physicalLocation");
  }
  static std::string Uri(const JsonValue& physical) { return physical.Find("artifactLocation")->StringOr("uri", "?"); }

  TempDir dir_;
};

TEST_F(CliReportSarif, OneResultPerFailureWithItsLevelAndPlace) {
  const auto links = EveryKind();
  JsonValue log = WriteAndValidate(links, HttpRun(), nullptr);
  EXPECT_EQ(log.StringOr("version", ""), "2.1.0");

  const JsonValue& driver = *Run(log).Find("tool")->Find("driver");
  EXPECT_EQ(driver.StringOr("name", ""), "Lintrove");
  EXPECT_EQ(driver.StringOr("version", ""), "1.23");
  EXPECT_EQ(driver.StringOr("informationUri", ""), "https://lintrove.example.org/");
  // A rule per failure kind, each result pointing at its own.
  const auto& rules = driver.Find("rules")->items;
  std::vector<std::string> ruleIds;
  for (const JsonValue& rule : rules) ruleIds.push_back(rule.StringOr("id", ""));
  EXPECT_EQ(ruleIds, (std::vector<std::string>{"broken", "blocked", "throttled", "server", "timeout", "dns", "refused",
                                               "tls", "invalid", "partial", "redirect-loop", "walled", "soft-404", "fragment"}));

  // The failures in link order: no result for ok, skipped or redirect.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const JsonValue& r : Results(log)) {
    seen.emplace_back(r.StringOr("ruleId", ""), r.StringOr("level", ""));
    const long index = r.IntegerOr("ruleIndex", -1);
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<size_t>(index), rules.size());
    EXPECT_EQ(rules[static_cast<size_t>(index)].StringOr("id", ""), r.StringOr("ruleId", ""));
    EXPECT_EQ(r.Find("baselineState"), nullptr) << "no baseline, no state";
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"broken", "error"},    {"blocked", "warning"}, {"throttled", "warning"}, {"server", "warning"},
      {"timeout", "warning"}, {"dns", "error"},       {"refused", "error"},     {"tls", "error"},
      {"invalid", "error"},   {"partial", "warning"}, {"broken", "error"},      {"broken", "error"},
  };
  EXPECT_EQ(seen, expected);

  // The missing page: on the referring page's line and column, the
  // reference as written as the snippet, the target as a related location.
  const JsonValue& missing = Results(log)[0];
  const JsonValue& place = Physical(missing);
  EXPECT_EQ(Uri(place), "http://127.0.0.1:18080/docs/a.htm");
  EXPECT_EQ(place.Find("artifactLocation")->Find("uriBaseId"), nullptr) << "an absolute address needs no base";
  const JsonValue& region = *place.Find("region");
  EXPECT_EQ(region.IntegerOr("startLine", 0), 12);
  EXPECT_EQ(region.IntegerOr("startColumn", 0), 5);
  EXPECT_EQ(region.Find("snippet")->StringOr("text", ""), "../missing.htm");
  // A code host refuses a log that gives a web address a physical location
  // beside the referring page: the target is named in words.
  const JsonValue& target = missing.Find("relatedLocations")->items.at(0);
  EXPECT_EQ(target.Find("physicalLocation"), nullptr);
  EXPECT_EQ(target.Find("message")->StringOr("text", ""), "Target http://127.0.0.1:18080/missing.htm");
  EXPECT_EQ(missing.Find("message")->StringOr("text", ""),
            "Link http://127.0.0.1:18080/missing.htm: broken link (404 Not found)");
  EXPECT_EQ(missing.Find("properties")->IntegerOr("result", 0), 404);
  EXPECT_EQ(Run(log).StringOr("columnKind", ""), "unicodeCodePoints");

  // The image keeps its own place; a failure without one has no region.
  const JsonValue& image = Results(log)[10];
  EXPECT_EQ(Physical(image).Find("region")->IntegerOr("startColumn", 0), 40);
  EXPECT_EQ(image.Find("message")->StringOr("text", "").rfind("Image ", 0), 0u);
  EXPECT_EQ(Physical(Results(log)[1]).Find("region"), nullptr);
}

TEST_F(CliReportSarif, HostileTextStaysText) {
  const auto links = EveryKind();
  JsonValue log = WriteAndValidate(links, HttpRun(), nullptr);
  const JsonValue& evil = Results(log).back();
  const JsonValue& props = *evil.Find("properties");
  // Every property comes back as written, but for the bytes that were not
  // UTF-8; a text shown to a reader (the snippet) has its controls replaced.
  const std::string clean = clireport::ValidUtf8(kHostile);
  EXPECT_EQ(props.StringOr("written", ""), clean);
  EXPECT_EQ(props.StringOr("statusText", ""), clean);
  EXPECT_EQ(props.StringOr("address", ""), clean);
  EXPECT_EQ(Physical(evil).Find("region")->Find("snippet")->StringOr("text", ""), clireport::ShownText(kHostile));
  EXPECT_NE(clean.find("\xEF\xBF\xBD"), std::string::npos);
  // The URIs are percent-encoded: the validator has checked them as URIs.
  const std::string uri = Uri(Physical(evil));
  EXPECT_EQ(
      uri.rfind("http://127.0.0.1:18080/evil/a%22b'c%3Cd%3Ee&amp;f%5D%5D%3Eg%01h%1Fi%09j%0Ak%0Dl%7Cm%60n*o$p%5Cq%FFr",
                0),
      0u)
      << uri;
}

TEST_F(CliReportSarif, LocalRunPlacesPagesRelativeToTheStartDirectory) {
  RunFacts run = HttpRun();
  run.startAddress = "site/index.htm";
  run.startDirectory = "Z:\\work\\site\\";
  auto local = [&](const char* target, const char* page, long result, LinkKind kind) {
    CheckedLink link = Link(target, page, result, kind);
    link.location = LocationOf(page, run.startDirectory);
    return link;
  };
  std::vector<CheckedLink> links = {
      local("Z:\\work\\site\\index.htm", "", 200, LinkKind::kOk),
      local("Z:\\work\\site\\docs\\gone café.htm", "Z:\\work\\site\\docs\\a b.htm", 0, LinkKind::kBroken),
      local("Z:\\contact.htm", "Z:\\work\\site\\x:y.htm", 0, LinkKind::kBroken),
  };
  links[1].line = 7;
  JsonValue log = WriteAndValidate(links, run, nullptr);
  ASSERT_EQ(Results(log).size(), 2u);
  const JsonValue& first = Physical(Results(log)[0]);
  EXPECT_EQ(Uri(first), "docs/a%20b.htm");
  EXPECT_EQ(first.Find("artifactLocation")->StringOr("uriBaseId", ""), "%SRCROOT%");
  EXPECT_EQ(first.Find("region")->IntegerOr("startLine", 0), 7);
  EXPECT_EQ(first.Find("region")->Find("startColumn"), nullptr);
  const JsonValue& target = *Results(log)[0].Find("relatedLocations")->items.at(0).Find("physicalLocation");
  EXPECT_EQ(Uri(target), "docs/gone%20caf%C3%A9.htm");
  // A ':' in a relative path would read as a scheme; a file outside the
  // start directory is a file URI.
  EXPECT_EQ(Uri(Physical(Results(log)[1])), "x%3Ay.htm");
  const JsonValue& outside = *Results(log)[1].Find("relatedLocations")->items.at(0).Find("physicalLocation");
  EXPECT_EQ(Uri(outside), "file:///Z:/contact.htm");
  EXPECT_TRUE(Run(log).Find("originalUriBaseIds")->Find("%SRCROOT%") != nullptr);
  EXPECT_EQ(Run(log).Find("properties")->StringOr("startDirectory", ""), "Z:\\work\\site\\");

  // Placed relative to the root of the checkout the site lies in, with the
  // root's file URI, and files outside it at their path on this machine.
  run.sourceRoot = "Z:\\work\\";
  run.hostPath = [](const std::string& drive) {
    std::string path = drive.substr(2);
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  };
  log = WriteAndValidate(links, run, nullptr);
  EXPECT_EQ(Uri(Physical(Results(log)[0])), "site/docs/a%20b.htm");
  EXPECT_EQ(Physical(Results(log)[0]).Find("artifactLocation")->StringOr("uriBaseId", ""), "%SRCROOT%");
  EXPECT_EQ(Uri(*Results(log)[1].Find("relatedLocations")->items.at(0).Find("physicalLocation")),
            "file:///contact.htm");
  EXPECT_EQ(Run(log).Find("originalUriBaseIds")->Find("%SRCROOT%")->StringOr("uri", ""), "file:///work/");
}

TEST_F(CliReportSarif, BaselineStatesNewUnchangedAndAbsent) {
  auto links = EveryKind();
  Baseline baseline;
  baseline.failures = {links[3], links[4]};  // broken and blocked, as before
  baseline.failures.push_back(Link("http://127.0.0.1:18080/fixed.htm", "http://127.0.0.1:18080/docs/a.htm", 404,
                                   LinkKind::kBroken, "Not found"));
  JsonValue log = WriteAndValidate(links, HttpRun(), &baseline);
  std::map<std::string, int> states;
  for (const JsonValue& r : Results(log)) ++states[r.StringOr("baselineState", "none")];
  EXPECT_EQ(states, (std::map<std::string, int>{{"absent", 1}, {"new", 10}, {"unchanged", 2}}));
  const JsonValue& fixed = Results(log).back();
  EXPECT_EQ(fixed.StringOr("baselineState", ""), "absent");
  EXPECT_EQ(fixed.StringOr("kind", ""), "pass");
  EXPECT_EQ(fixed.StringOr("level", ""), "none");
  EXPECT_EQ(fixed.Find("properties")->StringOr("url", ""), "http://127.0.0.1:18080/fixed.htm");
  EXPECT_EQ(Results(log)[0].StringOr("baselineState", ""), "unchanged");
  EXPECT_EQ(Results(log)[2].StringOr("baselineState", ""), "new");
}

TEST_F(CliReportSarif, RunWithoutFailuresIsAValidEmptyLog) {
  std::vector<CheckedLink> links = {Link("http://127.0.0.1:18080/", "", 200, LinkKind::kOk)};
  RunFacts bare;  // nothing known but the links
  JsonValue log = WriteAndValidate(links, bare, nullptr);
  EXPECT_TRUE(Run(log).Find("results")->IsArray());
  EXPECT_TRUE(Results(log).empty());
  EXPECT_EQ(Run(log).Find("tool")->Find("driver")->Find("informationUri"), nullptr);
  JsonValue none = WriteAndValidate({}, HttpRun(), nullptr);
  EXPECT_TRUE(Results(none).empty());
}

TEST(CliReportUri, AddressesBecomeUriReferences) {
  struct Row {
    const char* address;
    const char* startDirectory;
    const char* uri;
  };
  const Row rows[] = {
      {"http://host/a.htm", "", "http://host/a.htm"},
      {"http://host/a b.htm?q=1&r=[2]#top#again", "", "http://host/a%20b.htm?q=1&r=%5B2%5D#top%23again"},
      {"http://[::1]:8080/x", "", "http://[::1]:8080/x"},
      {"http://host/%41%zz%4", "", "http://host/%41%25zz%254"},
      {"http://host/caf\xC3\xA9\xFF", "", "http://host/caf%C3%A9%FF"},
      {"Z:\\site\\docs\\a.htm", "Z:\\site\\", "docs/a.htm"},
      {"Z:\\other\\a.htm", "Z:\\site\\", "file:///Z:/other/a.htm"},
      // A file name is no URI: its '%', '?' and '#' are characters of the name.
      {"Z:\\site\\w%41.htm", "Z:\\site\\", "w%2541.htm"},
      {"Z:\\site\\a?b:c#d.htm", "Z:\\site\\", "a%3Fb%3Ac%23d.htm"},
      {"Z:\\other\\100%.htm?#", "Z:\\site\\", "file:///Z:/other/100%25.htm%3F%23"},
      {"docs/a:b.htm", "", "docs/a:b.htm"},
      {"a:b/c.htm", "", "a:b/c.htm"},  // reads as a scheme, as it would to any reader
      {"a\\b.htm", "", "a%5Cb.htm"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clireport::UriOf(row.address, row.startDirectory), row.uri) << row.address;
  }
  EXPECT_EQ(clireport::FileUriOf("/srv/site/w%41 b?.htm#"), "file:///srv/site/w%2541%20b%3F.htm%23");
}

}  // namespace
