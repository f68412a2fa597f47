// lintrove-cli over local trees with one thread and with eight: the report,
// the JSON, the standard output and the exit status the same to the byte, in
// every mode that changes what a scan hands on; and a signal that ends a run
// while pages are scanned ahead.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture_site.h"
#include "support/subprocess.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureSite;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;
using Clock = std::chrono::steady_clock;

constexpr char kCli[] = LINTROVE_CLI_PATH;

class CliJobsTest : public ::testing::Test {
 protected:
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(dir_.File(path)).parent_path());
    ASSERT_TRUE(WriteWholeFile(dir_.File(path), text));
  }

  struct Outcome {
    int status = -1;
    std::string out, err, report, json;
  };

  // One run in a fresh folder with fresh settings; the report's date line
  // and the JSON's elapsed time are left out.
  Outcome Run(const std::vector<std::string>& args, const std::string& start, int jobs) {
    const std::string run = dir_.File("run" + std::to_string(runs_++));
    fs::create_directories(run);
    WriteWholeFile(run + "/lintrove.ini", "[Init]\n");
    SubprocessSpec job;
    job.argv = {kCli, "--settings", run + "/lintrove.ini", "--json", run + "/q.json", "--jobs", std::to_string(jobs)};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.argv.push_back(start);
    job.env = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}, {"XDG_CONFIG_HOME", run + "/config"},
               {"HOME", run}, {"no_proxy", "*"}, {"http_proxy", ""}, {"https_proxy", ""}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    job.cwd = run;
    job.timeoutSeconds = 60;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    Outcome o{r.exitStatus, r.out, r.err, "", ReadWholeFile(run + "/q.json")};
    for (const auto& e : fs::directory_iterator(run)) {
      if (e.path().extension() == ".LOG") o.report = ReadWholeFile(e.path().string());
    }
    o.report.erase(0, o.report.find('\n'));
    const size_t at = o.json.find("\"elapsed_seconds\"");
    if (at != std::string::npos) o.json.erase(at, o.json.find_first_of(",\n}", at) - at);
    return o;
  }

  // A tree of many small pages, each linking a few others by a fixed rule,
  // some missing, with anchors and fragments: longer than the window of
  // pages scanned ahead.
  std::string ManyPages() {
    const int n = 400;
    for (int k = 0; k < n; ++k) {
      std::string page = "<title>" + std::to_string(k) + "</title><h2 id=\"s" + std::to_string(k) + "\">s</h2>\n";
      for (int m : {k + 1, (k * 7 + 3) % n, (k * 13 + 5) % (n + 40)})
        page += "<a href=\"" + std::string(m % 3 ? "" : "../many/") + "p" + std::to_string(m) + ".html#s" +
                std::to_string(m % 5 ? m : m + 1) + "\">p</a>\n";
      if (k % 9 == 0) page += "<img src=\"img" + std::to_string(k % 4) + ".png\" srcset=\"a.png 1x, b.png 2x\">\n";
      Write("many/p" + std::to_string(k) + ".html", page);
    }
    Write("many/img0.png", std::string(3000, 'i'));
    return dir_.File("many/p0.html");
  }

  // Every pattern the scanner hands on in its own way, in one tree.
  std::string Patterns() {
    std::string big = "\xEF\xBB\xBF<html><head><base href=\"https://www.example.org/docs/\">\n";
    big += "<link rel=\"preconnect\" href=\"https://fonts.example.org\"><link href=\"s.css\" rel=\"stylesheet\">\n";
    big += "<meta http-equiv=\"refresh\" content=\"5; url=refreshed.htm\">\n";
    big += "<style>body { background: url('bg.png') } @import \"more.css\";</style>\n";
    big += "<!-- <a href=\"commented.htm\"> --><script>var a = '<a href=\"scripted.htm\">';</script>\n";
    // References that straddle the ends of the 8,092-byte reads.
    for (int k = 0; k < 120; ++k) {
      big += std::string(static_cast<size_t>(37 + k * 11 % 200), ' ');
      big += "<a\thref = \"sub/pg" + std::to_string(k % 15) + ".htm#a" + std::to_string(k) + "\" id=\"i" +
             std::to_string(k) + "\">&amp;&#x41;</a><img src=\"pic" + std::to_string(k % 6) + ".gif\">\n";
    }
    big += "<p style=\"background:url(inline.png)\">\xC3\xA9t\xE9 \xFF</p><a href=\"#i3\">self</a><a href=\"#nope\">x</a>\n";
    big += "<a href=\"/rooted.htm\">r</a><a href=\"../../../../../../../../../../../above.htm\">above</a>\n";
    big += "<a href=\"https://www.example.org/docs/about\">published</a><a href=\"sub\">folder</a>\n";
    big += "<a href=\"" + std::string(3000, 'x') + ".htm\">too long</a><a href=\"mailto:a@b.c\">m</a>\n";
    big += "<a href=\"caf%C3%A9.htm\">escaped</a><a href=\"about\">clean</a>\n";
    big += "<a href=\"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/closed.htm\">c</a>\n";
    big += "<img srcset=\"w1.png 100w,\n w2.png 200w\"><style>p { background: url(unended.css) }";  // open at the end
    Write("pat/docs/index.htm", big);
    // The start page is read by the loop itself, and so is a page that
    // comes right after the page that queued it: the others are scanned
    // ahead.
    Write("pat/docs/start.htm",
          "<a href=\"first.htm\">1</a><a href=\"index.htm\">the page</a><a href=\"huge.htm\">huge</a>");
    // More references than a scan ahead holds: the loop reads it itself.
    std::string huge;
    for (int k = 0; k < 80000; ++k) huge += k % 1000 ? "<a href=\"first.htm\">" : "<a href=\"gone.htm#x\">";
    Write("pat/docs/huge.htm", huge);
    Write("pat/docs/first.htm", "<p>first</p>");
    for (int k = 0; k < 15; ++k)
      Write("pat/docs/sub/pg" + std::to_string(k) + ".htm",
            "<a name=\"a" + std::to_string(k) + "\"></a><a href=\"../index.htm#i" + std::to_string(k) +
                "\">up</a><link rel=\"stylesheet\" href=\"../cut" + std::to_string(k) + ".css\"");  // a tag the body's end cuts
    Write("pat/docs/sub/index.htm", "<a href=\"../gone.htm\">gone</a>");
    Write("pat/docs/s.css", "@import url(more.css);\nh1 { background: url(\"h1.png\") }\n/* url(no.png) */\n");
    Write("pat/docs/more.css", "@import 'missing.css';");
    Write("pat/docs/about.html", "<a href=\"index.htm#i7\">back</a>");
    Write("pat/docs/caf\xC3\xA9.htm", "<a href=\"refreshed.htm\">r</a>");
    Write("pat/docs/pic0.gif", std::string(1500, 'g'));
    Write("pat/rooted.htm", "<a href=\"/docs/index.htm\">in</a>");
    return dir_.File("pat/docs/start.htm");
  }

  TempDir dir_;
  int runs_ = 0;
};

