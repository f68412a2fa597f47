// lintrove-cli's cache of answers kept between runs: a second run against a
// site that sends validators asks only whether each answer changed and gives
// the same report, queue and JSON; what changed, broke or failed is asked
// again; a server that ignores the conditions still gives correct results; a
// damaged, cut, foreign or newer cache file is set aside with one line; two
// runs at once share the file; a local tree re-reads only what was edited.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

constexpr char kCli[] = LINTROVE_CLI_PATH;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// A site whose pages carry an ETag and a Last-Modified and that answers a
/// matching condition with 304, as nginx does (unless `validators` is off:
/// then every request gets its 200). Counts what it was asked.
class ValidatingSite {
 public:
  ValidatingSite() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      ++requests_;
      const bool conditional = req.has_header("If-None-Match") || req.has_header("If-Modified-Since");
      if (conditional) ++conditional_;
      for (const auto& [name, value] : req.headers) headersSeen_ += name + ": " + value + "\n";
      if (req.path == "/slow.htm") std::this_thread::sleep_for(std::chrono::seconds(3));
      if (req.path == "/moved") {
        res.set_redirect("/target.htm", 302);
        return;
      }
      if (auto to = redirects_.find(req.path); to != redirects_.end()) {
        res.set_redirect(to->second.first, to->second.second);
        return;
      }
      auto it = pages_.find(req.path);
      // Below /soft/ (and where the soft-404 probe asks), what is missing is
      // a page that says so, with a 200.
      static const std::string kSoftMissing = "<html><h1>Sorry, nothing here</h1></html>";
      const std::string* body = it != pages_.end() ? &it->second : nullptr;
      if (body == nullptr && (req.path.rfind("/soft/", 0) == 0 || req.path.rfind("/lintrove-", 0) == 0))
        body = &kSoftMissing;
      if (body == nullptr) {
        res.status = 404;
        return;
      }
      const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(*body)) + "\"";
      if (validators) {
        res.set_header("ETag", etag);
        res.set_header("Last-Modified", "Sat, 02 Jan 2027 10:00:00 GMT");
        if (req.get_header_value("If-None-Match") == etag) {
          ++notModified_;
          res.status = 304;
          return;
        }
      }
      bodyBytes_ += body->size();
      auto type = types_.find(req.path);
      res.set_content(*body, type != types_.end() ? type->second : "text/html");
    });
    server_.Start();
  }

  void Set(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mu_);
    pages_[path] = body;
  }
  // A page served with its own Content-Type.
  void Set(const std::string& path, const std::string& body, const std::string& type) {
    Set(path, body);
    std::lock_guard<std::mutex> lock(mu_);
    types_[path] = type;
  }
  void Redirect(const std::string& path, const std::string& to, int status) {
    std::lock_guard<std::mutex> lock(mu_);
    redirects_[path] = {to, status};
  }
  void Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    pages_.erase(path);
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_ = conditional_ = notModified_ = 0;
    bodyBytes_ = 0;
  }
  int requests() { return requests_; }
  int conditional() { return conditional_; }
  int notModified() { return notModified_; }
  size_t bodyBytes() { return bodyBytes_; }
  std::string headersSeen() {
    std::lock_guard<std::mutex> lock(mu_);
    return headersSeen_;
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }

  std::atomic<bool> validators{true};

 private:
  std::mutex mu_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> types_;
  std::map<std::string, std::pair<std::string, int>> redirects_;
  std::string headersSeen_;
  std::atomic<int> requests_{0}, conditional_{0}, notModified_{0};
  std::atomic<size_t> bodyBytes_{0};
  TestServer server_;
};

/// One run's outputs: the report after its dated header line, the JSON and
/// standard error.
struct RunOutputs {
  SubprocessResult r;
  std::string report, json;
};

class CliCacheTest : public ::testing::Test {
 protected:
  RunOutputs Run(const std::string& address, std::vector<std::string> args) {
    SubprocessSpec job;
    job.argv = {kCli, "--settings", dir_.File("lintrove.ini"), "--print", "--json", dir_.File("out.json"),
                "--everything", "--image-sizes"};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.argv.push_back(address);
    job.env = {{"LC_ALL", ""}, {"LANG", "C"}, {"HOME", dir_.path()}, {"XDG_CONFIG_HOME", dir_.path()},
               {"no_proxy", "*"}, {"LT_CACHE_TOKEN", "sesame"}};
    job.unset = {"LINTROVE_PASSWORD", "http_proxy", "https_proxy"};
    job.cwd = dir_.path();
    RunOutputs out;
    out.r = RunSubprocess(job);
    const size_t firstLine = out.r.out.find('\n');
    out.report = firstLine == std::string::npos ? out.r.out : out.r.out.substr(firstLine + 1);
    ReadWholeFile(dir_.File("out.json"), &out.json);
    return out;
  }
  RunOutputs RunCached(const std::string& address, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--cache", cache_};
    args.insert(args.end(), more.begin(), more.end());
    return Run(address, args);
  }

