// lintrove-cli against a site that behaves as the live web does: 307, 308
// and 303 redirects, a chain too long, walls for robots, a code host's rate
// limit, a host that needs a header, and the run's policy (--accept, --warn,
// --strict, --exclude-302) agreeing in every output; address rules; and
// addresses sent as a browser sends them.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/cli_report_fixture.h"
#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

using testsupport::Json;
using testsupport::ReadJson;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr char kCli[] = LINTROVE_CLI_PATH;
constexpr char kToken[] = "tok-5ecr3t-Zq81";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// One request as the site saw it.
struct Seen {
  std::string target;  // as sent, not decoded
  std::string host;
  std::string token;   // the X-Token header, "" when absent
};

/// The site, every request and its headers recorded.
class LiveSite {
 public:
  LiveSite() {
    httplib::Server& s = server_.http();
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      Record(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto page = [](const std::string& body) {
      return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); };
    };
    auto status = [](int code, std::vector<std::pair<std::string, std::string>> headers, std::string body = "no") {
      return [code, headers, body](const httplib::Request&, httplib::Response& res) {
        res.status = code;
        for (const auto& [name, value] : headers) res.set_header(name.c_str(), value);
        res.set_content(body, "text/html");
      };
    };
    s.Get("/ok.htm", page("<p>fine</p>"));
    s.Get(R"(/tab\ty\.htm)", page("<a href=\"gone.htm\">gone</a>"));
    s.Get("/r307", status(307, {{"Location", "/ok.htm"}}));
    s.Get("/r308", status(308, {{"Location", "/ok.htm"}}));
    s.Get("/r303", status(303, {{"Location", "/ok.htm"}}));
    s.Get("/r302", status(302, {{"Location", "/gone.htm"}}));
    // /chain/N: N redirects, 307 and 308 in turn, to the page.
    s.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) return res.set_content("<p>end</p>", "text/html");
      res.status = n % 2 ? 307 : 308;
      res.set_header("Location", "/chain/" + std::to_string(n - 1));
    });
    s.Get("/wall999", status(999, {}));
    s.Get("/challenge", status(403, {{"cf-mitigated", "challenge"}}));
    s.Get("/waf", status(403, {{"x-amzn-waf-action", "captcha"}}));
    s.Get("/cf", status(503, {{"Server", "cloudflare"}},
                        "<html><script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate\"></script></html>"));
    s.Get("/members", status(403, {}));
    s.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", Other("/ok.htm?away"));
    });
    // A page sent gzip-compressed though nobody asked for it.
    s.Get("/packed.htm", [](const httplib::Request&, httplib::Response& res) {
      static const char kGzip[] =
          "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x29\xb0\x2b\x48\x4c\xce\x4e\x4d\xb1\xd1\x2f\xb0\xb3\x49"
          "\x54\xc8\x28\x4a\x4d\xb3\x55\x4a\xcb\x2f\xcd\x4b\xd1\xcb\x28\xc9\x55\xb2\xab\xb0\xd1\x4f\xb4\x03\x00"
          "\x21\x75\xbb\x5e\x26\x00\x00\x00";
      res.set_header("Content-Encoding", "gzip");
      res.set_content(std::string(kGzip, sizeof kGzip - 1), "text/html");
    });
    // A code host's API: the first request finds the count used up until
    // the next second.
    s.Get("/api", [this](const httplib::Request&, httplib::Response& res) {
      if (apiCalls_++ == 0) {
        res.status = 403;
        res.set_header("X-RateLimit-Remaining", "0");
        res.set_header("X-RateLimit-Reset", std::to_string(std::time(nullptr) + 1));
      }
      res.set_content("{}", "application/json");
    });
    // The IETF draft's fields: a 429 whose count comes back in a second.
    s.Get("/draft", [this](const httplib::Request&, httplib::Response& res) {
      if (draftCalls_++ == 0) {
        res.status = 429;
        res.set_header("RateLimit-Remaining", "0");
        res.set_header("RateLimit-Reset", "1");
      }
      res.set_content("{}", "application/json");
    });
    s.Get("/limited", status(429, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "99999999999"}}));
    // Pages that need the header: without it, 401.
    s.Get("/private.htm", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("X-Token") != kToken) res.status = 401;
      res.set_content("<p>private</p>", "text/html");
    });
    s.Get("/index.htm", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      res.set_content(index_, "text/html");
    });
    s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("missing", "text/html");
    });
    EXPECT_TRUE(server_.Start());
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::string Other(const std::string& path) const { return "http://localhost:" + std::to_string(server_.port()) + path; }

  // An index page at /index.htm linking to every target, one a line.
  void Index(const std::vector<std::string>& targets, char quote = '"') {
    std::string body = "<p>links</p>\n";
    for (const std::string& t : targets) body += std::string("<a href=") + quote + t + quote + ">x</a>\n";
    std::lock_guard<std::mutex> lock(mu_);
    index_ = body;
  }

  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.clear();
    apiCalls_ = 0;
    draftCalls_ = 0;
  }
  int Count(const std::string& target) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.target == target; }));
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back({req.target, req.get_header_value("Host"), req.get_header_value("X-Token")});
  }

  std::mutex mu_;
  std::vector<Seen> seen_;
  std::string index_;
  std::atomic<int> apiCalls_{0};
  std::atomic<int> draftCalls_{0};
  TestServer server_;  // last: stopped before what its handlers use goes
};

class CliLiveWebTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\n")); }

  SubprocessResult Run(const std::vector<std::string>& args, const Env& extra = {}) {
    SubprocessSpec job;
    job.argv = {kCli, "--settings", settings_, "--connections", "1"};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = {{"LC_ALL", ""},  {"LC_MESSAGES", ""}, {"LANG", "C"},      {"XDG_CONFIG_HOME", dir_.File("config")},
               {"HOME", dir_.path()}, {"no_proxy", "*"}, {"NO_PROXY", "*"}, {"http_proxy", ""}};
    for (const auto& e : extra) {
      std::erase_if(job.env, [&](const auto& have) { return have.first == e.first; });
      job.env.push_back(e);
    }
    job.unset = {"LINTROVE_PASSWORD"};
    job.cwd = dir_.path();
    job.timeoutSeconds = 60;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  // The JSON queue's kind (and rule) by url.
  std::map<std::string, std::string> Kinds(const std::string& path, std::map<std::string, std::string>* rules = nullptr) {
    Json root;
    std::map<std::string, std::string> out;
    EXPECT_TRUE(ReadJson(ReadWholeFile(path), &root));
    for (const Json& o : root.items) {
      const Json* url = o.Get("url");
      const Json* kind = o.Get("kind");
      if (url == nullptr || kind == nullptr || url->kind != Json::kString) continue;
      out[url->text] = kind->kind == Json::kString ? kind->text : "null";
      const Json* rule = o.Get("rule");
      if (rules != nullptr && rule != nullptr) (*rules)[url->text] = rule->text;
    }
    return out;
  }

  // SARIF results as (ruleId, level), JUnit failures and Markdown failure rows.
  std::vector<std::pair<std::string, std::string>> SarifLevels(const std::string& path) {
    Json root;
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_TRUE(ReadJson(ReadWholeFile(path), &root));
    for (const Json& r : root.Get("runs")->items.at(0).Get("results")->items) {
      out.emplace_back(r.Get("ruleId")->text, r.Get("level")->text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string Report() { return ReadWholeFile(dir_.File("lintrv00.LOG")); }
  // The report of the run that said so ("...; report lintrv03.LOG").
  std::string ReportOf(const SubprocessResult& r) {
    const size_t at = r.err.rfind("report lintrv");
    return at == std::string::npos ? "" : ReadWholeFile(dir_.File(r.err.substr(at + 7, 12)));
  }

  TempDir dir_;
  std::string settings_ = dir_.File("LINTROVE.INI");
  std::string json_ = dir_.File("q.json"), sarif_ = dir_.File("q.sarif"), junit_ = dir_.File("q.xml"),
              markdown_ = dir_.File("q.md");
  LiveSite site_;
};

// Redirects of every status are followed; a chain of 11 is stopped; walls for
// robots are walled and fail the run only with --strict; a 403 that says the
// request count is used up is waited for and asked again.
TEST_F(CliLiveWebTest, KindsOfTheLiveWeb) {
  site_.Index({"r307", "r308", "r303", "chain/10", "chain/11", "wall999", "challenge", "cf", "members", "api",
               "limited", "draft", "waf"});
  SubprocessResult r = Run({"--json", json_, "--sarif", sarif_, site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;  // the 403 of /members
  const auto kinds = Kinds(json_);
  const std::map<std::string, std::string> want = {
      {site_.Url("/index.htm"), "ok"},      {site_.Url("/r307"), "redirect"},     {site_.Url("/r308"), "redirect"},
      {site_.Url("/r303"), "redirect"},     {site_.Url("/chain/10"), "redirect"}, {site_.Url("/chain/11"), "redirect-loop"},
      {site_.Url("/wall999"), "walled"},    {site_.Url("/challenge"), "walled"},  {site_.Url("/cf"), "walled"},
      {site_.Url("/members"), "blocked"},   {site_.Url("/api"), "ok"},           {site_.Url("/limited"), "throttled"},
      {site_.Url("/draft"), "ok"},          {site_.Url("/waf"), "walled"},
  };
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(site_.Count("/api"), 2) << "asked again once the count was given back";
  EXPECT_EQ(site_.Count("/draft"), 2);
  EXPECT_EQ(site_.Count("/limited"), 1) << "a reset beyond the longest wait is not waited for";
  EXPECT_TRUE(Contains(r.err, "4 walled by anti-robot checks; 4 not failing the run")) << r.err;
  EXPECT_TRUE(Contains(Report(), "> Status: 307 (Temporary redirect)\r\n> Link to " + site_.Url("/ok.htm")));
  EXPECT_TRUE(Contains(Report(), "> Redirect chain stopped after 10\r\n")) << Report();
  EXPECT_TRUE(Contains(ReadWholeFile(json_), "\"status_text\": \"Temporary redirect \xE2\x86\x92 redirect chain stopped after 10\""))
      << ReadWholeFile(json_);
  const auto levels = SarifLevels(sarif_);
  const std::vector<std::pair<std::string, std::string>> wantLevels = {
      {"blocked", "warning"}, {"redirect-loop", "error"}, {"throttled", "warning"},
      {"walled", "note"},     {"walled", "note"},         {"walled", "note"},     {"walled", "note"}};
  EXPECT_EQ(levels, wantLevels);

  // Without what really fails, the walls alone fail nothing, but with --strict.
  site_.Index({"r308", "wall999", "challenge"});
  EXPECT_EQ(Run({site_.Url("/index.htm")}).exitStatus, 0);
  r = Run({"--strict", "--sarif", sarif_, site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(SarifLevels(sarif_), (std::vector<std::pair<std::string, std::string>>{{"walled", "warning"},
                                                                                   {"walled", "warning"}}));
}

// --accept and --warn, for every host or for one: every output agrees with
// the exit status.
TEST_F(CliLiveWebTest, StatusPolicyIsOneVerdict) {
  site_.Index({"ok.htm", "members", "gone.htm"});
  const struct {
    const char* what;
    std::vector<std::string> policy;
    int exit;
    size_t junitFailures, markdownRows;
    std::vector<std::pair<std::string, std::string>> sarif;
  } cases[] = {
      {"none", {}, 1, 2, 2, {{"blocked", "warning"}, {"broken", "error"}}},
      {"403 and 404 accepted", {"--accept", "403,404"}, 0, 0, 0, {}},
      {"a range", {"--accept", "400..404"}, 0, 0, 0, {}},
      {"for this host", {"--accept", "127.0.0.1=403", "--accept", "127.0.0.1=404"}, 0, 0, 0, {}},
      {"for another host", {"--accept", "example.org=403,404"}, 1, 2, 2, {{"blocked", "warning"}, {"broken", "error"}}},
      {"warned", {"--warn", "blocked,broken"}, 0, 0, 0, {{"blocked", "note"}, {"broken", "note"}}},
      {"one warned", {"--warn", "127.0.0.1=blocked"}, 1, 1, 1, {{"blocked", "note"}, {"broken", "error"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.policy;
    args.insert(args.end(), {"--json", json_, "--sarif", sarif_, "--junit", junit_, "--markdown", markdown_,
                             site_.Url("/index.htm")});
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, c.exit) << r.err;
    EXPECT_EQ(SarifLevels(sarif_), c.sarif);
    EXPECT_EQ(Occurrences(ReadWholeFile(junit_), "<failure "), c.junitFailures);
    // The SARIF log and the JUnit file are valid, notes and passes included.
    testsupport::SubprocessResult check = clireporttest::Check({"sarif", sarif_, clireporttest::SchemaPath()});
    EXPECT_EQ(check.exitStatus, 0) << clireporttest::Describe(check);
    check = clireporttest::Check({"junit", junit_});
    EXPECT_EQ(check.exitStatus, 0) << clireporttest::Describe(check);
    EXPECT_EQ(Occurrences(ReadWholeFile(junit_), "(not failing the run)</system-out>"), c.policy.empty() || c.policy[0] != "--warn" ? 0u : 2u - c.junitFailures);
    EXPECT_EQ(Occurrences(ReadWholeFile(markdown_), "| " + site_.Url("/")), c.markdownRows) << ReadWholeFile(markdown_);
    EXPECT_EQ(Contains(r.err, "broken"), c.exit == 1 || c.policy[0] == "--warn") << r.err;
  }
  // A value that is none is refused before anything is asked for.
  site_.Forget();
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--accept", "40x"},
                                              {"--accept", "200..99"}, {"--warn", "fine"}, {"--warn", "=broken"}}) {
    SubprocessResult r = Run({bad[0], bad[1], site_.Url("/index.htm")});
    EXPECT_EQ(r.exitStatus, 2) << bad[1];
    EXPECT_TRUE(Contains(r.err, bad[0] + " refused")) << r.err;
  }
  EXPECT_TRUE(site_.Requests().empty());
}

// With --exclude-302 a 302 to a missing page fails nothing: not the exit
// status, not the summary, SARIF, JUnit, Markdown nor the baseline's "new".
TEST_F(CliLiveWebTest, Exclude302AgreesEverywhere) {
  ASSERT_EQ(Run({"--json", json_, site_.Url("/ok.htm")}).exitStatus, 0);  // the baseline: nothing failing
  const std::string baseline = dir_.File("base.json");
  std::rename(json_.c_str(), baseline.c_str());
  SubprocessResult r = Run({"--exclude-302", "--baseline", baseline, "--sarif", sarif_, "--junit", junit_, "--markdown",
                            markdown_, site_.Url("/r302")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 checked: 0 ok, 1 redirected; 0 new, 0 known, 0 fixed")) << r.err;
  EXPECT_TRUE(SarifLevels(sarif_).empty());
  EXPECT_EQ(Occurrences(ReadWholeFile(junit_), "<failure "), 0u);
  EXPECT_FALSE(Contains(ReadWholeFile(markdown_), "| broken |")) << ReadWholeFile(markdown_);
  // Without it, the same run fails, and says so everywhere.
  r = Run({"--no-exclude-302", "--baseline", baseline, "--sarif", sarif_, site_.Url("/r302")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 broken; 1 new")) << r.err;
}

// Exclude, include over exclude, remap, a rules file with comments, rules
// from the settings; an invalid pattern refused before the run with its
// position.
TEST_F(CliLiveWebTest, AddressRules) {
  site_.Index({"wall999", "challenge", "cf", "gone.htm"});
  const std::string rules = dir_.File("lintrove.rules");
  ASSERT_TRUE(WriteWholeFile(rules, "# robots' walls\n"
                                    "exclude .*/(wall999|challenge)\n"
                                    "\n"
                                    "  include .*/challenge   # checked all the same\n"
                                    "remap (.*)/gone\\.htm $1/ok.htm\n"));
  std::map<std::string, std::string> ruleOf;
  SubprocessResult r = Run({"--rules", rules, "--exclude", ".*/cf", "--json", json_, site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const auto kinds = Kinds(json_, &ruleOf);
  EXPECT_EQ(kinds.at(site_.Url("/wall999")), "skipped");
  EXPECT_EQ(ruleOf[site_.Url("/wall999")], ".*/(wall999|challenge)");
  EXPECT_EQ(kinds.at(site_.Url("/challenge")), "walled");
  EXPECT_EQ(kinds.at(site_.Url("/cf")), "skipped");
  EXPECT_EQ(ruleOf[site_.Url("/cf")], ".*/cf");
  EXPECT_EQ(kinds.at(site_.Url("/ok.htm")), "ok") << "the remapped address is the one checked";
  EXPECT_EQ(site_.Count("/wall999") + site_.Count("/cf") + site_.Count("/gone.htm"), 0);
  EXPECT_TRUE(Contains(ReadWholeFile(json_), "\"address\": \"gone.htm\"")) << "the queue keeps the address as written";

  // The settings' [Rules] apply as well; the command line's are not saved.
  ASSERT_TRUE(WriteWholeFile(settings_, "[Rules]\nExclude1=.*/challenge\n"));
  site_.Forget();
  r = Run({"--exclude", ".*/cf", "--json", json_, site_.Url("/index.htm")});
  EXPECT_EQ(site_.Count("/challenge") + site_.Count("/cf"), 0);
  EXPECT_FALSE(Contains(ReadWholeFile(settings_), ".*/cf"));

  // Refused before anything is asked, with where the pattern is wrong.
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\n"));
  site_.Forget();
  const struct {
    std::vector<std::string> args;
    std::string said;
  } bad[] = {
      {{"--exclude", "a(b"}, "at character 2"},
      {{"--include", "*x"}, "at character 1"},
      {{"--remap", "[a-"}, "not of the form"},
      {{"--remap", "a[b c"}, "at character 2"},
      {{"--rules", dir_.File("none.rules")}, "cannot read the rules file"},
  };
  for (const auto& b : bad) {
    std::vector<std::string> args = b.args;
    args.push_back(site_.Url("/index.htm"));
    r = Run(args);
    EXPECT_EQ(r.exitStatus, 2) << b.args[1];
    EXPECT_TRUE(Contains(r.err, b.said)) << r.err;
  }
  ASSERT_TRUE(WriteWholeFile(rules, "exclude ok\nfrobnicate .*\n"));
  r = Run({"--rules", rules, site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(Contains(r.err, "line 2: 'frobnicate' is no rule")) << r.err;
  EXPECT_TRUE(site_.Requests().empty());
}

// A header for one host goes to that host only, takes its value from the
// environment, and is written nowhere.
TEST_F(CliLiveWebTest, HeaderForOneHostOnly) {
  site_.Index({"private.htm", site_.Other("/ok.htm"), site_.Other("/r307"), "away"});
  // One request at a time, and with the look-ahead, which asks for the same.
  for (const char* connections : {"1", "8"}) {
    SCOPED_TRACE(connections);
    site_.Forget();
    SubprocessResult r = Run({"--connections", connections, "--external-links", "--header",
                              "127.0.0.1: X-Token: $LT_TOKEN", "--json", json_, "--sarif", sarif_, "--print",
                              site_.Url("/index.htm")},
                             {{"LT_TOKEN", kToken}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    int local = 0, other = 0;
    for (const Seen& s : site_.Requests()) {
      if (s.host.rfind("127.0.0.1", 0) == 0) {
        ++local;
        EXPECT_EQ(s.token, kToken) << s.target;
      } else {
        ++other;
        EXPECT_EQ(s.token, "") << "sent to " << s.host << s.target;
      }
    }
    EXPECT_GT(local, 1);
    EXPECT_GE(other, 3) << "ok.htm, r307 and its target, and where /away leads";
    for (const std::string& text : {r.out, r.err, ReportOf(r), ReadWholeFile(json_), ReadWholeFile(sarif_),
                                    ReadWholeFile(settings_)}) {
      EXPECT_FALSE(Contains(text, kToken));
    }
  }
  // Never in clear on the command line; an unset variable is said.
  site_.Forget();
  SubprocessResult r = Run({"--header", std::string("127.0.0.1: X-Token: ") + kToken, site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_FALSE(Contains(r.err, kToken));
  r = Run({"--header", "127.0.0.1: X-Token: $LT_NOT_SET", site_.Url("/index.htm")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(Contains(r.err, "LT_NOT_SET, which is not set")) << r.err;
  EXPECT_TRUE(site_.Requests().empty());
}

// A path with blanks, quotes, '<', '>' and 'é' reaches the server
// %-encoded as a browser asks for it, while the queue keeps it as written;
// an internationalized host is asked for by its punycode form.
TEST_F(CliLiveWebTest, AddressesAsABrowserSendsThem) {
  site_.Index({"a b/\"q\"/<x>/caf\xC3\xA9.htm?k=a\"b"}, '\'');
  SubprocessResult r = Run({"--json", json_, site_.Url("/index.htm")});
  EXPECT_EQ(site_.Count("/a%20b/%22q%22/%3Cx%3E/caf%C3%A9.htm?k=a%22b"), 1) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(json_), "caf\xC3\xA9.htm")) << ReadWholeFile(json_);

  // A page compressed unasked is read as the browser shows it, its links
  // found; nothing asks for compression.
  site_.Forget();
  r = Run({site_.Url("/packed.htm")});
  EXPECT_EQ(site_.Count("/found.htm"), 1) << r.err;

  // Through a proxy, which sees the name the request is for.
  std::string seen;
  std::mutex seenMu;
  TestServer proxy;
  proxy.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(seenMu);
    seen = req.target;
    res.set_content("<p>via proxy</p>", "text/html");
  });
  ASSERT_TRUE(proxy.Start());
  r = Run({"http://b\xC3\xBC" "cher.example/"}, {{"http_proxy", proxy.Url("")}, {"no_proxy", ""}, {"NO_PROXY", ""}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::lock_guard<std::mutex> lock(seenMu);
  EXPECT_EQ(seen, "http://xn--bcher-kva.example/");
}

}  // namespace

namespace {

/// A site of its own for the soft-404 cases: its index links to what
/// `links` names; every path is answered by `answer`.
class SmallSite {
 public:
  explicit SmallSite(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    server_.http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      paths_.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.http().Get(".*", std::move(answer));
    EXPECT_TRUE(server_.Start());
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  int Probes() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count_if(paths_.begin(), paths_.end(),
                                          [](const std::string& p) { return p.find("/lintrove-") != std::string::npos; }));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> paths_;
  TestServer server_;
};

std::string Links(const std::vector<std::string>& hrefs) {
  std::string body = "<p>index</p>";
  for (const std::string& h : hrefs) body += "<a href=\"" + h + "\">x</a>\n";
  return body;
}

}  // namespace

// Soft 404s, with --soft-404: a site that answers what is missing with its
// "not found" page and a 200, one that sends it to its home page, one whose
// real pages differ only in a number, one that answers 404 as it should.
TEST_F(CliLiveWebTest, Soft404s) {
  SmallSite notFound([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/docs/index.htm") return res.set_content(Links({"real.htm", "missing.htm", "/gone/2024.htm"}), "text/html");
    if (req.path == "/docs/real.htm") return res.set_content("<h1>Real</h1><p>content</p>", "text/html");
    // An image the scan checks before the rest of the page is read.
    res.set_content("<h1>Page not found</h1><img src=\"/logo.gif\"><p>No page at " + req.path + " (error 404)</p>" +
                        std::string(20000, ' ') + "<p>Try the search.</p>",
                    "text/html");
  });
  SmallSite toHome([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") return res.set_content("<h1>Home</h1>", "text/html");
    if (req.path == "/docs/index.htm") return res.set_content(Links({"real.htm", "/old/page.htm", "/"}), "text/html");
    if (req.path == "/docs/real.htm") return res.set_content("<h1>Real</h1>", "text/html");
    res.status = 302;
    res.set_header("Location", "/");
  });
  SmallSite numbered([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/item/index.htm") return res.set_content(Links({"1", "2", "37"}), "text/html");
    if (req.path == "/item/1" || req.path == "/item/2" || req.path == "/item/37")
      return res.set_content("<h1>Item " + req.path.substr(6) + "</h1><p>Price: 1" + req.path.substr(6) + "0</p>", "text/html");
    res.set_content("<h1>Nothing here</h1>", "text/html");
  });
  SmallSite proper([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/docs/index.htm") return res.set_content(Links({"a.htm", "b.htm"}), "text/html");
    if (req.path == "/docs/a.htm" || req.path == "/docs/b.htm") return res.set_content("<p>same page</p>", "text/html");
    res.status = 404;
  });
  const struct {
    const char* what;
    SmallSite* site;
    std::string start;
    int exit;
    std::map<std::string, std::string> soft;  // path: kind, for the pages that are not ok
  } cases[] = {
      {"not found with a 200", &notFound, "/docs/index.htm", 1,
       {{"/docs/missing.htm", "soft-404"}, {"/gone/2024.htm", "soft-404"}}},
      {"sent to the home page", &toHome, "/docs/index.htm", 1, {{"/old/page.htm", "soft-404"}}},
      {"pages that differ in a number", &numbered, "/item/index.htm", 0, {}},
      {"a proper 404", &proper, "/docs/index.htm", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SubprocessResult r = Run({"--soft-404", "--image-sizes", "--json", json_, c.site->Url(c.start)});
    EXPECT_EQ(r.exitStatus, c.exit) << r.err;
    std::map<std::string, std::string> notOk;
    for (const auto& [url, kind] : Kinds(json_)) {
      if (kind != "ok" && kind != "redirect") notOk[url.substr(c.site->Url("").size())] = kind;
    }
    EXPECT_EQ(notOk, c.soft);
    EXPECT_EQ(c.site->Probes(), 1) << "one probe per host";
    if (!c.soft.empty()) {
      EXPECT_TRUE(Contains(ReportOf(r), "> Soft 404: the server answers an address that does not exist with this page\r\n"))
          << ReportOf(r);
    }
  }
  // Without the option nothing is asked beyond the pages.
  SubprocessResult r = Run({"--no-soft-404", "--json", json_, notFound.Url("/docs/index.htm")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(notFound.Probes(), 1);
}

// A checked item's annotation begins at its last tab: a start address that
// holds a tab of its own is the page its links are found on, whole.
TEST_F(CliLiveWebTest, AStartAddressWithATabIsItsLinksPageWhole) {
  const std::string start = site_.Url("/tab\ty.htm");
  SubprocessResult r = Run({start});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string report = ReportOf(r);
  EXPECT_NE(report.find("> Link in " + start + "\r\n"), std::string::npos) << report;
}
