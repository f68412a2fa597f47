// The settings' address rules in a run of the main dialog: an excluded item
// is Skipped without being opened, a remapped one is checked in its other
// form, and a rule that cannot be used stops the start before anything is
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/checkrun.h"
#include "shell/maindlg.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using testsupport::A;
using testsupport::CrawlFixture;

std::vector<std::string>* g_checked = nullptr;
void RecordChecked(int /*index*/, const char* url, plat::DWORD /*result*/) {
  if (g_checked) g_checked->push_back(url);
}

class CheckRunRulesTest : public CrawlFixture {
 protected:
  void SetUp() override {
    CrawlFixture::SetUp();
    g_checked = &checked_;
    pfnItemChecked = RecordChecked;
    SiteFile("site/index.htm", A("keep.htm") + A("private/a.htm") + A("old.htm"));
    SiteFile("site/keep.htm", "");
    SiteFile("site/new.htm", "");
  }
  void TearDown() override {
    CrawlFixture::TearDown();
    g_checked = nullptr;
  }
  std::vector<std::string> checked_;
};

TEST_F(CheckRunRulesTest, ExcludedSkippedAndRemappedChecked) {
  WriteSetting("Rules", "Exclude1", ".*\\\\private\\\\.*");
  WriteSetting("Rules", "Remap1", "(.*)old\\.htm $1new.htm");
  OpenDialog();
  Run("C:\\site\\index.htm");
  std::vector<std::string> texts;
  for (const auto& item : Queue()) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"index.htm\tOk", "keep.htm\tOk", "private\\a.htm\tSkipped",
                                             "old.htm\tOk"}));
  EXPECT_EQ(checked_.back(), "C:\\site\\new.htm") << "the remapped address is the one checked";
  EXPECT_EQ(ReportBody().find("a.htm"), std::string::npos) << "an excluded address is not opened:\n" << ReportBody();
}

TEST_F(CheckRunRulesTest, RuleThatCannotBeUsedStartsNoRun) {
  WriteSetting("Rules", "Exclude1", ".*\\.pdf");
  WriteSetting("Rules", "Exclude2", "a(b");
  OpenDialog();
  const unsigned runs = nRunsStarted;
  Run("C:\\site\\index.htm");
  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text,
            "[Rules] Exclude2: the pattern 'a(b' is not valid at character 2: this '(' is never closed");
  EXPECT_EQ(nRunsStarted, runs);
  EXPECT_TRUE(checked_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(cwd_)) << "no report";
}

}  // namespace
