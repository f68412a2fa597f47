// What a reader of the CI outputs is shown never holds a control a terminal
// or a viewer acts on: C0 (ESC, BEL), DEL, C1 (CSI, OSC, NEL, also as a raw
// byte) or a bidirectional override or isolate. SARIF replaces them in its
// messages (the properties keep the exact text, escaped), JUnit and Markdown
// everywhere.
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
using clireporttest::HttpRun;
using clireporttest::Link;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

// ESC [ 31 m, BEL, DEL, U+009B CSI, U+009D OSC, U+0085 NEL, a raw 0x9B byte,
// U+202E RLO, U+2066 LRI, U+200F RLM, U+061C ALM; and the letters around
// them, which stay.
const std::string kControls =
    "a\x1b[31mb\x07" "c\x7f" "d\xC2\x9B" "2Je\xC2\x9D" "0;f\xC2\x85g\x9Bh\xE2\x80\xAEi\xE2\x81\xA6j\xE2\x80\x8Fk\xD8\x9Cl-caf\xC3\xA9";
const char* const kEncodedControls[] = {"\x1b", "\x07", "\x7f", "\xC2\x9B", "\xC2\x9D", "\xC2\x85", "\x9B",
                                        "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\x8F", "\xD8\x9C"};

std::vector<CheckedLink> Links() {
  std::vector<CheckedLink> links = {Link("http://127.0.0.1:18080/index.htm", "", 200, LinkKind::kOk)};
  CheckedLink evil = Link("http://127.0.0.1:18080/" + kControls, "http://127.0.0.1:18080/index.htm", 404,
                          LinkKind::kBroken, kControls);
  evil.written = kControls;
  evil.line = 3;
  evil.column = 7;
  links.push_back(evil);
  return links;
}

::testing::AssertionResult NoControl(const std::string& text) {
  for (const char* control : kEncodedControls) {
    if (text.find(control) != std::string::npos) {
      return ::testing::AssertionFailure() << ::testing::PrintToString(std::string(control)) << " in "
                                           << ::testing::PrintToString(text);
    }
  }
  for (const char* reference : {"&#27;", "&#x1b;", "&#7;", "&#127;", "&#155;", "&#x9b;"}) {
    if (text.find(reference) != std::string::npos) return ::testing::AssertionFailure() << reference << " in " << text;
  }
  return ::testing::AssertionSuccess();
}

// Every "text" member of the SARIF log, wherever it is.
void Texts(const JsonValue& v, std::vector<std::string>* out) {
  for (const auto& m : v.members) {
    if (m.key == "text" && m.value.IsString()) out->push_back(m.value.text);
    Texts(m.value, out);
  }
  for (const JsonValue& item : v.items) Texts(item, out);
}

TEST(CliReportControls, NoOutputShowsAControl) {
  TempDir dir;
  const auto links = Links();
  std::string error;

  const std::string sarif = dir.File("out.sarif");
  ASSERT_TRUE(WriteSarif(sarif.c_str(), links, HttpRun(), nullptr, &error)) << error;
  JsonValue log = clireporttest::ParseOrFail(ReadWholeFile(sarif));
  std::vector<std::string> texts;
  Texts(log, &texts);
  bool sawLetters = false;
  for (const std::string& text : texts) {
    EXPECT_TRUE(NoControl(text));
    sawLetters = sawLetters || text.find("a\xEF\xBF\xBD[31mb\xEF\xBF\xBD" "c") != std::string::npos;
  }
  EXPECT_TRUE(sawLetters) << "the message and the snippet are there, their letters kept";
  EXPECT_NE(ReadWholeFile(sarif).find("l-caf\xC3\xA9"), std::string::npos);

  const std::string junit = dir.File("out.xml");
  ASSERT_TRUE(WriteJUnit(junit.c_str(), links, HttpRun(), nullptr, &error)) << error;
  EXPECT_TRUE(NoControl(ReadWholeFile(junit)));
  EXPECT_NE(ReadWholeFile(junit).find("l-caf\xC3\xA9"), std::string::npos);

  const std::string md = dir.File("out.md");
  ASSERT_TRUE(WriteMarkdown(md.c_str(), links, HttpRun(), nullptr, &error)) << error;
  EXPECT_TRUE(NoControl(ReadWholeFile(md)));
  EXPECT_NE(ReadWholeFile(md).find("l-caf\xC3\xA9"), std::string::npos);
}

TEST(CliReportControls, ShownTextReplacesEachControlOnce) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"plain caf\xC3\xA9 \xE2\x82\xAC", "plain caf\xC3\xA9 \xE2\x82\xAC"},
      {"a\x1b" "b", "a\xEF\xBF\xBD" "b"},
      {"tab\there\nline", "tab\xEF\xBF\xBDhere\xEF\xBF\xBDline"},
      {"\xC2\x9B", "\xEF\xBF\xBD"},
      {"\x9B", "\xEF\xBF\xBD"},
      {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x80\x8D", "\xE2\x80\x8D"},  // a zero-width joiner joins emoji: no control
      {"\xC2\xA0", "\xC2\xA0"},          // a no-break space is text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(clireport::ShownText(c.in), c.out);
  }
}

}  // namespace
