// The address rules: which rule keeps an address from being checked, what a
// remap makes of one, rules files line by line, and where a pattern that is
// not valid goes wrong.
#include "engine/rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tempdir.h"

namespace {

// Each test adds rules to the engine's one shared list, through Add or a rules file, then asks
// ExcludingRule or RemapAddress what they make of an address. That list and the bTooLong flag
// outlive a test, so the fixture clears the rules before and after each one and resets the flag
// afterwards. Without this, a rule left by one test could match the addresses of the next.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearAddressRules(); }
  void TearDown() override {
    ClearAddressRules();
    bTooLong = 0;
  }
  static void Add(RuleKind kind, const std::string& pattern, const std::string& replacement = "") {
    std::string error;
    // A failed ASSERT here returns from Add alone; the calling test is marked failed but runs on.
    ASSERT_TRUE(AddAddressRule(kind, pattern, replacement, &error)) << error;
  }
  static std::string Excluding(const char* url) {
    const char* rule = ExcludingRule(url);
    // Null, meaning that no rule excludes the address, becomes "" so that the tests can compare
    // strings.
    return rule ? rule : "";
  }
};

TEST_F(RulesTest, IncludeOverrulesExcludeAndPatternsMatchWhole) {
  Add(RuleKind::kExclude, "https?://(www\\.)?linkedin\\.com/.*");
  Add(RuleKind::kExclude, ".*\\.pdf");
  // The company address matches the first exclude as well, so its "" below shows that the include
  // wins even though it was added last.
  Add(RuleKind::kInclude, "https://www\\.linkedin\\.com/company/.*");
  const struct {
    const char* url;
    const char* rule;  // "" for checked
  } cases[] = {
      {"https://linkedin.com/in/someone", "https?://(www\\.)?linkedin\\.com/.*"},
      {"https://www.linkedin.com/company/acme", ""},
      {"http://example.org/a.pdf", ".*\\.pdf"},
      {"http://example.org/a.pdf?x", ""},  // the whole address, not a part of it
      {"http://example.org/linkedin.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Excluding(c.url), c.rule) << c.url;
}

TEST_F(RulesTest, FirstMatchingRemapRewrites) {
  Add(RuleKind::kRemap, "http://docs\\.example\\.org/(.*)", "https://example.org/docs/$1");
  Add(RuleKind::kRemap, "http://.*", "http://never.example/");
  char out[kUrlCap];
  ASSERT_TRUE(RemapAddress("http://docs.example.org/a/b.htm", out));
  EXPECT_STREQ(out, "https://example.org/docs/a/b.htm");
  EXPECT_FALSE(RemapAddress("https://other.example/", out));
  // A result too long to hold is refused, never cut.
  ClearAddressRules();
  // The replacement alone fills kUrlCap characters, which leaves no room for the terminator
  // whatever $1 holds.
  Add(RuleKind::kRemap, "(.*)", std::string(kUrlCap, 'x') + "$1");
  EXPECT_FALSE(RemapAddress("http://a/", out));
  // After a refusal the buffer holds the address as it was given.
  EXPECT_STREQ(out, "http://a/");
  EXPECT_EQ(bTooLong, 1);
}

TEST_F(RulesTest, InvalidPatternsSayWhere) {
  const struct {
    const char* pattern;
    const char* said;
  } cases[] = {
      {"a(b", "at character 2: this '(' is never closed"},
      {"ab)", "at character 3: this ')' closes nothing"},
      {"*x", "at character 1: this '*' repeats nothing"},
      {"a|+", "at character 3: this '+' repeats nothing"},
      {"a**", "at character 3: this '*' repeats nothing"},
      {"x[a-", "at character 2: this '[' is never closed"},
      {"x\\", "at character 2: a '\\' ends the pattern"},
      {"a{2", "at character 2: this '{' is never closed"},
      {"[z-a]", "is not valid: "},  // std::regex's own word
  };
  for (const auto& c : cases) {
    std::string error;
    // The error string is new for each pattern, so an earlier message cannot satisfy the search
    // below.
    EXPECT_FALSE(AddAddressRule(RuleKind::kExclude, c.pattern, "", &error)) << c.pattern;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.pattern << ": " << error;
  }
  // Here '?' makes a repeat lazy or opens a group, and brackets in a class or after a backslash
  // are literal, so none of them counts as a fault.
  for (const char* fine : {"a+?b", "(?:x|y)*", "[)(]+", "\\(a\\)", "a{2,3}", "^http://x/$"}) {
    std::string error;
    EXPECT_TRUE(AddAddressRule(RuleKind::kExclude, fine, "", &error)) << fine << ": " << error;
  }
  EXPECT_EQ(Excluding("(a)"), "\\(a\\)");
}

TEST_F(RulesTest, RulesFileWithCommentsAndAFaultyLine) {
  testsupport::TempDir dir;
  const std::string path = dir.File("site.rules");
  ASSERT_TRUE(testsupport::WriteWholeFile(path, "# a comment\n\n"
                                                "  exclude .*/private/.*   # the members' part\r\n"
                                                "include .*/private/open\\.htm\n"
                                                "remap (.*)/old/(.*) $1/new/$2"));  // no line end at the end
  std::string error;
  ASSERT_TRUE(AddRulesFile(path.c_str(), &error)) << error;
  // The rule comes back without its leading blanks, trailing comment or carriage return.
  EXPECT_EQ(Excluding("http://a/private/x.htm"), ".*/private/.*");
  EXPECT_EQ(Excluding("http://a/private/open.htm"), "");
  char out[kUrlCap];
  ASSERT_TRUE(RemapAddress("http://a/old/p.htm", out));
  EXPECT_STREQ(out, "http://a/new/p.htm");

  // A faulty line: the file's rules are not kept, and the line is named.
  ClearAddressRules();
  ASSERT_TRUE(testsupport::WriteWholeFile(path, "exclude .*a\nremap onlyone\n"));
  EXPECT_FALSE(AddRulesFile(path.c_str(), &error));
  EXPECT_NE(error.find("line 2: remap takes a pattern and a replacement"), std::string::npos) << error;
  EXPECT_EQ(Excluding("http://a"), "");
  EXPECT_FALSE(AddRulesFile(dir.File("missing.rules").c_str(), &error));
  EXPECT_NE(error.find("cannot read the rules file"), std::string::npos) << error;
}

}  // namespace
