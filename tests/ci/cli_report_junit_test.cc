// The JUnit XML report, read back by a strict XML parser (Python's expat): one
// suite, one test case per link, a failure with kind and status text for
// each failing one, and hostile text that comes back as text.
#include <gtest/gtest.h>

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
using clireporttest::ParseOrFail;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

// What an XML parser gives back for `text`: the characters XML cannot hold
// (control characters other than tab, line feed and carriage return, bytes
// that are not UTF-8) as U+FFFD.
std::string AsXmlReads(const std::string& text) {
  std::string out;
  clireport::ForEachCodePoint(clireport::ValidUtf8(text), [&](char32_t cp, size_t, size_t) {
    if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') cp = 0xFFFD;
    clireport::AppendUtf8(&out, cp);
  });
  return out;
}

class CliReportJUnit : public ::testing::Test {
 protected:
  // The test cases as the strict parser read them.
  std::vector<JsonValue> WriteAndParse(const std::vector<CheckedLink>& links, const Baseline* baseline) {
    const std::string path = dir_.File("links.xml");
    std::string error;
    EXPECT_TRUE(WriteJUnit(path.c_str(), links, HttpRun(), baseline, &error)) << error;
    auto r = Check({"junit", path});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r) << "\n" << ReadWholeFile(path);
    return ParseOrFail(r.out).items;
  }

  TempDir dir_;
};

TEST_F(CliReportJUnit, OneCasePerLinkAndAFailureForEachFailingOne) {
  const auto links = EveryKind();
  const auto cases = WriteAndParse(links, nullptr);
  ASSERT_EQ(cases.size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const JsonValue& c = cases[i];
    const CheckedLink& link = links[i];
    const std::string what = KindName(link.kind);
    EXPECT_EQ(c.StringOr("name", ""), AsXmlReads(link.url)) << what;
    EXPECT_EQ(c.StringOr("classname", ""), link.location.empty() ? "(start)" : AsXmlReads(link.location)) << what;
    const JsonValue* failure = c.Find("failure");
    EXPECT_EQ(failure != nullptr, KindIsFailure(link.kind)) << what;
    EXPECT_EQ(c.Find("skipped")->boolean, link.kind == LinkKind::kSkipped) << what;
    if (failure == nullptr) continue;
    EXPECT_EQ(failure->StringOr("type", ""), what);
    EXPECT_NE(failure->StringOr("message", "").find(AsXmlReads(link.statusText)), std::string::npos) << what;
  }
  const JsonValue& missing = *cases[3].Find("failure");
  EXPECT_EQ(missing.StringOr("message", ""), "broken: 404 Not found");
  EXPECT_EQ(missing.StringOr("text", ""),
            "Link http://127.0.0.1:18080/missing.htm\n"
            "Found on http://127.0.0.1:18080/docs/a.htm, line 12, column 5: ../missing.htm\n");
}

TEST_F(CliReportJUnit, HostileTextComesBackAsText) {
  const auto links = EveryKind();
  const auto cases = WriteAndParse(links, nullptr);
  const JsonValue& evil = cases.back();
  const std::string clean = AsXmlReads(kHostile);
  // Tab, line feed and carriage return in attributes survive as references.
  EXPECT_NE(clean.find("i\tj\nk\rl"), std::string::npos);
  EXPECT_EQ(evil.StringOr("classname", ""), AsXmlReads(links.back().location));
  EXPECT_EQ(evil.StringOr("name", ""), AsXmlReads(links.back().url));
  EXPECT_EQ(evil.Find("failure")->StringOr("message", ""), "broken: 404 " + clean);
  const std::string text = evil.Find("failure")->StringOr("text", "");
  EXPECT_NE(text.find(": " + clean), std::string::npos) << text;
  EXPECT_EQ(ReadWholeFile(dir_.File("links.xml")).find("]]>"), std::string::npos);
}

TEST_F(CliReportJUnit, BaselineTellsKnownFromNew) {
  const auto links = EveryKind();
  Baseline baseline;
  baseline.failures = {links[3]};
  const auto cases = WriteAndParse(links, &baseline);
  EXPECT_EQ(cases[3].Find("failure")->StringOr("message", ""), "broken: 404 Not found (known from the baseline)");
  EXPECT_EQ(cases[4].Find("failure")->StringOr("message", ""), "blocked: 403 Forbidden (new)");
  EXPECT_TRUE(WriteAndParse({}, &baseline).empty()) << "an empty run is a valid suite";
}

}  // namespace