  void ServeSmallSite() {
    site_.Set("/index.htm",
              "<html><a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a> <img src=\"logo.gif\">"
              "<a href=\"/moved\">moved</a> <a href=\"c\t.htm\">written with a tab</a></html>");
    site_.Set("/a.htm", "<a href=\"index.htm\">home</a> <a href=\"c.htm\">c</a>");
    site_.Set("/b.htm", "<a href=\"a.htm\">a</a>");
    site_.Set("/c.htm", "<img src=\"logo.gif\"> the end");
    site_.Set("/logo.gif", std::string(3000, 'g'));
    site_.Set("/target.htm", "<a href=\"b.htm\">b</a>");
  }

  TempDir dir_;
  ValidatingSite site_;
  const std::string cache_ = dir_.File("answers.cache");
};

TEST_F(CliCacheTest, WarmRunAsksOnlyConditionallyAndGivesTheSameVerdict) {
  ServeSmallSite();
  const std::string start = site_.Url("/index.htm");
  const RunOutputs plain = Run(start, {});
  ASSERT_EQ(plain.r.exitStatus, 0) << plain.r.err;
  const RunOutputs cold = RunCached(start);
  ASSERT_EQ(cold.r.exitStatus, 0) << cold.r.err;
  EXPECT_TRUE(fs::exists(cache_));
  site_.Forget();
  const RunOutputs warm = RunCached(start);
  ASSERT_EQ(warm.r.exitStatus, 0) << warm.r.err;

  // Every request of the warm run but the redirect's (which has no
  // validators) asked whether its answer changed, and got a 304: no body
  // came again, not even for the redirect's target fetched ahead.
  EXPECT_GT(site_.requests(), 1);
  EXPECT_EQ(site_.conditional(), site_.requests() - 1);
  EXPECT_EQ(site_.notModified(), site_.requests() - 1);
  EXPECT_EQ(site_.bodyBytes(), 0u);
  EXPECT_EQ(warm.report, cold.report);
  EXPECT_EQ(warm.report, plain.report);
  EXPECT_EQ(warm.json, cold.json);
  EXPECT_EQ(warm.json, plain.json);
  EXPECT_TRUE(Contains(warm.r.err, "7 checked, 7 unchanged")) << warm.r.err;

  // Bypass local cache asks everything again whole and keeps the new answers.
  site_.Forget();
  const RunOutputs reload = RunCached(start, {"--bypass-local-cache"});
  EXPECT_EQ(site_.conditional(), 0);
  EXPECT_GT(site_.bodyBytes(), 0u);
  EXPECT_EQ(reload.json, plain.json);
  EXPECT_TRUE(Contains(reload.r.err, "7 checked, 0 unchanged")) << reload.r.err;
  site_.Forget();
  RunCached(start);
  EXPECT_EQ(site_.bodyBytes(), 0u);

  // --no-cache neither reads nor writes it.
  const auto before = fs::last_write_time(cache_);
  site_.Forget();
  const RunOutputs off = RunCached(start, {"--no-cache"});
  EXPECT_EQ(site_.conditional(), 0);
  EXPECT_EQ(fs::last_write_time(cache_), before);
  EXPECT_EQ(off.json, plain.json);
}

TEST_F(CliCacheTest, ChangesBetweenRunsAreFoundAndFailuresAskedAgain) {
  ServeSmallSite();
  site_.Set("/index.htm", "<a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a> <a href=\"missing.htm\">m</a>");
  const std::string start = site_.Url("/index.htm");
  const RunOutputs first = RunCached(start);
  ASSERT_EQ(first.r.exitStatus, 1) << first.r.err;  // missing.htm is broken

  // a.htm gets a new link, b.htm goes away, missing.htm comes.
  site_.Set("/a.htm", "<a href=\"index.htm\">home</a> <a href=\"new.htm\">new</a>");
  site_.Set("/new.htm", "new");
  site_.Remove("/b.htm");
  site_.Set("/missing.htm", "here now");
  const RunOutputs warm = RunCached(start);
  const RunOutputs plain = Run(start, {});
  EXPECT_EQ(warm.report, plain.report);
  EXPECT_EQ(warm.json, plain.json);
  EXPECT_TRUE(Contains(warm.json, "new.htm")) << warm.json;
  EXPECT_TRUE(Contains(warm.report, "b.htm")) << warm.report;
  EXPECT_EQ(warm.r.exitStatus, plain.r.exitStatus);
}

