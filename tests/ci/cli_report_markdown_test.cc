// The Markdown job summary: counts by kind, failures grouped by referring
// page, the row limit, the baseline's sections, French, and hostile text
// that stays inside its table cell.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ci/ci.h"
#include "support/cli_report_fixture.h"
#include "support/tempdir.h"

namespace {

using clireporttest::EveryKind;
using clireporttest::HttpRun;
using clireporttest::Link;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cell separators of a table row: '|' not escaped by a backslash.
int Pipes(const std::string& row) {
  int n = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\') {
      ++i;
    } else if (row[i] == '|') {
      ++n;
    }
  }
  return n;
}

class CliReportMarkdown : public ::testing::Test {
 protected:
  std::string Write(const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline = nullptr) {
    const std::string path = dir_.File("summary.md");
    std::string error;
    EXPECT_TRUE(WriteMarkdown(path.c_str(), links, run, baseline, &error)) << error;
    return ReadWholeFile(path);
  }

  TempDir dir_;
};

TEST_F(CliReportMarkdown, CountsThenFailuresByPage) {
  auto links = EveryKind();
  links.pop_back();  // the hostile one has a test of its own
  // A second page, and a failure of the first page after it: rows stay
  // under their own page.
  links.push_back(Link("http://127.0.0.1:18080/old.htm", "http://127.0.0.1:18080/docs/b.htm", 410, LinkKind::kBroken,
                       "The resource is no longer available"));
  links.push_back(Link("http://127.0.0.1:18080/late.htm", "http://127.0.0.1:18080/docs/a.htm", 404, LinkKind::kBroken,
                       "Not found"));
  const std::string md = Write(links, HttpRun());
  EXPECT_TRUE(Contains(md, "**" + SummaryByKind(links, false) + "**")) << md;
  EXPECT_TRUE(Contains(md, "| broken | 4 |\n")) << md;
  EXPECT_TRUE(Contains(md, "| skipped | 1 |\n")) << md;
  EXPECT_FALSE(Contains(md, "| 0 |")) << "kinds without a link are left out";
  EXPECT_TRUE(Contains(md, "| 12:5 | http://127.0.0.1:18080/missing.htm | broken | 404 | Not found |\n")) << md;
  EXPECT_TRUE(Contains(md, "| 3:40 | http://127.0.0.1:18080/img/logo.png | broken (image) | 404 | Not found |\n"));
  EXPECT_TRUE(Contains(md, "|  | http://no-such-host.invalid/ | dns |  | The server name could not be resolved |\n"));
  const size_t pageA = md.find("**http://127.0.0.1:18080/docs/a.htm**");
  const size_t pageB = md.find("**http://127.0.0.1:18080/docs/b.htm**");
  ASSERT_NE(pageA, std::string::npos);
  ASSERT_NE(pageB, std::string::npos);
  EXPECT_LT(md.find("late.htm"), pageB) << "grouped under its page, not in run order";
  EXPECT_GT(md.find("old.htm"), pageB);
  EXPECT_FALSE(Contains(md, "moved.htm")) << "a fine redirect is no failure";
  EXPECT_FALSE(Contains(md, "not shown"));
}

TEST_F(CliReportMarkdown, AtMostAThousandRowsAndWhatIsLeft) {
  struct Row {
    int failures;
    const char* rest;
  };
  const Row rows[] = {
      {1000, nullptr},
      {1001, "_…and 1 more failure not shown._"},
      {2500, "_…and 1,500 more failures not shown._"},
  };
  for (const Row& row : rows) {
    std::vector<CheckedLink> links;
    for (int i = 0; i < row.failures; ++i) {
      // Pages of 7 failures, so the limit falls inside a page.
      links.push_back(Link("http://h/" + std::to_string(i), "http://h/page" + std::to_string(i / 7), 404,
                           LinkKind::kBroken, "Not found"));
    }
    const std::string md = Write(links, HttpRun());
    int failureRows = 0;
    for (const std::string& line : Lines(md)) failureRows += line.find("| broken | 404 |") != std::string::npos;
    EXPECT_EQ(failureRows, 1000) << row.failures;
    if (row.rest == nullptr) {
      EXPECT_FALSE(Contains(md, "not shown")) << row.failures;
    } else {
      EXPECT_TRUE(Contains(md, row.rest)) << row.failures;
    }
  }
}

// The characters of `line` that would start markup and stand without the
// backslash that makes them text.
std::string Unescaped(const std::string& line, const char* markup) {
  std::string found;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (std::strchr(markup, line[i]) != nullptr) {
      found += line[i];
    }
  }
  return found;
}

TEST_F(CliReportMarkdown, HostileTextStaysInItsCell) {
  const auto links = EveryKind();
  const std::string md = Write(links, HttpRun());
  int tableRows = 0, hostileLines = 0;
  for (const std::string& line : Lines(md)) {
    if (line.rfind("|", 0) == 0) {
      ++tableRows;
      // The counts table has two cells, the failure tables five.
      const int pipes = Pipes(line);
      EXPECT_TRUE(pipes == 3 || pipes == 6) << line;
    }
    if (!Contains(line, "ucaf")) continue;
    // The hostile page's heading and its row: no tag, entity, code, math,
    // emphasis or link starts in them.
    ++hostileLines;
    EXPECT_EQ(Unescaped(line, "<>&`$[]~_"), "") << line;
    EXPECT_TRUE(Contains(line, "\\<d\\>e\\&amp;f\\]\\]\\>")) << line;
  }
  EXPECT_EQ(hostileLines, 2) << "a line end in the text would have split a line";
  EXPECT_GT(tableRows, 20);
  for (char c : md) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << static_cast<int>(c);
}

TEST_F(CliReportMarkdown, BaselineSectionsNewFirst) {
  const auto links = EveryKind();
  Baseline baseline;
  baseline.failures = {links[4]};  // the 403 was there before
  baseline.failures.push_back(Link("http://h/fixed", "http://h/", 404, LinkKind::kBroken));
  const std::string md = Write(links, HttpRun(), &baseline);
  EXPECT_TRUE(Contains(md, "\n11 new, 1 known, 1 fixed\n")) << md;
  const size_t fresh = md.find("#### New failures");
  const size_t known = md.find("#### Known failures");
  ASSERT_NE(fresh, std::string::npos);
  ASSERT_NE(known, std::string::npos);
  EXPECT_LT(fresh, known);
  EXPECT_GT(md.find("members/"), known);
  EXPECT_LT(md.find("missing.htm"), known);

  Baseline same;
  same.failures = links;  // everything known: the new section says so
  const std::string quiet = Write(links, HttpRun(), &same);
  EXPECT_TRUE(Contains(quiet, "#### New failures\n\nNone.\n")) << quiet;
}

TEST_F(CliReportMarkdown, FrenchPage) {
  RunFacts run = HttpRun();
  run.french = true;
  const auto links = EveryKind();
  const std::string md = Write(links, run);
  EXPECT_TRUE(Contains(md, "### Vérification des liens par Lintrove\n")) << md;
  EXPECT_TRUE(Contains(md, "Adresse de départ : http://127.0.0.1:18080/index.htm\n")) << md;
  EXPECT_TRUE(Contains(md, "**" + SummaryByKind(links, true) + "**")) << md;
  EXPECT_TRUE(Contains(md, "| Ligne | Cible | Type | Statut | Texte |")) << md;
  EXPECT_TRUE(Contains(md, "#### Échecs\n")) << md;
}

}  // namespace
