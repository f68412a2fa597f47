// The baseline: an earlier run's --json or --sarif file read back, files that
// cannot serve as one refused with their reason, and this run's failures
// paired with the earlier ones (new, known, fixed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/queue-json.h"
#include "support/cli_report_fixture.h"
#include "support/tempdir.h"

namespace {

using clireporttest::EveryKind;
using clireporttest::HttpRun;
using clireporttest::kHostile;
using clireporttest::Link;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliReportBaseline : public ::testing::Test {
 protected:
  // Loads `text` as a baseline file; the error is "" on success.
  std::string Load(const std::string& text, Baseline* out) {
    const std::string path = dir_.File("baseline.json");
    EXPECT_TRUE(WriteWholeFile(path, text));
    std::string error;
    return LoadBaseline(path.c_str(), out, &error) ? "" : error;
  }

  TempDir dir_;
};

TEST_F(CliReportBaseline, FilesThatCannotServeAreRefusedWithTheirReason) {
  struct Row {
    const char* what;
    std::string text;
    const char* reason;
  };
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const Row rows[] = {
      {"empty", "", "it is empty"},
      {"white space", " \r\n\t", "it is empty"},
      {"not JSON", "[\n  {\"result\": 404,}\n]",
       "it is not JSON (line 2, column 18: expected a member name in quotes)"},
      {"cut", "[{\"referrer\": \"a", "it is not JSON (line 1, column 15: a string is not closed)"},
      {"trailing text", "[] []", "text after the end of the value"},
      {"nested too deeply", deep, "values nested too deeply"},
      {"a number", "42", "it is neither a --json nor a SARIF file"},
      {"an object of something else", "{\"name\": \"x\"}", "it is neither a --json nor a SARIF file"},
      {"another tool's SARIF", R"({"version": "2.1.0", "runs": [{"tool": {"driver": {"name": "linkchecker"}}}]})",
       "it is a SARIF file of linkchecker"},
      {"SARIF result without our properties",
       R"({"runs": [{"tool": {"driver": {"name": "Lintrove"}}, "results": [{"ruleId": "broken"}]}]})",
       "result 1 does not name its referring page and target"},
      {"SARIF result of an unknown rule",
       R"({"runs": [{"tool": {"driver": {"name": "Lintrove"}}, "results": [{"ruleId": "gone"}]}]})",
       "result 1 has a rule that Lintrove does not have"},
      {"array of numbers", "[1, 2]", "item 1 is not an object"},
      {"no result", R"([{"referrer": null, "url": "http://h/"}])", "item 1 has no \"result\""},
      {"no referrer", R"([{"url": "http://h/", "result": 200}])", "item 1 has no \"referrer\""},
      {"no address", R"([{"referrer": null, "result": 200}])", "item 1 has neither \"url\" nor \"address\""},
      {"odd result", R"([{"referrer": null, "url": "h", "result": true}])", "item 1 has a \"result\" that is neither"},
      {"unknown kind", R"([{"referrer": null, "url": "h", "result": 404, "kind": "missing"}])",
       "item 1 has an unknown \"kind\""},
  };
  for (const Row& row : rows) {
    Baseline untouched;
    untouched.path = "kept";
    const std::string error = Load(row.text, &untouched);
    EXPECT_TRUE(Contains(error, "the baseline " + dir_.File("baseline.json") + " cannot be used: ")) << row.what;
    EXPECT_TRUE(Contains(error, row.reason)) << row.what << ": " << error;
    EXPECT_EQ(untouched.path, "kept") << row.what;
  }

  // Files that are not there or not files.
  Baseline b;
  std::string error;
  EXPECT_FALSE(LoadBaseline(dir_.File("none.json").c_str(), &b, &error));
  EXPECT_TRUE(Contains(error, std::strerror(ENOENT))) << error;
  EXPECT_FALSE(LoadBaseline(dir_.path().c_str(), &b, &error));
  EXPECT_TRUE(Contains(error, "it is a directory")) << error;
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(LoadBaseline(fifo.c_str(), &b, &error)) << "a pipe nobody writes to must not hang the run";
  EXPECT_TRUE(Contains(error, "it is not a regular file")) << error;
  EXPECT_FALSE(LoadBaseline("", &b, &error));
}

TEST_F(CliReportBaseline, ReadsTheFailuresOfAJsonQueue) {
  // As --json writes it: the five keys, and the newer ones where known. A
  // byte-order mark from an editor is allowed.
  const std::string json =
      "\xEF\xBB\xBF[\n"
      R"( {"address": "index.htm", "url": "http://h/index.htm", "referrer": null, "depth": 0, "result": "ok"},)"
      "\n"
      R"( {"address": "a.htm", "url": "http://h/a.htm", "referrer": "http://h/index.htm", "depth": 1, "result": 404},)"
      "\n"
      R"( {"address": "b.htm", "url": "http://h/b.htm", "referrer": "http://h/index.htm", "depth": 1, "result": 302},)"
      "\n"
      R"( {"address": "x:", "url": "http://x/", "referrer": "http://h/index.htm", "depth": 1, "result": "skipped"},)"
      "\n"
      R"( {"address": "c.htm", "url": null, "referrer": "http://h/a.htm", "depth": 2, "result": null},)"
      "\n"
      R"( {"address": "d.htm", "url": "http://h/d.htm", "referrer": "http://h/index.htm", "depth": 1, "result": 302,)"
      R"(  "kind": "broken", "line": 4, "column": 7, "written": "d.htm", "status_text": "Moved temporarily"},)"
      "\n"
      R"( {"address": "e.htm", "url": "http://h/e.htm", "referrer": "http://h/index.htm", "depth": 1, "result": 0},)"
      "\n"
      R"( {"address": "f.png", "url": "http://h/f.png", "referrer": "http://h/index.htm", "depth": 1, "result": 500,)"
      R"(  "image": true})"
      "\n]\n";
  Baseline b;
  ASSERT_EQ(Load(json, &b), "");
  EXPECT_EQ(b.startAddress, "http://h/index.htm");
  EXPECT_EQ(b.startDirectory, "");
  ASSERT_EQ(b.failures.size(), 4u);
  EXPECT_EQ(b.failures[0].url, "http://h/a.htm");
  EXPECT_EQ(b.failures[0].referrer, "http://h/index.htm");
  EXPECT_EQ(b.failures[0].kind, LinkKind::kBroken);
  EXPECT_EQ(b.failures[1].address, "d.htm");
  EXPECT_EQ(b.failures[1].line, 4);
  EXPECT_EQ(b.failures[1].column, 7);
  EXPECT_EQ(b.failures[1].statusText, "Moved temporarily");
  EXPECT_EQ(b.failures[2].kind, LinkKind::kBroken) << "nothing opened, nothing known";
  EXPECT_EQ(b.failures[3].kind, LinkKind::kServer);
  EXPECT_TRUE(b.failures[3].image);
}

TEST_F(CliReportBaseline, ReadsItsOwnSarifBack) {
  auto links = EveryKind();
  Baseline earlier;
  earlier.failures = {Link("http://h/fixed", "http://h/", 404, LinkKind::kBroken)};
  const std::string path = dir_.File("links.sarif");
  std::string error;
  ASSERT_TRUE(WriteSarif(path.c_str(), links, HttpRun(), &earlier, &error)) << error;
  Baseline b;
  ASSERT_TRUE(LoadBaseline(path.c_str(), &b, &error)) << error;
  EXPECT_EQ(b.startAddress, HttpRun().startAddress);
  // Every failure of that run, and not the one it had as fixed.
  std::vector<CheckedLink> failures;
  for (const CheckedLink& link : links) {
    if (KindIsFailure(link.kind)) failures.push_back(link);
  }
  ASSERT_EQ(b.failures.size(), failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(b.failures[i].kind, failures[i].kind) << i;
    EXPECT_EQ(b.failures[i].url, clireport::ValidUtf8(failures[i].url)) << i;
    EXPECT_EQ(b.failures[i].referrer, clireport::ValidUtf8(failures[i].referrer)) << i;
    EXPECT_EQ(b.failures[i].line, failures[i].line) << i;
    EXPECT_EQ(b.failures[i].column, failures[i].column) << i;
    EXPECT_EQ(b.failures[i].result, failures[i].result) << i;
    EXPECT_EQ(b.failures[i].image, failures[i].image) << i;
  }
  // The same run compared with it: all known, even the hostile addresses.
  BaselineCompare c = CompareWithBaseline(links, b, HttpRun());
  EXPECT_EQ(c.newFailures, 0);
  EXPECT_EQ(c.known, static_cast<int>(failures.size()));
  EXPECT_TRUE(c.fixed.empty());
}

TEST_F(CliReportBaseline, NewKnownAndFixed) {
  const auto before = EveryKind();
  Baseline b;
  for (const CheckedLink& link : before) {
    if (KindIsFailure(link.kind)) b.failures.push_back(link);
  }
  const RunFacts run = HttpRun();
  const int failing = static_cast<int>(b.failures.size());

  // The same run twice: nothing new.
  BaselineCompare same = CompareWithBaseline(before, b, run);
  EXPECT_EQ(same.newFailures, 0);
  EXPECT_EQ(same.known, failing);
  EXPECT_TRUE(same.fixed.empty());
  EXPECT_EQ(same.states[0], BaselineState::kNotFailing);
  EXPECT_EQ(same.states[3], BaselineState::kUnchanged);

  // One link broken in between: one new, and only that one.
  auto broke = before;
  broke[2].kind = LinkKind::kBroken;  // the redirect's target is gone
  BaselineCompare one = CompareWithBaseline(broke, b, run);
  EXPECT_EQ(one.newFailures, 1);
  EXPECT_EQ(one.states[2], BaselineState::kNew);
  EXPECT_EQ(one.known, failing);

  // One fixed: counted once, even when the baseline lists the pair twice;
  // a known failure of another kind is still known.
  auto fixed = before;
  fixed[3].kind = LinkKind::kOk;
  fixed[4].kind = LinkKind::kTimeout;
  Baseline twice = b;
  twice.failures.push_back(b.failures[0]);
  BaselineCompare c = CompareWithBaseline(fixed, twice, run);
  EXPECT_EQ(c.newFailures, 0);
  EXPECT_EQ(c.known, failing - 1);
  ASSERT_EQ(c.fixed.size(), 1u);
  EXPECT_EQ(twice.failures[c.fixed[0]].url, before[3].url);
  EXPECT_EQ(BaselineSummary(c, false), "0 new, 11 known, 1 fixed");

  // The page that first led to a broken address no longer links to it, and
  // another page that did all along becomes its referring page: known, and
  // the old pair is not fixed. An image is checked on each page it is on,
  // so one on another page is new.
  const std::string site = "http://127.0.0.1:18080/";
  Baseline moved;
  moved.failures = {Link(site + "gone.htm", site + "a.htm", 404, LinkKind::kBroken),
                    Link(site + "gone.png", site + "a.htm", 404, LinkKind::kBroken)};
  moved.failures[1].image = true;
  std::vector<CheckedLink> after = {Link(site + "gone.htm", site + "b.htm", 404, LinkKind::kBroken),
                                    Link(site + "gone.png", site + "c.htm", 404, LinkKind::kBroken),
                                    Link(site + "new.htm", site + "b.htm", 404, LinkKind::kBroken)};
  after[1].image = true;
  BaselineCompare m = CompareWithBaseline(after, moved, run);
  EXPECT_EQ(m.states, (std::vector<BaselineState>{BaselineState::kUnchanged, BaselineState::kNew, BaselineState::kNew}));
  EXPECT_EQ(BaselineSummary(m, false), "2 new, 1 known, 1 fixed");
  ASSERT_EQ(m.fixed.size(), 1u);
  EXPECT_EQ(m.fixed[0], 1u);

  // A baseline of another site shares no pair.
  Baseline other;
  other.failures = {Link("http://other.example/a.htm", "http://other.example/", 404, LinkKind::kBroken)};
  BaselineCompare o = CompareWithBaseline(before, other, run);
  EXPECT_EQ(o.newFailures, failing);
  EXPECT_EQ(o.known, 0);
  EXPECT_EQ(o.fixed.size(), 1u);
}

TEST_F(CliReportBaseline, OtherOriginsArePairedByThePathsBelowEachStart) {
  // The same build served on a random port, then on another host below
  // another folder, then read from its files.
  struct Base {
    const char* start;
    const char* address;
    const char* relative;
  } const starts[] = {
      {"http://127.0.0.1:8123/index.htm", "http://127.0.0.1:8123/docs/a.htm", "docs/a.htm"},
      {"http://127.0.0.1:8123/", "HTTP://127.0.0.1:8123/a.htm?q#f", "a.htm?q#f"},
      {"http://ci.example/build/7/index.htm", "http://ci.example/build/7/a.htm", "a.htm"},
      {"http://ci.example/build/7/index.htm", "http://ci.example/img/x.png", "/img/x.png"},
      {"http://ci.example/build/7/index.htm", "http://ci.example:81/build/7/a.htm", "http://ci.example:81/build/7/a.htm"},
      {"http://ci.example/build/7/index.htm", "https://external.example/a.htm", "https://external.example/a.htm"},
      {"http://ci.example", "http://ci.example/a.htm", "a.htm"},
      {"http://ci.example/x/?from=/y/z", "http://ci.example/x/a.htm", "a.htm"},
  };
  for (const Base& b : starts) {
    SCOPED_TRACE(b.address);
    Baseline start;
    start.startUrl = b.start;
    RunFacts local;
    local.startUrl = "Z:\\site\\index.htm";
    local.startDirectory = "Z:\\site\\";
    const BaselineBases across = BasesOf(start, local);
    ASSERT_TRUE(across.acrossOrigins);
    EXPECT_EQ(RelativeToBase(b.address, across.before), b.relative);
  }

  const std::string a = "http://127.0.0.1:8123/", z = "http://10.0.0.7:9000/site/";
  Baseline before;
  before.startUrl = a + "index.htm";
  before.failures = {Link(a + "gone.htm", a + "index.htm", 404, LinkKind::kBroken),
                     Link(a + "fixed.htm", a + "index.htm", 404, LinkKind::kBroken),
                     Link("https://external.example/", a + "index.htm", 0, LinkKind::kDns)};
  RunFacts run = HttpRun();
  run.startUrl = z + "index.htm";
  const std::vector<CheckedLink> now = {Link(z + "index.htm", "", 200, LinkKind::kOk),
                                        Link(z + "gone.htm", z + "index.htm", 404, LinkKind::kBroken),
                                        Link(z + "new.htm", z + "index.htm", 404, LinkKind::kBroken),
                                        Link("https://external.example/", z + "index.htm", 0, LinkKind::kDns)};
  BaselineCompare c = CompareWithBaseline(now, before, run);
  EXPECT_EQ(c.states, (std::vector<BaselineState>{BaselineState::kNotFailing, BaselineState::kUnchanged,
                                                   BaselineState::kNew, BaselineState::kUnchanged}));
  ASSERT_EQ(c.fixed.size(), 1u);
  EXPECT_EQ(before.failures[c.fixed[0]].url, a + "fixed.htm");
  // A fixed link is shown where it would be in this run.
  const BaselineBases bases = BasesOf(before, run);
  EXPECT_EQ(MovedToBase(a + "fixed.htm", bases.before, bases.now), z + "fixed.htm");
  EXPECT_EQ(MovedToBase(a + "img/x.png", bases.before, bases.now), z + "img/x.png");
  Baseline deeper;
  deeper.startUrl = a + "docs/index.htm";
  const BaselineBases fromDocs = BasesOf(deeper, run);
  EXPECT_EQ(MovedToBase(a + "img/x.png", fromDocs.before, fromDocs.now), "http://10.0.0.7:9000/img/x.png");
  EXPECT_EQ(MovedToBase("https://external.example/", bases.before, bases.now), "https://external.example/");

  // The build read from its files, against the served one.
  RunFacts files = HttpRun();
  files.startUrl = "Z:\\work\\site\\index.htm";
  files.startDirectory = "Z:\\work\\site\\";
  const std::vector<CheckedLink> onDisk = {Link("Z:\\work\\site\\gone.htm", "Z:\\work\\site\\index.htm", 0,
                                                LinkKind::kBroken)};
  BaselineCompare d = CompareWithBaseline(onDisk, before, files);
  EXPECT_EQ(d.states, std::vector<BaselineState>{BaselineState::kUnchanged});
  EXPECT_EQ(MovedToBase(a + "fixed.htm", BasesOf(before, files).before, BasesOf(before, files).now),
            "Z:\\work\\site\\fixed.htm");

  // The same origin keeps comparing whole addresses, a start in another folder too.
  before.startUrl = z + "other/index.htm";
  EXPECT_FALSE(BasesOf(before, run).acrossOrigins);
  EXPECT_EQ(CompareWithBaseline(now, before, run).states[1], BaselineState::kNew);
}

TEST_F(CliReportBaseline, LocalRunsMatchAcrossCheckoutsAndSpellings) {
  // The earlier run checked the site in another folder, and wrote its JSON
  // with the invalid bytes of an address as U+FFFD.
  const std::string json =
      std::string("[\n") +
      R"( {"address": "index.htm", "url": "Z:\\old\\site\\index.htm", "referrer": null, "depth": 0, "result": "ok"},)" +
      "\n {\"address\": \"x\", \"url\": " + JsonString("Z:\\old\\site\\docs\\caf\xE9.htm") +
      R"(, "referrer": "Z:\\old\\site\\index.htm", "depth": 1, "result": 0},)" + "\n" +
      R"( {"address": "y", "url": "Z:\\old\\site\\y.htm", "referrer": "Z:\\old\\site\\index.htm", "depth": 1, "result": 0})" +
      "\n]\n";
  Baseline b;
  ASSERT_EQ(Load(json, &b), "");
  EXPECT_EQ(b.startDirectory, "Z:\\old\\site\\");
  ASSERT_EQ(b.failures.size(), 2u);
  EXPECT_EQ(b.failures[0].location, "index.htm");

  RunFacts run = HttpRun();
  run.startDirectory = "Z:\\new\\checkout\\site\\";
  std::vector<CheckedLink> now = {
      Link("Z:\\new\\checkout\\site\\index.htm", "", 200, LinkKind::kOk),
      Link("Z:\\new\\checkout\\site\\docs/caf\xE9.htm", "Z:\\new\\checkout\\site\\index.htm", 0, LinkKind::kBroken),
      Link("Z:\\new\\checkout\\site\\z.htm", "Z:\\new\\checkout\\site\\index.htm", 0, LinkKind::kBroken),
  };
  BaselineCompare c = CompareWithBaseline(now, b, run);
  EXPECT_EQ(c.states[1], BaselineState::kUnchanged);
  EXPECT_EQ(c.states[2], BaselineState::kNew);
  ASSERT_EQ(c.fixed.size(), 1u);
  EXPECT_EQ(b.failures[c.fixed[0]].url, "Z:\\old\\site\\y.htm");
}

TEST_F(CliReportBaseline, DriveFormsOfEarlierVersionsMatchFilesNamedAsTheSystemDoes) {
  // An earlier version wrote its files in drive form; this one names them
  // as the system does, within the start folder and outside it.
  const std::string json =
      std::string("[\n") +
      R"( {"address": "index.htm", "url": "Z:\\srv\\site\\index.htm", "referrer": null, "depth": 0, "result": "ok"},)" +
      "\n" +
      R"( {"address": "a", "url": "Z:\\srv\\site\\docs\\a.htm", "referrer": "Z:\\srv\\site\\index.htm", "depth": 1, "result": 0},)" +
      "\n" +
      R"( {"address": "b", "url": "Z:\\srv\\shared\\b.htm", "referrer": "Z:\\srv\\site\\index.htm", "depth": 1, "result": 0})" +
      "\n]\n";
  Baseline b;
  ASSERT_EQ(Load(json, &b), "");
  RunFacts run = HttpRun();
  run.startUrl = "/srv/site/index.htm";
  run.startDirectory = "/srv/site/";
  EXPECT_TRUE(SameSite(b.startUrl, run.startUrl));
  std::vector<CheckedLink> now = {
      Link("/srv/site/index.htm", "", 200, LinkKind::kOk),
      Link("/srv/site/docs/a.htm", "/srv/site/index.htm", 0, LinkKind::kBroken),
      Link("/srv/shared/b.htm", "/srv/site/index.htm", 0, LinkKind::kBroken),
      Link("/srv/shared/c.htm", "/srv/site/index.htm", 0, LinkKind::kBroken),
  };
  BaselineCompare c = CompareWithBaseline(now, b, run);
  EXPECT_EQ(c.states[1], BaselineState::kUnchanged);
  EXPECT_EQ(c.states[2], BaselineState::kUnchanged);
  EXPECT_EQ(c.states[3], BaselineState::kNew);
  EXPECT_TRUE(c.fixed.empty());
  EXPECT_FALSE(SameSite("http://example.org/", run.startUrl));
}

TEST(CliReportJson, ReadsStrictJson) {
  struct Row {
    const char* text;
    bool ok;
    const char* value;  // the string the document holds, for strings
  };
  const Row rows[] = {
      {R"("plain")", true, "plain"},
      {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC\ud834\udd1e")", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {R"("\ud834x")", true, "\xEF\xBF\xBDx"},  // a lone high surrogate
      {R"("\udd1e")", true, "\xEF\xBF\xBD"},    // a lone low one
      {R"("\ud834\u0041")", true,
       "\xEF\xBF\xBD"
       "A"},  // a high one before a letter
      {"\"a\xFF"
       "b\"",
       true,
       "a\xEF\xBF\xBD"
       "b"},  // raw bytes that are not UTF-8
      {" [1, -2.5e+3, 0, true, false, null, {}] ", true, nullptr},
      {"\"a\x01\"", false, nullptr},
      {R"("\x")", false, nullptr},
      {R"("\u12")", false, nullptr},
      {"01", false, nullptr},
      {"1.", false, nullptr},
      {"-", false, nullptr},
      {"[1,]", false, nullptr},
      {"{\"a\" 1}", false, nullptr},
      {"nul", false, nullptr},
      {"", false, nullptr},
  };
  for (const Row& row : rows) {
    clireport::JsonValue v;
    std::string error;
    EXPECT_EQ(clireport::ParseJson(row.text, &v, &error), row.ok) << row.text << ": " << error;
    if (row.ok && row.value != nullptr) {
      EXPECT_EQ(v.text, row.value) << row.text;
    }
    if (!row.ok) {
      EXPECT_TRUE(Contains(error, "line 1, column ")) << error;
    }
  }
  clireport::JsonValue v;
  std::string error;
  ASSERT_TRUE(clireport::ParseJson(R"({"n": 12, "big": 99999999999999999999, "s": "x", "n": 13})", &v, &error));
  EXPECT_EQ(v.IntegerOr("n", 0), 12) << "the first of two members of a name";
  EXPECT_EQ(v.IntegerOr("big", -1), -1) << "too large for a long";
  EXPECT_EQ(v.IntegerOr("s", -1), -1);
  EXPECT_EQ(v.StringOr("n", "no"), "no");
  // A hostile file nested far deeper than the limit is refused, not recursed.
  const std::string deep(1 << 20, '[');
  EXPECT_FALSE(clireport::ParseJson(deep, &v, &error));
  EXPECT_TRUE(Contains(error, "values nested too deeply")) << error;
}

TEST(CliReportJson, HandsOnTheElementsOfTheArraysNamed) {
  // Two runs of a log, the second with results nested in its own array; a
  // "results" elsewhere is kept in place.
  const std::string text = R"({"runs": [{"results": [1, [2, 3]], "x": {"results": [9]}}, {"results": [{"a": 4}]}],
                               "results": [8]})";
  std::vector<std::string> seen;
  clireport::JsonElements elements;
  elements.paths = {"/runs[]/results"};
  elements.each = [&](std::string_view path, const std::vector<size_t>& at, clireport::JsonValue&& element) {
    std::string where(path);
    for (size_t i : at) where += " " + std::to_string(i);
    seen.push_back(where + ": " + (element.IsArray() ? std::to_string(element.items.size()) + " items"
                                   : element.IsObject() ? "object" : element.text));
  };
  clireport::JsonValue doc;
  std::string error;
  ASSERT_TRUE(clireport::ParseJson(text, &doc, &error, elements)) << error;
  EXPECT_EQ(seen, (std::vector<std::string>{"/runs[]/results 0 0: 1", "/runs[]/results 0 1: 2 items",
                                            "/runs[]/results 1 0: object"}));
  const clireport::JsonValue& runs = *doc.Find("runs");
  ASSERT_EQ(runs.items.size(), 2u);
  EXPECT_TRUE(runs.items[0].Find("results")->IsArray());
  EXPECT_TRUE(runs.items[0].Find("results")->items.empty()) << "handed on, not kept";
  EXPECT_EQ(runs.items[0].Find("x")->Find("results")->items.size(), 1u);
  EXPECT_EQ(doc.Find("results")->items.size(), 1u);

  // The root itself, and a fault after the elements: the parse fails all the same.
  seen.clear();
  elements.paths = {""};
  EXPECT_FALSE(clireport::ParseJson("[1, 2, }", &doc, &error, elements));
  EXPECT_EQ(seen, (std::vector<std::string>{" 0: 1", " 1: 2"}));
  EXPECT_TRUE(Contains(error, "line 1, column 8")) << error;
}

TEST_F(CliReportBaseline, SarifReadInOnePassKeepsItsOrderOfFaults) {
  // Lintrove writes a run's properties after its results: the locations are
  // relative to the start directory all the same.
  const std::string local =
      R"({"runs": [{"tool": {"driver": {"name": "Lintrove"}}, "results": [{"ruleId": "broken",
           "properties": {"referrer": "Z:\\site\\docs\\a.htm", "url": "Z:\\site\\gone.htm"}}],
         "properties": {"startAddress": "Z:\\site\\index.htm", "startDirectory": "Z:\\site\\"}}]})";
  Baseline b;
  ASSERT_EQ(Load(local, &b), "");
  ASSERT_EQ(b.failures.size(), 1u);
  EXPECT_EQ(b.failures[0].location, "docs/a.htm");
  // A run of another tool before a bad result of a later run is said first;
  // a bad result of the first run before the second run's tool.
  const std::string bad = R"({"ruleId": "nosuchrule", "properties": {"referrer": "a", "url": "b"}})";
  const std::string ours = R"({"tool": {"driver": {"name": "Lintrove"}}, "results": [)" + bad + "]}";
  const std::string theirs = R"({"tool": {"driver": {"name": "linkchecker"}}, "results": []})";
  EXPECT_TRUE(Contains(Load("{\"runs\": [" + theirs + ", " + ours + "]}", &b), "a SARIF file of linkchecker"));
  EXPECT_TRUE(Contains(Load("{\"runs\": [" + ours + ", " + theirs + "]}", &b),
                       "result 1 has a rule that Lintrove does not have"));
}

}  // namespace