TEST_F(CliCacheTest, AServerThatIgnoresConditionsGivesCorrectResults) {
  ServeSmallSite();
  const std::string start = site_.Url("/index.htm");
  const RunOutputs cold = RunCached(start);
  site_.validators = false;
  site_.Set("/c.htm", "changed <a href=\"gone.htm\">gone</a>");
  site_.Forget();
  const RunOutputs warm = RunCached(start);
  const RunOutputs plain = Run(start, {});
  EXPECT_EQ(site_.notModified(), 0);
  EXPECT_EQ(warm.report, plain.report);
  EXPECT_EQ(warm.json, plain.json);
  EXPECT_TRUE(Contains(warm.json, "gone.htm"));
  EXPECT_NE(cold.json, warm.json);
}

TEST_F(CliCacheTest, AnUnusableCacheFileIsSetAsideWithOneLine) {
  ServeSmallSite();
  const std::string start = site_.Url("/index.htm");
  const RunOutputs plain = Run(start, {});
  ASSERT_EQ(RunCached(start).r.exitStatus, 0);
  std::string good;
  ASSERT_TRUE(ReadWholeFile(cache_, &good));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut", good.substr(0, good.size() / 2)},
      {"miscounted", good.substr(0, good.rfind("end\t")) + "end\t999\n"},
      {"damaged", "lintrove-cache 1\nU\thttp://x/\tnot a time\n" + good.substr(good.find('\n') + 1)},
      {"foreign", "[Init]\nbCLL=1\n"},
      {"newer", "lintrove-cache 9\nwhatever\n"},
      {"empty", ""},
      {"binary", std::string("\0\xff\xfe garbage", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(cache_, c.text));
    fs::remove(cache_ + ".bad");
    const RunOutputs run = RunCached(start);
    EXPECT_EQ(run.r.exitStatus, 0) << run.r.err;
    EXPECT_EQ(run.json, plain.json);
    EXPECT_EQ(run.report, plain.report);
    std::string bad;
    ASSERT_TRUE(ReadWholeFile(cache_ + ".bad", &bad));
    EXPECT_EQ(bad, c.text);
    EXPECT_TRUE(Contains(run.r.err, cache_ + ".bad")) << run.r.err;
    std::string fresh;
    ASSERT_TRUE(ReadWholeFile(cache_, &fresh));
    EXPECT_EQ(fresh.rfind("lintrove-cache 1\n", 0), 0u);
    // The fresh file is used by the next run, without a line.
    const RunOutputs next = RunCached(start);
    EXPECT_FALSE(Contains(next.r.err, ".bad")) << next.r.err;
    EXPECT_EQ(next.json, plain.json);
  }
}

TEST_F(CliCacheTest, TwoRunsAtOnceShareTheFile) {
  ServeSmallSite();
  const std::string start = site_.Url("/index.htm");
  const RunOutputs plain = Run(start, {});
  RunOutputs a, b;
  std::thread other([&] { b = RunCached(start, {"--json", dir_.File("b.json")}); });
  a = RunCached(start);
  other.join();
  EXPECT_EQ(a.r.exitStatus, 0) << a.r.err;
  EXPECT_EQ(b.r.exitStatus, 0) << b.r.err;
  EXPECT_FALSE(Contains(a.r.err + b.r.err, ".bad"));
  site_.Forget();
  const RunOutputs warm = RunCached(start);
  EXPECT_FALSE(Contains(warm.r.err, ".bad")) << warm.r.err;
  EXPECT_EQ(warm.json, plain.json);
  EXPECT_EQ(site_.bodyBytes(), 0u);
}

