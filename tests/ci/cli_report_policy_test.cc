// The run's policy: --accept and --warn values read or refused, the verdict
// each link gets (for every host or for one), the summary's count of what
// does not fail, and a baseline that does not count an earlier run's warned
// links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ci/ci.h"
#include "support/cli_report_fixture.h"
#include "support/tempdir.h"

namespace {

using clireporttest::Link;

// Builds the policy through the same parsers the first test covers, so a mistyped value in a case
// fails with its text instead of silently giving a weaker policy.
RunPolicy Policy(std::vector<std::string> accept, std::vector<std::string> warn, bool strict = false,
                 bool exclude302 = false) {
  RunPolicy p;
  std::string error;
  for (const std::string& a : accept) EXPECT_TRUE(AddAccepted(a, &p, &error)) << a << ": " << error;
  for (const std::string& w : warn) EXPECT_TRUE(AddWarned(w, &p, &error)) << w << ": " << error;
  p.strict = strict;
  p.exclude302 = exclude302;
  return p;
}

TEST(CliReportPolicy, ValuesReadOrRefused) {
  // One policy collects the values of all the loops, so the checks on its last entry and on its
  // size depend on the order of the steps.
  RunPolicy p;
  std::string error;
  for (const char* fine : {"403", "403,429", "400..404", " 999 , 403 ", "LinkedIn.com.=999"}) {
    EXPECT_TRUE(AddAccepted(fine, &p, &error)) << fine << ": " << error;
  }
  // The last value of the list above, LinkedIn.com.=999, is the one looked at: its host is kept in
  // lower case and without the final dot. A value added after it would change what back() returns.
  EXPECT_EQ(p.accept.back().host, "linkedin.com");
  // 99 and 1000 lie just outside the three-digit statuses, and 404..400 runs backwards. In "403,"
  // the first item is good and the second empty, so the size check shows that the good part is not
  // kept either.
  for (const char* bad : {"", "40x", "99", "1000", "404..400", "403,", "=403", "a/b=403", "200..", "..299"}) {
    const size_t before = p.accept.size();
    EXPECT_FALSE(AddAccepted(bad, &p, &error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(p.accept.size(), before) << "nothing of a refused value is added";
  }
  for (const char* fine : {"throttled", "walled,soft-404", "github.com=throttled"}) {
    EXPECT_TRUE(AddWarned(fine, &p, &error)) << fine << ": " << error;
  }
  for (const char* bad : {"ok", "redirect", "Broken", "throttled,,walled", "x=nothing"}) {
    EXPECT_FALSE(AddWarned(bad, &p, &error)) << bad;
  }
}

TEST(CliReportPolicy, EachLinkItsVerdict) {
  const std::string page = "http://site.example/index.htm";
  // A redirect has two statuses: result is what the address itself answered, finalStatus what the
  // end of the chain answered. Accepted statuses are held against the second: 308 then 403 passes
  // with 403 accepted, while 301 then 404 stays broken with 301 accepted.
  auto redirect = [&](const std::string& url, long result, long final, LinkKind kind) {
    CheckedLink link = Link(url, page, result, kind);
    link.finalStatus = final;
    return link;
  };
  const struct {
    const char* what;
    CheckedLink link;
    RunPolicy policy;
    LinkKind kind;
    bool fails;
  } cases[] = {
      {"a 404", Link("http://site.example/a", page, 404, LinkKind::kBroken), Policy({}, {}), LinkKind::kBroken, true},
      {"accepted", Link("http://site.example/a", page, 404, LinkKind::kBroken), Policy({"404"}, {}), LinkKind::kOk, false},
      {"in a range", Link("http://site.example/a", page, 403, LinkKind::kBlocked), Policy({"400..404"}, {}),
       LinkKind::kOk, false},
      {"for its host, any port", Link("http://site.example:8080/a", page, 404, LinkKind::kBroken),
       Policy({"site.example=404"}, {}), LinkKind::kOk, false},
      {"for a subdomain", Link("https://www.linkedin.com/in/x", page, 999, LinkKind::kWalled),
       Policy({"linkedin.com=999"}, {}, true), LinkKind::kOk, false},
      {"not for a name that only ends alike", Link("https://notlinkedin.com/", page, 999, LinkKind::kWalled),
       Policy({"linkedin.com=999"}, {}, true), LinkKind::kWalled, true},
      {"for another host", Link("http://site.example/a", page, 404, LinkKind::kBroken), Policy({"other.example=404"}, {}),
       LinkKind::kBroken, true},
      {"a redirect to an accepted status", redirect("http://site.example/r", 308, 403, LinkKind::kBlocked),
       Policy({"403"}, {}), LinkKind::kRedirect, false},
      {"the redirect's own status is not the answer", redirect("http://site.example/r", 301, 404, LinkKind::kBroken),
       Policy({"301"}, {}), LinkKind::kBroken, true},
      {"a loop is not made fine by its status", redirect("http://site.example/r", 302, 302, LinkKind::kRedirectLoop),
       Policy({"300..399"}, {}), LinkKind::kRedirectLoop, true},
      {"a wall", Link("http://site.example/w", page, 999, LinkKind::kWalled), Policy({}, {}), LinkKind::kWalled, false},
      {"a wall with strict", Link("http://site.example/w", page, 999, LinkKind::kWalled), Policy({}, {}, true),
       LinkKind::kWalled, true},
      {"warned", Link("http://site.example/t", page, 429, LinkKind::kThrottled), Policy({}, {"throttled"}),
       LinkKind::kThrottled, false},
      {"warned on its host", Link("https://api.github.com/x", page, 429, LinkKind::kThrottled),
       Policy({}, {"github.com=throttled"}), LinkKind::kThrottled, false},
      {"warned on another host", Link("http://site.example/t", page, 429, LinkKind::kThrottled),
       Policy({}, {"github.com=throttled"}), LinkKind::kThrottled, true},
      {"excluded 302", redirect("http://site.example/r", 302, 404, LinkKind::kBroken), Policy({}, {}, false, true),
       LinkKind::kRedirect, false},
      {"a 301 is no 302", redirect("http://site.example/r", 301, 404, LinkKind::kBroken), Policy({}, {}, false, true),
       LinkKind::kBroken, true},
  };
  for (const auto& c : cases) {
    // ApplyPolicy changes the links in place, so each case works on its own copy, and no verdict
    // carries over to the next.
    std::vector<CheckedLink> links = {c.link};
    ApplyPolicy(c.policy, &links);
    // Names are compared instead of enum values so that a failure prints a readable kind; the
    // std::string makes it a comparison of text.
    EXPECT_EQ(KindName(links[0].kind), std::string(KindName(c.kind))) << c.what;
    EXPECT_EQ(LinkFails(links[0]), c.fails) << c.what;
  }
}

TEST(CliReportPolicy, SummarySaysWhatDoesNotFail) {
  std::vector<CheckedLink> links = {Link("http://a/", "", 200, LinkKind::kOk),
                                    Link("http://a/w", "http://a/", 999, LinkKind::kWalled),
                                    Link("http://a/t", "http://a/", 429, LinkKind::kThrottled),
                                    Link("http://a/b", "http://a/", 404, LinkKind::kBroken)};
  // The verdicts must be set before the summary is asked for, as its last part counts them. Here
  // the wall passes by default and the throttled link by the warning, which makes 2; the broken
  // link still fails.
  ApplyPolicy(Policy({}, {"throttled"}), &links);
  // The kinds come in a fixed order, not in link order: the walled link precedes the throttled one
  // in the list but follows it in the text.
  EXPECT_EQ(SummaryByKind(links, false),
            "4 checked: 1 ok, 1 broken, 1 throttled, 1 walled by anti-robot checks; 2 not failing the run");
  EXPECT_EQ(SummaryByKind(links, true), "4 vérifiées : 1 ok, 1 cassée, 1 limitée, 1 bloquée par un contrôle anti-robots ; "
                                        "2 ne faisant pas échouer la vérification");
  // The question is about a kind as a whole, with no host at hand. A warning bound to github.com
  // therefore leaves throttled a failing kind, since links of other hosts still fail.
  EXPECT_EQ(KindFailsUnder(Policy({}, {"throttled"}), LinkKind::kThrottled), false);
  EXPECT_EQ(KindFailsUnder(Policy({}, {"github.com=throttled"}), LinkKind::kThrottled), true);
  EXPECT_EQ(KindFailsUnder(Policy({}, {}), LinkKind::kWalled), false);
  EXPECT_EQ(KindFailsUnder(Policy({}, {}, true), LinkKind::kWalled), true);
}

// An earlier run's warned links were no failures of it: a baseline does not
// count them, from its JSON ("fails": false) or its SARIF (level note).
TEST(CliReportPolicy, BaselineLeavesOutWhatDidNotFail) {
  testsupport::TempDir dir;
  const std::string json = dir.File("b.json"), sarif = dir.File("b.sarif");
  // The second entry has no "fails" member and is still counted, so a missing member must not be
  // read as false.
  ASSERT_TRUE(testsupport::WriteWholeFile(
      json, "[{\"address\": \"a\", \"url\": \"http://a/w\", \"referrer\": \"http://a/\", \"depth\": 1, \"result\": 999, "
            "\"kind\": \"walled\", \"fails\": false},\n"
            " {\"address\": \"b\", \"url\": \"http://a/b\", \"referrer\": \"http://a/\", \"depth\": 1, \"result\": 404, "
            "\"kind\": \"broken\"}]\n"));
  Baseline baseline;
  std::string error;
  ASSERT_TRUE(LoadBaseline(json.c_str(), &baseline, &error)) << error;
  ASSERT_EQ(baseline.failures.size(), 1u);
  EXPECT_EQ(baseline.failures[0].url, "http://a/b");

  std::vector<CheckedLink> links = {Link("http://a/w", "http://a/", 999, LinkKind::kWalled),
                                    Link("http://a/b", "http://a/", 404, LinkKind::kBroken)};
  // The SARIF level of the walled link follows from its verdict, so the policy is applied before
  // the log is written.
  ApplyPolicy(Policy({}, {}), &links);
  RunFacts run = clireporttest::HttpRun();
  ASSERT_TRUE(WriteSarif(sarif.c_str(), links, run, nullptr, &error)) << error;
  // A baseline of its own, so that the entry read from the JSON cannot add to the count.
  Baseline fromSarif;
  ASSERT_TRUE(LoadBaseline(sarif.c_str(), &fromSarif, &error)) << error;
  ASSERT_EQ(fromSarif.failures.size(), 1u);
  EXPECT_EQ(fromSarif.failures[0].kind, LinkKind::kBroken);
}

}  // namespace
