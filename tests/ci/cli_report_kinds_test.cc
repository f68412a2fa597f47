// The failure kind of a check from what the engine knows of it, the kinds'
// names and levels, the summary line in both languages, and where a code
// host finds a page.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ci/ci.h"
#include "platform/winapi.h"

namespace {

// One row of the classification table: the facts fed to ClassifyCheck and the kind expected back.
// The text in what takes no part in the check; it is printed when the row fails, so it should tell
// that row from its neighbours.
struct ClassifyRow {
  const char* what;
  CheckFacts facts;
  LinkKind kind;
};

// Builds the facts in the order the table needs them, so the short rows give only a status.
// Arguments are positional: a row that sets partial must spell out the ones before it, as in
// Facts(200, 0, 0, false, true). The marks that have no parameter here, such as walled or soft404,
// keep the value a fresh CheckFacts gives them and are set through Marked.
CheckFacts Facts(long result, long finalStatus = 0, uint32_t lastError = 0, bool skipped = false,
                 bool partial = false) {
  CheckFacts f;
  f.result = result;
  f.finalStatus = finalStatus;
  f.lastError = lastError;
  f.skipped = skipped;
  f.partial = partial;
  return f;
}

// Sets one more flag, chosen by a pointer to member, on its own copy of the facts and returns that
// copy. This lets a table row stay a single expression, as in Marked(Facts(301, 503),
// &CheckFacts::walled).
CheckFacts Marked(CheckFacts f, bool CheckFacts::*mark) {
  f.*mark = true;
  return f;
}

// The table pins which fact wins when several are set. Skipped beats a 404. After a redirect the
// final status decides, so 302 then 404 is broken; with no final status the error decides, so 302
// with a timeout is a timeout, and 302 with neither is broken. The walled mark counts on a 403 or
// 503 but not on a 404, and partial changes only a check that would otherwise have succeeded.
TEST(CliReportKinds, EveryCaseOfTheKindList) {
  using namespace plat;
  // lastError holds two families of codes in one field: errno values such as ENOENT for local
  // files and ERROR_INTERNET or ERROR_HTTP values for network checks. ClassifyCheck has to tell
  // them apart by value alone, so rows of both families belong here.
  const ClassifyRow rows[] = {
      {"200", Facts(200), LinkKind::kOk},
      {"204, a success all the same", Facts(204), LinkKind::kOk},
      {"a stale error after a 200 is not looked at", Facts(200, 0, ERROR_INTERNET_TIMEOUT), LinkKind::kOk},
      {"not fetched", Facts(100, 0, 0, true), LinkKind::kSkipped},
      {"skipped whatever else is known", Facts(404, 0, 0, true), LinkKind::kSkipped},
      {"302 to a fine target", Facts(302, 200), LinkKind::kRedirect},
      {"301 to a fine target", Facts(301, 200), LinkKind::kRedirect},
      {"404", Facts(404), LinkKind::kBroken},
      {"410", Facts(410), LinkKind::kBroken},
      {"400", Facts(400), LinkKind::kBroken},
      {"a missing local file", Facts(0, 0, ENOENT), LinkKind::kBroken},
      {"a local name that is a directory", Facts(0, 0, EISDIR), LinkKind::kBroken},
      {"302 to a 404", Facts(302, 404), LinkKind::kBroken},
      {"a redirect without a usable Location", Facts(302, 0, 0), LinkKind::kBroken},
      {"a redirect the HTTP layer could not follow", Facts(0, 0, ERROR_HTTP_REDIRECT_FAILED), LinkKind::kBroken},
      {"a 307 without a usable Location", Facts(307), LinkKind::kBroken},
      {"308 to a fine target", Facts(308, 200), LinkKind::kRedirect},
      {"303 to a 404", Facts(303, 404), LinkKind::kBroken},
      {"nothing known of a failure", Facts(0), LinkKind::kBroken},
      {"401 after the login retry", Facts(401), LinkKind::kBlocked},
      {"403", Facts(403), LinkKind::kBlocked},
      {"999 of the sites that turn checkers away", Facts(999), LinkKind::kWalled},
      {"a 403 challenge", Marked(Facts(403), &CheckFacts::walled), LinkKind::kWalled},
      {"a 503 challenge after a redirect", Marked(Facts(301, 503), &CheckFacts::walled), LinkKind::kWalled},
      {"a 404 is no wall, whatever it carries", Marked(Facts(404), &CheckFacts::walled), LinkKind::kBroken},
      {"a 403 with the request count used up", Marked(Facts(403), &CheckFacts::rateLimited), LinkKind::kThrottled},
      {"a redirect chain stopped", Marked(Facts(302, 302), &CheckFacts::redirectLoop), LinkKind::kRedirectLoop},
      {"a soft 404", Marked(Facts(200), &CheckFacts::soft404), LinkKind::kSoft404},
      {"a redirect to a soft 404", Marked(Facts(301, 200), &CheckFacts::soft404), LinkKind::kSoft404},
      {"407 of a proxy", Facts(407), LinkKind::kBlocked},
      {"302 to a 403", Facts(302, 403), LinkKind::kBlocked},
      {"a local file we may not read", Facts(0, 0, EACCES), LinkKind::kBlocked},
      {"429", Facts(429), LinkKind::kThrottled},
      {"302 to a 429", Facts(301, 429), LinkKind::kThrottled},
      {"500", Facts(500), LinkKind::kServer},
      {"503", Facts(503), LinkKind::kServer},
      {"302 to a 502", Facts(302, 502), LinkKind::kServer},
      {"a status HTTP does not define", Facts(600), LinkKind::kServer},
      {"a connection reset", Facts(0, 0, ERROR_INTERNET_CONNECTION_RESET), LinkKind::kServer},
      {"a connection ended early", Facts(0, 0, ERROR_INTERNET_CONNECTION_ABORTED), LinkKind::kServer},
      {"an answer that is not HTTP", Facts(0, 0, ERROR_HTTP_INVALID_SERVER_RESPONSE), LinkKind::kServer},
      {"no answer in time", Facts(0, 0, ERROR_INTERNET_TIMEOUT), LinkKind::kTimeout},
      {"a redirect target that does not answer in time", Facts(302, 0, ERROR_INTERNET_TIMEOUT), LinkKind::kTimeout},
      {"a name that does not resolve", Facts(0, 0, ERROR_INTERNET_NAME_NOT_RESOLVED), LinkKind::kDns},
      {"a redirect to a name that does not resolve", Facts(301, 0, ERROR_INTERNET_NAME_NOT_RESOLVED), LinkKind::kDns},
      {"a port nothing listens on", Facts(0, 0, ERROR_INTERNET_CANNOT_CONNECT), LinkKind::kRefused},
      {"an expired certificate", Facts(0, 0, ERROR_INTERNET_SEC_CERT_DATE_INVALID), LinkKind::kTls},
      {"a certificate for another name", Facts(0, 0, ERROR_INTERNET_SEC_CERT_CN_INVALID), LinkKind::kTls},
      {"a self-signed certificate", Facts(0, 0, ERROR_INTERNET_INVALID_CA), LinkKind::kTls},
      {"a failed secure channel", Facts(0, 0, ERROR_INTERNET_SECURITY_CHANNEL_ERROR), LinkKind::kTls},
      {"a revoked certificate", Facts(0, 0, ERROR_INTERNET_SEC_CERT_REVOKED), LinkKind::kTls},
      {"not a valid address", Facts(0, 0, ERROR_INTERNET_INVALID_URL), LinkKind::kInvalid},
      {"an unsupported scheme", Facts(0, 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME), LinkKind::kInvalid},
      {"a local name too long for a file", Facts(0, 0, ENAMETOOLONG), LinkKind::kInvalid},
      {"a page read in part", Facts(200, 0, 0, false, true), LinkKind::kPartial},
      {"a redirect to a page read in part", Facts(302, 200, 0, false, true), LinkKind::kPartial},
      {"a failure stays the failure it is", Facts(404, 0, 0, false, true), LinkKind::kBroken},
  };
  for (const ClassifyRow& row : rows) {
    // Comparing names instead of enum values makes a failure print words such as broken and
    // blocked. The std::string on one side makes it a comparison of text, not of pointers. It
    // relies on each kind having its own name, which the next test pins.
    EXPECT_EQ(KindName(ClassifyCheck(row.facts)), std::string(KindName(row.kind))) << row.what;
  }
}

TEST(CliReportKinds, NamesFailuresAndLevels) {
  struct Row {
    LinkKind kind;
    const char* name;
    bool failure;
    const char* level;
  };
  // In these rows the level is none exactly for the three kinds that are not failures; a failure
  // is either an error or a warning. The fragment kind has its only row here, as no row of the
  // classification table leads to it.
  const Row rows[] = {
      {LinkKind::kOk, "ok", false, "none"},
      {LinkKind::kSkipped, "skipped", false, "none"},
      {LinkKind::kRedirect, "redirect", false, "none"},
      {LinkKind::kBroken, "broken", true, "error"},
      {LinkKind::kBlocked, "blocked", true, "warning"},
      {LinkKind::kThrottled, "throttled", true, "warning"},
      {LinkKind::kServer, "server", true, "warning"},
      {LinkKind::kTimeout, "timeout", true, "warning"},
      {LinkKind::kDns, "dns", true, "error"},
      {LinkKind::kRefused, "refused", true, "error"},
      {LinkKind::kTls, "tls", true, "error"},
      {LinkKind::kInvalid, "invalid", true, "error"},
      {LinkKind::kPartial, "partial", true, "warning"},
      {LinkKind::kRedirectLoop, "redirect-loop", true, "error"},
      {LinkKind::kWalled, "walled", true, "warning"},
      {LinkKind::kSoft404, "soft-404", true, "warning"},
      {LinkKind::kFragment, "fragment", true, "warning"},
  };
  // Ties the table to the enum: when kLinkKindCount grows, the test stops here until the new kind
  // has a row with its name, failure flag and level.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kLinkKindCount));
  for (const Row& row : rows) {
    EXPECT_EQ(KindName(row.kind), std::string(row.name));
    EXPECT_EQ(KindIsFailure(row.kind), row.failure) << row.name;
    EXPECT_EQ(KindLevel(row.kind), std::string(row.level)) << row.name;
    // Starting from kOk means that for the ok row the comparison below would hold even if nothing
    // were written; there the returned true is what shows the name was found.
    LinkKind back = LinkKind::kOk;
    EXPECT_TRUE(KindFromName(row.name, &back));
    EXPECT_EQ(back, row.kind);
  }
  // A failed lookup must return false and leave the caller's value alone. Names match with their
  // case, so Broken is not broken, and the empty string names no kind. kTls is neither the first
  // row's kind nor the one Broken resembles, so a stray write of either would show.
  LinkKind untouched = LinkKind::kTls;
  EXPECT_FALSE(KindFromName("Broken", &untouched));
  EXPECT_FALSE(KindFromName("", &untouched));
  EXPECT_EQ(untouched, LinkKind::kTls);
}

// Expands pairs of kind and count into that many links, keeping the order of the pairs. Only the
// kind is set, which is enough for a summary that counts by kind.
std::vector<CheckedLink> Counted(std::vector<std::pair<LinkKind, int>> counts) {
  std::vector<CheckedLink> links;
  for (auto [kind, n] : counts) {
    for (int i = 0; i < n; ++i) {
      CheckedLink link;
      link.kind = kind;
      links.push_back(link);
    }
  }
  return links;
}

TEST(CliReportKinds, SummaryCountsByKindInBothLanguages) {
  // In the order of the links, not of the line: the line has its own order.
  const auto links = Counted({{LinkKind::kSkipped, 8},
                              {LinkKind::kTimeout, 1},
                              {LinkKind::kOk, 1180},
                              {LinkKind::kBlocked, 3},
                              {LinkKind::kBroken, 12}});
  // The total takes in skipped links too: 1180 + 12 + 3 + 1 + 8 = 1204. Thousands are grouped with
  // a comma in English and with U+202F, a narrow no-break space, in French.
  EXPECT_EQ(SummaryByKind(links, false), "1,204 checked: 1,180 ok, 12 broken, 3 blocked, 1 timed out, 8 skipped");
  EXPECT_EQ(SummaryByKind(links, true),
            "1\u202F204 vérifiées : 1\u202F180 ok, 12 cassées, 3 bloquées, 1 hors délai, 8 sautées");

  struct Row {
    std::vector<std::pair<LinkKind, int>> counts;
    const char* english;
    const char* french;
  };
  // Kinds without links are left out, but ok stays even at zero. Only the server and TLS wording
  // changes with number in English, while French also inflects the others, and it treats zero like
  // one: 0 vérifiée, 5 vérifiées. In the last row throttled is given last yet printed first after
  // ok, which shows the line's own order.
  const Row rows[] = {
      {{}, "0 checked: 0 ok", "0 vérifiée : 0 ok"},
      {{{LinkKind::kServer, 1}}, "1 checked: 0 ok, 1 server error", "1 vérifiée : 0 ok, 1 erreur serveur"},
      {{{LinkKind::kServer, 2}, {LinkKind::kTls, 1}, {LinkKind::kRedirect, 2}},
       "5 checked: 0 ok, 2 redirected, 2 server errors, 1 TLS error",
       "5 vérifiées : 0 ok, 2 redirigées, 2 erreurs serveur, 1 erreur TLS"},
      {{{LinkKind::kDns, 1},
        {LinkKind::kRefused, 2},
        {LinkKind::kInvalid, 1},
        {LinkKind::kPartial, 2},
        {LinkKind::kThrottled, 1}},
       "7 checked: 0 ok, 1 throttled, 1 unresolved, 2 refused, 1 invalid, 2 read in part",
       "7 vérifiées : 0 ok, 1 limitée, 1 non résolue, 2 refusées, 1 invalide, 2 lues en partie"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SummaryByKind(Counted(row.counts), false), row.english);
    EXPECT_EQ(SummaryByKind(Counted(row.counts), true), row.french);
  }
}

TEST(CliReportKinds, BaselineSummaryInBothLanguages) {
  BaselineCompare c;
  c.newFailures = 3;
  c.known = 1204;
  // Only the number of entries in fixed reaches the summary, not their values: {0, 1} reads as 2
  // fixed, and {4} below as 1.
  c.fixed = {0, 1};
  EXPECT_EQ(BaselineSummary(c, false), "3 new, 1,204 known, 2 fixed");
  EXPECT_EQ(BaselineSummary(c, true), "3 nouvelles, 1\u202F204 connues, 2 corrigées");
  BaselineCompare one;
  one.newFailures = 1;
  one.known = 1;
  one.fixed = {4};
  EXPECT_EQ(BaselineSummary(one, true), "1 nouvelle, 1 connue, 1 corrigée");
  // Unlike the summary by kind, this line keeps its zero counts, so an empty comparison still
  // shows all three parts.
  EXPECT_EQ(BaselineSummary(BaselineCompare(), false), "0 new, 0 known, 0 fixed");
}

// An address under the start directory loses that prefix and has its backslashes turned into
// slashes. Any other address comes back unchanged, backslashes included.
TEST(CliReportKinds, LocationIsRelativeToTheStartDirectory) {
  struct Row {
    const char* address;
    const char* startDirectory;
    const char* location;
  };
  // The start directory may come with or without its closing backslash, but the match has to end
  // at a separator: a bare prefix test would cut Z:\sitemap\a.htm after Z:\site. An empty start
  // directory, as in the http row, strips nothing.
  const Row rows[] = {
      {"Z:\\site\\docs\\a.htm", "Z:\\site\\", "docs/a.htm"},
      {"Z:\\site\\index.htm", "Z:\\site\\", "index.htm"},
      {"Z:\\site\\docs/mixed\\b.htm", "Z:\\site\\", "docs/mixed/b.htm"},
      {"Z:\\site\\a.htm", "Z:\\site", "a.htm"},
      {"Z:\\sitemap\\a.htm", "Z:\\site", "Z:\\sitemap\\a.htm"},  // another directory that begins alike
      {"Z:\\contact.htm", "Z:\\site\\", "Z:\\contact.htm"},
      {"Z:\\SITE\\a.htm", "Z:\\site\\", "Z:\\SITE\\a.htm"},  // file names keep their case
      {"http://host/docs/a.htm", "", "http://host/docs/a.htm"},
      {"http://host/docs/a.htm", "Z:\\site\\", "http://host/docs/a.htm"},
      {"", "Z:\\site\\", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LocationOf(row.address, row.startDirectory), row.location) << row.address;
  }
}

}  // namespace