TEST_F(CliCacheTest, ALocalTreeRereadsOnlyTheEditedFileAndOutsideAnswersWithinTheirAge) {
  ServeSmallSite();
  fs::create_directories(dir_.File("site"));
  const std::string outside = site_.Url("/a.htm");
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/index.htm"),
                             "<a href=\"one.htm\">1</a> <a href=\"two.htm\">2</a> <a href=\"" + outside + "\">x</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/one.htm"), "<a href=\"two.htm\">2</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/two.htm"), "<a href=\"index.htm\">home</a>"));
  const std::string start = dir_.File("site/index.htm");
  const RunOutputs cold = RunCached(start, {"--external-links"});
  ASSERT_EQ(cold.r.exitStatus, 0) << cold.r.err;

  ASSERT_TRUE(WriteWholeFile(dir_.File("site/one.htm"), "<a href=\"two.htm\">2</a> <a href=\"three.htm\">3</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/three.htm"), "three"));
  site_.Forget();
  const RunOutputs warm = RunCached(start, {"--external-links"});
  const int asked = site_.requests();
  const RunOutputs plain = Run(start, {"--external-links"});
  EXPECT_EQ(warm.json, plain.json);
  EXPECT_EQ(warm.report, plain.report);
  // Of the four pages only the edited one and the new one were read; the
  // outside address was answered from the cache without a request.
  EXPECT_TRUE(Contains(warm.r.err, "5 checked, 3 unchanged")) << warm.r.err;
  EXPECT_EQ(asked, 0);
}

TEST_F(CliCacheTest, AnInterruptedRunKeepsWhatItLearnt) {
  ServeSmallSite();
  site_.Set("/index.htm", "<a href=\"a.htm\">a</a> <a href=\"slow.htm\">slow</a> <a href=\"b.htm\">b</a>");
  site_.Set("/slow.htm", "slow");
  SubprocessSpec job;
  job.argv = {kCli, "--settings", dir_.File("lintrove.ini"), "--connections", "1", "--cache", cache_,
              site_.Url("/index.htm")};
  job.env = {{"LC_ALL", ""}, {"LANG", "C"}, {"HOME", dir_.path()}, {"XDG_CONFIG_HOME", dir_.path()}};
  job.cwd = dir_.path();
  const auto start = std::chrono::steady_clock::now();
  job.signalWhen = [&](pid_t) { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500); };
  job.signal = SIGINT;
  const SubprocessResult r = RunSubprocess(job);
  ASSERT_TRUE(r.signalSent);
  std::string cache;
  ASSERT_TRUE(ReadWholeFile(cache_, &cache)) << r.err;
  EXPECT_TRUE(Contains(cache, site_.Url("/a.htm"))) << cache;
  EXPECT_FALSE(Contains(cache, site_.Url("/b.htm"))) << cache;
}

TEST_F(CliCacheTest, ValidatorsThatWouldAddHeadersAreNotSent) {
  site_.Set("/index.htm", "home");
  const std::string url = site_.Url("/index.htm");
  ASSERT_TRUE(WriteWholeFile(cache_, "lintrove-cache 1\nU\t" + url + "\t1\t200\t\t4\t1\t\"x\"\\r\\nX-Planted: 1" +
                                         "\tMon\\nX-Other: 2\t0\t1\t0\nend\t1\n"));
  const RunOutputs run = RunCached(url);
  EXPECT_EQ(run.r.exitStatus, 0) << run.r.err;
  EXPECT_FALSE(Contains(run.r.err, ".bad")) << run.r.err;
  EXPECT_FALSE(Contains(site_.headersSeen(), "X-Planted")) << site_.headersSeen();
  EXPECT_FALSE(Contains(site_.headersSeen(), "X-Other")) << site_.headersSeen();
  EXPECT_EQ(site_.conditional(), 0);
}

TEST_F(CliCacheTest, AtMostCacheSizeEntriesAreKeptTheNewestFirst) {
  ServeSmallSite();
  ASSERT_EQ(RunCached(site_.Url("/index.htm"), {"--cache-size", "3"}).r.exitStatus, 0);
  std::string cache;
  ASSERT_TRUE(ReadWholeFile(cache_, &cache));
  EXPECT_TRUE(Contains(cache, "\nend\t3\n")) << cache;
}