TEST_F(CliJobsTest, EveryLocalTreeGivesTheSameOutputsWithOneJobAndWithEight) {
  fs::copy(std::string(LINTROVE_SOURCE_DIR) + "/examples/site", dir_.File("sample"), fs::copy_options::recursive);
  const std::string sample = dir_.File("sample/index.htm");
  const std::string many = ManyPages();
  const std::string patterns = Patterns();
  const std::string root = dir_.File("pat");
  struct Case {
    const char* what;
    std::string start;
    std::vector<std::string> args;
  } const cases[] = {
      {"the sample site", sample, {}},
      {"the sample site, everything, fragments", sample, {"--everything", "--fragments"}},
      {"the sample site, image sizes", sample, {"--everything", "--image-sizes"}},
      {"many pages", many, {"--everything"}},
      {"many pages, fragments", many, {"--fragments"}},
      {"many pages, a queue that fills", many, {"--everything", "--max-queue", "150"}},
      {"patterns", patterns, {"--everything"}},
      {"patterns, fragments, no CSS", patterns, {"--everything", "--fragments", "--no-css"}},
      {"patterns, image sizes", patterns, {"--everything", "--image-sizes", "--fragments"}},
      {"patterns, the site's root and address", patterns,
       {"--everything", "--root-dir", root, "--site-url", "https://www.example.org/", "--clean-urls"}},
      {"patterns, external links one at a time", patterns,
       {"--everything", "--external-links", "--image-sizes", "--connections", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome one = Run(c.args, c.start, 1);
    const Outcome eight = Run(c.args, c.start, 8);
    ASSERT_GT(one.report.size(), 100u) << one.err;
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(eight.report, one.report);
    EXPECT_EQ(eight.json, one.json);
    // The reference too long to be checked is a record of its page however
    // the page was scanned.
    if (c.start == patterns) {
      EXPECT_NE(eight.json.find("\"address\": \"" + std::string(100, 'x') + "...\""), std::string::npos) << eight.json;
    }
  }
}

// --jobs takes 1 to 1024 and is kept only with --save; a saved value out of
// range, or none, is the default.
TEST_F(CliJobsTest, JobsAreANumberInRangeSavedOnlyWithSave) {
  Write("one/index.htm", "<a href=\"gone.htm\">gone</a>");
  const std::string start = dir_.File("one/index.htm");
  struct Case {
    std::string stored;  // [Init] before the run
    std::vector<std::string> args;
    int status;
    const char* kept;  // the Jobs line after it, or "" for none
  } const cases[] = {
      {"", {"--jobs", "3"}, 1, ""},
      {"", {"--jobs", "3", "--save"}, 1, "Jobs=3\n"},
      {"", {"--jobs", "5000", "--save"}, 2, ""},  // past 1024: refused, more than the cores is not
      {"", {"--jobs", "0"}, 2, ""},
      {"", {"--jobs", "many"}, 2, ""},
      {"Jobs=abc\n", {"--save"}, 1, "Jobs=0\n"},  // the default, saved as 0
      {"Jobs=2\n", {"--save"}, 1, "Jobs=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const std::string run = dir_.File("opt" + std::to_string(runs_++));
    fs::create_directories(run);
    WriteWholeFile(run + "/s.ini", "[Init]\n" + c.stored);
    SubprocessSpec job;
    job.argv = {kCli, "--settings", run + "/s.ini", "--quiet"};
    job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
    job.argv.push_back(start);
    job.env = {{"LC_ALL", ""}, {"LANG", "C"}, {"HOME", run}};
    job.cwd = run;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    const std::string ini = ReadWholeFile(run + "/s.ini");
    const size_t at = ini.find("Jobs=");
    EXPECT_EQ(at == std::string::npos ? "" : ini.substr(at, ini.find('\n', at) + 1 - at), c.kept) << ini;
  }
}

// A signal while the loop waits for an image and workers scan pages ahead:
// the run ends at once, with its report and its JSON written.
TEST_F(CliJobsTest, ASignalEndsARunWhosePagesAreScannedAhead) {
  FixtureSite site;
  FixtureSite::Page late;
  late.body = std::string(4000, 'i');
  late.delayMs = 8000;  // the site waits for its answer to end before it goes
  late.contentType = "image/png";
  site.Add("/slow.png", late);
  const std::string start = ManyPages();
  // On a page the loop reaches while the pages after it are scanned ahead.
  Write("many/p5.html", ReadWholeFile(dir_.File("many/p5.html")) + "<img src=\"" + site.Url("/slow.png") + "\">\n");

  const std::string run = dir_.File("signalled");
  fs::create_directories(run);
  SubprocessSpec job;
  job.argv = {kCli,     "--settings",     run + "/lintrove.ini", "--json",        run + "/q.json", "--jobs", "8",
              "--image-sizes", "--external-links", "--connections", "1", "--timeout", "30", start};
  job.env = {{"LC_ALL", ""}, {"LANG", "C"}, {"HOME", run}, {"no_proxy", "*"}, {"http_proxy", ""}};
  job.unset = {"LINTROVE_PASSWORD"};
  job.cwd = run;
  job.timeoutSeconds = 30;
  job.signal = SIGINT;
  Clock::time_point sent{};
  job.signalWhen = [&](pid_t) {
    if (site.Count("/slow.png") == 0) return false;
    sent = Clock::now();

    return true;
  };
  SubprocessResult r = RunSubprocess(job);
  ASSERT_TRUE(r.signalSent) << r.err;
  // Well before the image answers: the run did not wait for it.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 4.0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  std::string report;
  for (const auto& e : fs::directory_iterator(run)) {
    if (e.path().extension() == ".LOG") report = ReadWholeFile(e.path().string());
  }
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "the report ends with a whole line";
  EXPECT_NE(ReadWholeFile(run + "/q.json").find("p0.html"), std::string::npos) << "the JSON queue is written";
}

}  // namespace
