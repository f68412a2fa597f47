// lintrove-cli ended by a real signal wherever the run waits: for a server's
// Retry-After, for a page that trickles in, in the pause before a failing
// open is repeated, and with the look-ahead running. Each time the tool
// exits by itself within two seconds of the signal, with the status of that
// signal, and what it checked is written: the report whole and closed, the
// JSON queue with the items checked before.
#include "support/fixture_site.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureSite;
using testsupport::Json;
using testsupport::ReadJson;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

constexpr char kCli[] = LINTROVE_CLI_PATH;

class CliSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run_);
    fs::create_directories(config_);
  }

  struct Outcome {
    SubprocessResult r;
    double secondsAfterSignal = -1;
    std::string report;
    std::vector<std::pair<std::string, std::string>> queue;  // each item's url and result ("null", "ok", "429"...)
  };

  // Runs the tool on `start` with `args`; sends `signal` once `when()` has
  // held for `afterMs`.
  Outcome Run(const std::vector<std::string>& args, const std::string& start, int signal, std::function<bool()> when,
              int afterMs) {
    SubprocessSpec job;
    job.argv = {kCli, "--settings", settings_, "--json", json_};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.argv.push_back(start);
    job.env = {{"LC_ALL", ""},        {"LC_MESSAGES", ""}, {"LANG", "C"},     {"XDG_CONFIG_HOME", config_},
               {"HOME", dir_.path()}, {"no_proxy", "*"},   {"NO_PROXY", "*"}, {"http_proxy", ""},
               {"https_proxy", ""},   {"HTTPS_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    job.cwd = run_;
    job.timeoutSeconds = 30;  // far past the waits the signal cuts short
    Clock::time_point seen{}, sent{};
    job.signal = signal;
    job.signalWhen = [&](pid_t) {
      if (seen == Clock::time_point{}) {
        if (!when()) return false;
        seen = Clock::now();
      }
      if (Clock::now() - seen < std::chrono::milliseconds(afterMs)) return false;
      sent = Clock::now();
      return true;
    };
    Outcome out;
    out.r = RunSubprocess(job);
    if (out.r.signalSent) out.secondsAfterSignal = std::chrono::duration<double>(Clock::now() - sent).count();
    const std::string name = "lintrv" + std::string(runs_ < 10 ? "0" : "") + std::to_string(runs_) + ".LOG";
    ++runs_;
    out.report = ReadWholeFile(run_ + "/" + name);
    Json root;
    if (ReadJson(ReadWholeFile(json_), &root) && root.kind == Json::kArray) {
      for (const Json& item : root.items) {
        const Json* url = item.Get("url");
        const Json* result = item.Get("result");
        out.queue.emplace_back(url && url->kind == Json::kString ? url->text : "null",
                               result == nullptr ? "?" : result->kind == Json::kNull ? "null" : result->text);
      }
    }
    return out;
  }

  TempDir dir_;
  std::string run_ = dir_.File("run");
  std::string config_ = dir_.File("config");
  std::string settings_ = dir_.File("lintrove.ini");
  std::string json_ = dir_.File("queue.json");
  unsigned runs_ = 0;
};

int StatusOf(int signal) { return signal == SIGINT ? 130 : signal == SIGHUP ? 129 : 143; }

TEST_F(CliSignalsTest, ASignalEndsTheRunWithinTwoSecondsWhereverItWaits) {
  FixtureSite site;
  site.Add("/first.htm", "<p>first</p>");
  // A server that always asks to come back in a minute.
  FixtureSite::Page busy;
  busy.busyAnswers = 1000000;
  busy.retryAfter = "60";
  site.Add("/busy.htm", busy);
  // A page that comes at 8 bytes a second.
  FixtureSite::Page trickle;
  trickle.body = "<p>" + std::string(4000, 't') + "</p>";
  trickle.trickleMs = 1000;
  for (int k = 0; k < 12; ++k) site.Add("/trickle" + std::to_string(k) + ".htm", trickle);
  // A page that answers after the time-out, so that the failing open after
  // it is repeated, with pauses, for ten seconds.
  FixtureSite::Page late;
  late.delayMs = 3000;
  site.Add("/late.htm", late);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone.htm";
  std::string trickles;
  for (int k = 0; k < 12; ++k) trickles += "<a href=\"../trickle" + std::to_string(k) + ".htm\">t</a>\n";
  site.Add("/busy/index.htm", "<a href=\"../first.htm\">f</a>\n<a href=\"../busy.htm\">b</a>\n");
  site.Add("/trickle/index.htm", "<a href=\"../first.htm\">f</a>\n" + trickles);
  site.Add("/late/index.htm", "<a href=\"../first.htm\">f</a>\n<a href=\"../late.htm\">l</a>\n<a href=\"" + refused +
                                  "\">r</a>\n");

  struct Case {
    const char* what;
    std::string start;
    int connections;
    int signal;
    std::string waitedFor;  // the server has been asked for this...
    int afterMs;            // ...this long ago when the signal is sent
  } const cases[] = {
      {"a Retry-After wait", site.Url("/busy/index.htm"), 1, SIGTERM, "/busy.htm", 500},
      {"a Retry-After wait beside the look-ahead", site.Url("/busy/index.htm"), 8, SIGINT, "/busy.htm", 500},
      {"a trickling page", site.Url("/trickle/index.htm"), 1, SIGHUP, "/trickle0.htm", 1500},
      {"trickling pages fetched ahead", site.Url("/trickle/index.htm"), 8, SIGTERM, "/trickle3.htm", 1500},
      // The late page times out after a second; the refused open after it
      // then pauses and repeats for ten.
      {"the pause before a repeat", site.Url("/late/index.htm"), 1, SIGINT, "/late.htm", 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.ForgetHits();
    Outcome o = Run({"--external-links", "--connections", std::to_string(c.connections), "--timeout", c.waitedFor == "/late.htm" ? "1" : "5"},
                    c.start, c.signal, [&] { return site.Count(c.waitedFor) > 0; }, c.afterMs);
    ASSERT_TRUE(o.r.signalSent) << o.r.err << o.report;
    EXPECT_FALSE(o.r.timedOut);
    EXPECT_EQ(o.r.termSignal, 0) << "the tool ends by itself";
    EXPECT_EQ(o.r.exitStatus, StatusOf(c.signal)) << o.r.err;
    EXPECT_LT(o.secondsAfterSignal, 2.0);
    EXPECT_NE(o.r.err.find("interrupted"), std::string::npos) << o.r.err;
    ASSERT_GE(o.report.size(), 2u);
    EXPECT_EQ(o.report.substr(o.report.size() - 2), "\r\n") << "the report ends with a whole line";
    ASSERT_GE(o.queue.size(), 2u) << "the JSON queue is written";
    EXPECT_EQ(o.queue[0].second, "ok") << "the start page";
    EXPECT_EQ(o.queue[1], std::make_pair(site.Url("/first.htm"), std::string("ok"))) << "checked before the wait";
    if (c.waitedFor == "/busy.htm") {
      // The wait is cut short: the server's own answer stands.
      ASSERT_GE(o.queue.size(), 3u);
      EXPECT_EQ(o.queue[2].second, "429");
      EXPECT_NE(o.report.find("> Status: 429"), std::string::npos) << o.report;
    }
  }
}

}  // namespace