TEST_F(CliCacheTest, TheCacheOptionsAreSavedOnlyWithSave) {
  ServeSmallSite();
  const std::string start = site_.Url("/index.htm");
  ASSERT_EQ(RunCached(start, {"--cache-max-age", "2h"}).r.exitStatus, 0);
  std::string ini;
  ReadWholeFile(dir_.File("lintrove.ini"), &ini);
  EXPECT_FALSE(Contains(ini, "Cache")) << ini;
  fs::remove(cache_);
  // A relative name is saved as the file it names.
  ASSERT_EQ(Run(start, {"--cache", "answers.cache", "--cache-max-age", "2h", "--save"}).r.exitStatus, 0);
  ReadWholeFile(dir_.File("lintrove.ini"), &ini);
  EXPECT_TRUE(Contains(ini, "Cache=" + cache_ + "\n") || Contains(ini, "Cache=" + cache_ + "\r")) << ini;
  EXPECT_TRUE(Contains(ini, "CacheMaxAge=2h")) << ini;
  // The next run without --cache uses the saved file.
  site_.Forget();
  const RunOutputs next = Run(start, {});
  EXPECT_GT(site_.notModified(), 0);
  EXPECT_TRUE(Contains(next.r.err, "unchanged")) << next.r.err;
}

// The sample site, served over HTTP and read as a folder: every output of a
// warm run is the one a run without the cache writes.
TEST_F(CliCacheTest, TheSampleSiteGivesTheSameOutputsWarmAsWithoutTheCache) {
  const fs::path sample = fs::path(LINTROVE_SOURCE_DIR) / "examples/site";
  for (const auto& file : fs::recursive_directory_iterator(sample)) {
    if (!file.is_regular_file()) continue;
    std::string body;
    ASSERT_TRUE(ReadWholeFile(file.path().string(), &body));
    site_.Set("/" + fs::relative(file.path(), sample).string(), body);
  }
  for (const std::string& start : {site_.Url("/index.htm"), (sample / "index.htm").string()}) {
    SCOPED_TRACE(start);
    fs::remove(cache_);
    auto outputs = [&](const char* tag, std::vector<std::string> more) {
      std::vector<std::string> args = {"--sarif", dir_.File(std::string(tag) + ".sarif"), "--junit",
                                        dir_.File(std::string(tag) + ".xml"), "--markdown",
                                        dir_.File(std::string(tag) + ".md"), "--json-images"};
      args.insert(args.end(), more.begin(), more.end());
      RunOutputs run = Run(start, args);
      for (const char* ext : {".sarif", ".xml", ".md"}) {
        std::string text;
        ReadWholeFile(dir_.File(std::string(tag) + ext), &text);
        run.json += text;
      }
      // Only the times of the runs may differ.
      static const std::regex kTimes(R"re((time|timestamp)="[^"]*"|"startTimeUtc": "[^"]*")re");
      run.json = std::regex_replace(run.json, kTimes, "TIME");
      return run;
    };
    const RunOutputs plain = outputs("plain", {});
    ASSERT_FALSE(plain.json.empty());
    outputs("cold", {"--cache", cache_});
    const RunOutputs warm = outputs("warm", {"--cache", cache_});
    EXPECT_TRUE(warm.report == plain.report) << warm.report << "\n---\n" << plain.report;
    EXPECT_TRUE(warm.json == plain.json) << warm.json << "\n---\n" << plain.json;
    EXPECT_EQ(warm.r.exitStatus, plain.r.exitStatus);
    EXPECT_TRUE(Contains(warm.r.err, "unchanged")) << warm.r.err;
  }
}

// A site that uses what a browser reads: stylesheets (a file, <style>, style=,
// @import), pages told apart by their Content-Type, each kind of redirect,
// a header for its host, address rules, fragments and soft 404s. With each
// set of options, a run with the first run's cache writes the report, JSON
// and SARIF of a run without it.
TEST_F(CliCacheTest, AWarmRunOfTheBuiltAndLiveSiteGivesTheOutputsOfOneWithoutTheCache) {
  site_.Set("/index.htm",
            "<html><head><link rel=\"stylesheet\" href=\"site.css\">"
            "<style>body { background: url(bg.gif) } @import 'print.css';</style></head>"
            "<body><p style=\"background-image: url('tile.gif')\">x</p>"
            "<a href=\"guide.htm#install\">install</a> <a href=\"guide.htm#gone\">gone</a>"
            "<a href=\"notes\">plain text</a> <a href=\"api\">html without an ending</a>"
            "<a href=\"/see-other\">303</a> <a href=\"/temporary\">307</a> <a href=\"/permanent\">308</a>"
            "<a href=\"old/page.htm\">remapped</a> <a href=\"private/x.htm\">excluded</a>"
            "<a href=\"style.css\">a stylesheet as text/html</a> <a href=\"soft/gone.htm\">soft 404</a>"
            "<a href=\"soft/here.htm\">there</a></body></html>");
  site_.Set("/soft/here.htm", "<a href=\"../missing-from-soft.htm\">gone</a>");
  site_.Set("/site.css", "h1 { background: url(\"img/h1.gif\") } /* url(commented.gif) */ @import url(more.css);",
            "text/css");
  site_.Set("/more.css", ".x { background: url(../missing-from-css.gif) }", "text/css");
  site_.Set("/print.css", "p { color: black }", "text/css");
  site_.Set("/style.css", "<a href=\"from-html-css.htm\">read as a page</a>");
  site_.Set("/from-html-css.htm", "ok");
  site_.Set("/bg.gif", std::string(1500, 'b'), "image/gif");
  site_.Set("/tile.gif", std::string(700, 't'), "image/gif");
  site_.Set("/img/h1.gif", std::string(300, 'h'), "image/gif");
  site_.Set("/guide.htm", "<h2 id=\"install\">Install</h2> <a href=\"#top\">top</a>");
  site_.Set("/notes", "<a href=\"never-read.htm\">not a link of a text file</a>", "text/plain");
  site_.Set("/api", "<a href=\"from-api.htm\">read</a>", "text/html; charset=utf-8");
  site_.Set("/from-api.htm", "<a href=\"missing-from-api.htm\">gone</a>");
  site_.Set("/after-303.htm", "<a href=\"missing-after-303.htm\">gone</a>");
  site_.Set("/after-307.htm", "307 target");
  site_.Set("/after-308.htm", "<img src=\"bg.gif\">");
  site_.Set("/new/page.htm", "<a href=\"missing-after-remap.htm\">gone</a>");
  site_.Redirect("/see-other", "/after-303.htm", 303);
  site_.Redirect("/temporary", "/after-307.htm", 307);
  site_.Redirect("/permanent", "/after-308.htm", 308);
  const std::string start = site_.Url("/index.htm");
  const std::vector<std::string> always = {"--header", "127.0.0.1: X-Token: $LT_CACHE_TOKEN", "--remap",
                                           "(.*)/old/(.*) $1/new/$2", "--exclude", ".*/private/.*"};
  static const std::regex kTimes(R"re((time|timestamp)="[^"]*"|"startTimeUtc": "[^"]*")re");
  auto outputs = [&](const char* tag, std::vector<std::string> more) {
    std::vector<std::string> args = always;
    args.insert(args.end(), {"--sarif", dir_.File(std::string(tag) + ".sarif")});
    args.insert(args.end(), more.begin(), more.end());
    RunOutputs run = Run(start, args);
    std::string sarif;
    ReadWholeFile(dir_.File(std::string(tag) + ".sarif"), &sarif);
    run.json = std::regex_replace(run.json + sarif, kTimes, "TIME");
    return run;
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;  // of the warm run and the run without the cache
    std::vector<std::string> before;   // of the run that filled the cache
    bool pagesReplayed;                // the warm run reads no page again
  } const cases[] = {
      {"stylesheets", {}, {}, true},
      {"without stylesheets", {"--no-css"}, {"--no-css"}, true},
      {"without stylesheets after a run that read them", {"--no-css"}, {}, false},
      {"fragments", {"--fragments"}, {"--fragments"}, false},
      {"fragments after a run without", {"--fragments"}, {}, false},
      {"soft 404s", {"--soft-404"}, {"--soft-404"}, false},
      {"soft 404s after a run without", {"--soft-404"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cache_);
    const RunOutputs plain = outputs("plain", c.options);
    ASSERT_NE(plain.r.exitStatus, 2) << plain.r.err;
    std::vector<std::string> first = c.before;
    first.insert(first.end(), {"--cache", cache_});
    outputs("cold", first);
    std::vector<std::string> cached = c.options;
    cached.insert(cached.end(), {"--cache", cache_});
    site_.Forget();
    const RunOutputs warm = outputs("warm", cached);
    EXPECT_TRUE(warm.report == plain.report) << warm.report << "\n---\n" << plain.report;
    EXPECT_TRUE(warm.json == plain.json) << warm.json << "\n---\n" << plain.json;
    EXPECT_EQ(warm.r.exitStatus, plain.r.exitStatus);
    // The header for the host goes with every request, conditional or not,
    // and the look-ahead's requests are those the checks take over: what is
    // kept comes back as a 304, without its body.
    EXPECT_TRUE(Contains(site_.headersSeen(), "X-Token: sesame"));
    if (c.pagesReplayed) {
      EXPECT_GT(site_.notModified(), 0);
      // Only what is never kept (a page not read as HTML, the failures) is
      // read again.
      EXPECT_LT(site_.bodyBytes(), 200u) << site_.bodyBytes();
    } else {
      EXPECT_GT(site_.bodyBytes(), 200u);
    }
  }
  // What each case must have found, so that agreeing says something.
  const RunOutputs last = outputs("plain", {"--fragments", "--soft-404"});
  for (const char* found : {"> Soft 404:", "missing-from-soft.htm", "missing-from-css.gif", "missing-from-api.htm", "missing-after-303.htm",
                            "missing-after-remap.htm", "guide.htm#gone", "img/h1.gif", "tile.gif"}) {
    EXPECT_TRUE(Contains(last.report + last.json, found)) << found;
  }
  for (const char* never : {"never-read.htm", "commented.gif", "private/x.htm\" checked"}) {
    EXPECT_FALSE(Contains(last.report, never)) << never;
  }
}

// A local tree with stylesheets and fragments: each warm run, also one with
// other options than the run that filled the cache, writes the report and
// JSON of a run without it.
TEST_F(CliCacheTest, ALocalTreeWithStylesheetsAndFragmentsGivesWarmTheOutputsWithoutTheCache) {
  fs::create_directories(dir_.File("site/img"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/index.htm"),
                             "<link rel=stylesheet href=\"site.css\"><style>p { background: url(img/p.gif) }</style>"
                             "<a href=\"guide.htm#install\">install</a> <a href=\"guide.htm#gone\">gone</a>"
                             "<span style=\"background: url(missing-style.gif)\"></span>"
                             "<a href=\"" + std::string(300, 'v') + ".htm\">long</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/site.css"),
                             "body { background: url(img/missing-css.gif) }\np { background: url(" +
                                 std::string(300, 'w') + ".gif) }"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/img/p.gif"), std::string(900, 'p')));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/guide.htm"), "<h2 id=\"install\">Install</h2>"));
  const std::string start = dir_.File("site/index.htm");
  struct Case {
    const char* name;
    std::vector<std::string> before, options;
  } const cases[] = {
      {"stylesheets", {}, {}},
      {"without stylesheets after a run that read them", {}, {"--no-css"}},
      {"stylesheets after a run without", {"--no-css"}, {}},
      {"fragments after a run without", {}, {"--fragments"}},
      {"fragments", {"--fragments"}, {"--fragments"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cache_);
    const RunOutputs plain = Run(start, c.options);
    RunCached(start, c.before);
    const RunOutputs warm = RunCached(start, c.options);
    EXPECT_TRUE(warm.report == plain.report) << warm.report << "\n---\n" << plain.report;
    EXPECT_EQ(warm.json, plain.json);
    EXPECT_EQ(warm.r.exitStatus, plain.r.exitStatus);
  }
  const RunOutputs last = Run(start, {"--fragments"});
  for (const char* found : {"missing-css.gif", "missing-style.gif", "guide.htm#gone"})
    EXPECT_TRUE(Contains(last.report, found)) << found << "\n" << last.report;
  // The references too long to be checked, of the page and of its stylesheet,
  // are records that a warm run replays.
  for (char c : {'v', 'w'})
    EXPECT_TRUE(Contains(last.json, "\"address\": \"" + std::string(100, c) + "...\"")) << last.json;
}

TEST_F(CliCacheTest, TheHelpListsTheCacheOptionsAndBadValuesAreRefused) {
  SubprocessSpec job;
  job.argv = {kCli, "--help"};
  SubprocessResult help = RunSubprocess(job);
  EXPECT_TRUE(Contains(help.out, "  --cache FILE ")) << help.out;
  EXPECT_TRUE(Contains(help.out, "--cache-max-age AGE"));
  for (const char* bad : {"1w", "-1", "s", "1ds"}) {
    job.argv = {kCli, "--cache-max-age", bad, "http://127.0.0.1:1/"};
    const SubprocessResult r = RunSubprocess(job);
    EXPECT_EQ(r.exitStatus, 2) << bad;
    EXPECT_TRUE(Contains(r.err, "--cache-max-age")) << r.err;
  }
}

}  // namespace
