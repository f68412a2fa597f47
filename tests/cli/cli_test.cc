// lintrove-cli run as a real program, against a site served on 127.0.0.1 and
// against local files: its exit status, what it prints, the report it leaves
// in its working directory, its JSON queue and the settings file.
//
// Every run gets a settings file, a working directory and an XDG_CONFIG_HOME
// inside the test's own temporary directory, English texts unless a test asks
// for French, and no proxy.
#include "support/fixture_site.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/cli_report_fixture.h"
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
using testsupport::WriteWholeFile;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr char kCli[] = LINTROVE_CLI_PATH;
constexpr char kPassword[] = "Tr0ub4dor-zq7";
// alice:Tr0ub4dor-zq7
constexpr char kAuthorization[] = "Basic YWxpY2U6VHIwdWI0ZG9yLXpxNw==";
constexpr int kSlowPages = 24;

// One object of the tool's JSON queue. Null url, referrer, kind, written or
// status text read as "null"; the result reads "ok", "skipped", "null" or
// the number; a null line or column reads 0.
struct QueueItem {
  std::string address, url, referrer, result;
  int depth = -1;
  std::string kind, written, statusText;
  int line = 0, column = 0;
  bool image = false;
};

// Parses the queue and checks the shape of every object: the five keys of
// the queue, then kind, line, column, written and status_text, in order,
// each of its kind; an image check ends with "image": true.
::testing::AssertionResult ParseQueue(const std::string& text, std::vector<QueueItem>* out) {
  out->clear();
  Json root;
  if (!ReadJson(text, &root)) return ::testing::AssertionFailure() << "not JSON:\n" << text;
  if (root.kind != Json::kArray) return ::testing::AssertionFailure() << "not an array";
  static const char* const kKeys[] = {"address", "url",    "referrer", "depth",   "result",     "kind",
                                      "line",    "column", "written",  "status_text", "image"};
  for (Json o : root.items) {
    // What the verdict and the address rules add, where they apply, comes
    // after status_text: "fails": false, "rule".
    for (size_t k = 0; k < o.members.size(); ++k) {
      const std::string& key = o.members[k].first;
      if ((key == "fails" || key == "rule") && k > 0 && (o.members[k - 1].first == "status_text" ||
                                                           o.members[k - 1].first == "fails")) {
        o.members.erase(o.members.begin() + static_cast<long>(k--));
      }
    }
    const bool image = o.kind == Json::kObject && o.members.size() == std::size(kKeys);
    if (o.kind != Json::kObject || (o.members.size() != std::size(kKeys) - 1 && !image)) {
      return ::testing::AssertionFailure() << "item is not an object of ten keys, or eleven for an image:\n" << text;
    }
    for (size_t k = 0; k < o.members.size(); ++k) {
      if (o.members[k].first != kKeys[k]) {
        return ::testing::AssertionFailure() << "key " << k << " is " << o.members[k].first;
      }
    }
    QueueItem item;
    const Json& address = *o.Get("address");
    const Json& url = *o.Get("url");
    const Json& referrer = *o.Get("referrer");
    const Json& depth = *o.Get("depth");
    const Json& result = *o.Get("result");
    if (address.kind != Json::kString) return ::testing::AssertionFailure() << "address not a string";
    item.address = address.text;
    for (auto [value, into] : {std::pair{&url, &item.url}, std::pair{&referrer, &item.referrer}}) {
      if (value->kind == Json::kNull) {
        *into = "null";
      } else if (value->kind == Json::kString) {
        *into = value->text;
      } else {
        return ::testing::AssertionFailure() << "url or referrer neither string nor null";
      }
    }
    if (depth.kind != Json::kNumber || depth.text.find_first_not_of("0123456789") != std::string::npos) {
      return ::testing::AssertionFailure() << "depth not a whole number: " << depth.text;
    }
    item.depth = std::stoi(depth.text);
    if (result.kind == Json::kNull) {
      item.result = "null";
    } else if (result.kind == Json::kString && (result.text == "ok" || result.text == "skipped")) {
      item.result = result.text;
    } else if (result.kind == Json::kNumber) {
      item.result = result.text;
    } else {
      return ::testing::AssertionFailure() << "result neither \"ok\", \"skipped\", null nor a number";
    }
    for (auto [key, into] : {std::pair{"kind", &item.kind}, std::pair{"written", &item.written},
                             std::pair{"status_text", &item.statusText}}) {
      const Json& value = *o.Get(key);
      if (value.kind != Json::kString && value.kind != Json::kNull) {
        return ::testing::AssertionFailure() << key << " neither string nor null";
      }
      *into = value.kind == Json::kString ? value.text : "null";
    }
    for (auto [key, into] : {std::pair{"line", &item.line}, std::pair{"column", &item.column}}) {
      const Json& value = *o.Get(key);
      if (value.kind == Json::kNumber && value.text.find_first_not_of("0123456789") == std::string::npos) {
        *into = std::stoi(value.text);
      } else if (value.kind != Json::kNull) {
        return ::testing::AssertionFailure() << key << " neither a whole number nor null";
      }
    }
    if (image) {
      const Json& flag = *o.Get("image");
      if (flag.kind != Json::kBool || !flag.boolean) return ::testing::AssertionFailure() << "\"image\" is not true";
      item.image = true;
    }
    out->push_back(item);
  }
  return ::testing::AssertionSuccess();
}

// The report cut into its page blocks, by the address of each banner.
std::map<std::string, std::string> PageBlocks(const std::string& report) {
  std::map<std::string, std::string> blocks;
  const std::string mark = "\r\n> Page ";
  size_t at = report.find(mark);
  while (at != std::string::npos) {
    size_t next = report.find(mark, at + mark.size());
    size_t nameEnd = report.find(" :\r\n", at);
    std::string url = report.substr(at + mark.size(), nameEnd - at - mark.size());
    blocks[url] = report.substr(at, (next == std::string::npos ? report.size() : next) - at);
    at = next;
  }
  return blocks;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- the site ------------------------------------------------------------------

/// Adds the site every test may crawl: fixed pages, a part that wants a
/// password, and a slow part where every page takes half a second.
void AddPages(FixtureSite& site) {
  const std::string self = site.Url("");
  site.Add("/good/index.htm", "<a href=\"b.htm\">b</a> <a href=\"/good/c.htm\">c</a>");
  site.Add("/good/b.htm", "<p><a href=\"d.htm\">d</a></p>");
  site.Add("/good/c.htm", "<p>c</p>");
  site.Add("/good/d.htm", "<p>d</p>");
  site.Add("/bad/index.htm", "<a href=\"b.htm\">b</a>\n<a href=\"gone.htm\">gone</a>");
  site.Add("/bad/b.htm", "<a href=\"d.htm\">d</a>");
  site.Add("/bad/d.htm", "<p>d</p>");
  site.Add("/img/index.htm", "<img src=\"ok.gif\"> <img src=\"nope.gif\">");
  site.Add("/img/ok.gif", "GIF89a");
  site.Add("/redir/index.htm", "<a href=\"old.htm\">old</a>");
  site.Redirect("/redir/old.htm", self + "/redir/new.htm");
  site.Add("/redir/new.htm", "<p>new</p>");
  site.Add("/list/one.htm", "<p>one</p>");
  site.Add("/list/two.htm", "<p>two</p>");
  site.Add("/ext/page.htm", "<a href=\"" + self + "/ext/deeper.htm\">deeper</a>");
  site.Add("/ext/deeper.htm", "<p>deeper</p>");
  for (const char* path : {"/private/index.htm", "/private/next.htm"}) {
    FixtureSite::Page page;
    page.body = std::string(path).ends_with("index.htm") ? "<a href=\"next.htm\">next</a>" : "<p>next</p>";
    page.credentials = std::string("alice:") + kPassword;
    site.Add(path, page);
  }
  site.Add("/big/index.htm", "<p>" + std::string(40000, 'x') + "</p>");
  std::string slow;
  for (int k = 1; k <= kSlowPages; ++k) {
    slow += "<a href=\"p" + std::to_string(k) + ".htm\">p</a>\n";
    // Odd pages are missing: the report of an interrupted run must hold
    // their failures.
    FixtureSite::Page page;
    page.status = k % 2 ? 404 : 200;
    page.body = k % 2 ? "missing" : "<p>slow</p>";
    page.delayMs = 500;
    site.Add("/slow/p" + std::to_string(k) + ".htm", page);
  }
  site.Add("/slow/index.htm", slow);
}

// --- the fixture ---------------------------------------------------------------

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddPages(site_);
    fs::create_directories(run_);
    fs::create_directories(config_);
  }

  // The environment of every run: English, no proxy, our own configuration
  // directory and home, no password.
  Env BaseEnv() const {
    return {{"LC_ALL", ""},           {"LC_MESSAGES", ""},  {"LANG", "C"},        {"XDG_CONFIG_HOME", config_},
            {"HOME", dir_.path()},    {"no_proxy", "*"},    {"NO_PROXY", "*"},    {"http_proxy", ""},
            {"https_proxy", ""},      {"HTTPS_PROXY", ""},  {"all_proxy", ""},    {"ALL_PROXY", ""}};
  }

  // Runs the tool with `args` after --settings, in `cwd` (default: run_).
  SubprocessResult Run(const std::vector<std::string>& args, const Env& extra = {}, std::string cwd = "",
                       SubprocessSpec job = {}) {
    job.argv = {kCli, "--settings", settings_};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = BaseEnv();
    for (const auto& [name, value] : extra) {
      bool replaced = false;
      for (auto& [n, v] : job.env) {
        if (n == name) {
          v = value;
          replaced = true;
        }
      }
      if (!replaced) job.env.emplace_back(name, value);
    }
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z"};
    for (const auto& [name, value] : extra) std::erase(job.unset, name);
    job.cwd = cwd.empty() ? run_ : cwd;
    job.timeoutSeconds = 60;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut) << "lintrove-cli " << ::testing::PrintToString(args) << " hung";
    return r;
  }

  std::string Report(unsigned n = 0, const std::string& cwd = "") const {
    const std::string name = std::string("lintrv") + (n < 10 ? "0" : "") + std::to_string(n) + ".LOG";
    return ReadWholeFile((cwd.empty() ? run_ : cwd) + "/" + name);
  }

  bool AnyReport(const std::string& dir) const {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("lintrv")) return true;
    }
    return false;
  }

  std::vector<QueueItem> Queue() {
    std::vector<QueueItem> items;
    EXPECT_TRUE(ParseQueue(ReadWholeFile(json_), &items));
    return items;
  }

  // The built-in pair of the # import in the working directory: drivers.csv
  // (its second field) and driversl.csv (its first); a list's lines start at
  // the first that begins with 2.
  bool WriteBuiltInLists(const std::string& one, const std::string& two) const {
    return WriteWholeFile(run_ + "/drivers.csv", "header;ignored;\n2;" + one + ";\n") &&
           WriteWholeFile(run_ + "/driversl.csv", "2" + two + ";\n");
  }

  static std::vector<std::string> Column(const std::vector<QueueItem>& items, std::string QueueItem::*field) {
    std::vector<std::string> out;
    for (const QueueItem& i : items) out.push_back(i.*field);
    return out;
  }

  TempDir dir_;
  std::string run_ = dir_.File("run");
  std::string config_ = dir_.File("config");
  std::string settings_ = dir_.File("lintrove.ini");
  std::string json_ = dir_.File("queue.json");
  FixtureSite site_;
};

std::string Describe(const SubprocessResult& r) {
  return "exit " + std::to_string(r.exitStatus) + " signal " + std::to_string(r.termSignal) + "\nstdout:\n" + r.out +
         "\nstderr:\n" + r.err;
}

// --- tests ---------------------------------------------------------------------

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    const char* arg;
    const char* shows;
  } cases[] = {{"--help", "Usage: lintrove-cli"}, {"-h", "--max-level N"}, {"--help", "--connections N"},
               {"--version", "lintrove-cli 1.23\n"}, {"--version", "\nlibcurl "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    SubprocessResult r = Run({c.arg});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.out, c.shows)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(AnyReport(run_));
  }
}

TEST_F(CliTest, ExitStatusSaysWhetherEverythingWasFine) {
  struct Case {
    const char* path;
    std::vector<std::string> options;
    int status;
    bool bare = false;  // typed without http://
  } cases[] = {
      {"/good/index.htm", {}, 0},
      {"/good/index.htm", {}, 0, true},
      {"/bad/index.htm", {}, 1},                   // one link gives 404
      {"/bad/index.htm", {}, 1, true},
      {"/img/index.htm", {}, 0},                   // images are not checked
      {"/img/index.htm", {"--image-sizes"}, 1},    // ...unless sized: one is missing
      {"/redir/index.htm", {}, 0},                 // a 302 to a page that is there
      {"/redir/index.htm", {"--exclude-302"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + ::testing::PrintToString(c.options) + (c.bare ? " bare" : ""));
    fs::remove(settings_);
    std::vector<std::string> args = c.options;
    args.push_back(site_.Url(c.path).substr(c.bare ? 7 : 0));
    const int before = site_.Count(c.path);
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, c.status) << Describe(r);
    EXPECT_EQ(site_.Count(c.path), before + 1);
    EXPECT_EQ(r.out, "") << "only --print writes to standard output";
    EXPECT_TRUE(Contains(r.err, "; report lintrv00.LOG\n")) << r.err;
    // Standard error is no terminal here: no progress line, no control characters.
    EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << r.err;
    EXPECT_TRUE(Contains(Report(), "Lintrove 1.23 report"));
  }
}

TEST_F(CliTest, NoRunCouldStartGivesTwoWithTheReason) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"unknown option", {"--frobnicate", "URL"}, "--frobnicate"},
      {"unknown short option", {"-x", "URL"}, "-x"},
      {"option without its value", {"URL", "--timeout"}, "--timeout"},
      {"time-out not a number", {"--timeout", "soon", "URL"}, "soon"},
      {"negative level", {"--max-level", "-1", "URL"}, "-1"},
      {"no connection at all", {"--connections", "0", "URL"}, "'0'"},
      {"more connections than a server is asked for", {"--connections", "65", "URL"}, "'65'"},
      {"two addresses", {"URL", "URL"}, "URL"},
      {"no address", {}, "no address"},
      {"empty address", {""}, "no address"},
      {"list that does not exist", {"missing.csv#1"}, "missing.csv"},
      {"address longer than a check holds", {"URL" + std::string(250, 'v')}, "longer than the 249 characters"},
      {"images for a JSON file not asked for", {"--json-images", "URL"}, "--json-images adds to --json FILE"},
      {"output without its file", {"URL", "--sarif"}, "--sarif"},
      {"two outputs in one file", {"--json", "out", "--sarif", "out", "URL"},
       "--json and --sarif name the same file out"},
      {"two outputs in one file spelt two ways", {"--junit", "out.xml", "--markdown", "../run/out.xml", "URL"},
       "--junit and --markdown name the same file ../run/out.xml"},
  };
  const std::string url = site_.Url("/good/index.htm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--print"};
    for (const std::string& a : c.args) args.push_back(a.rfind("URL", 0) == 0 ? url + a.substr(3) : a);
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 2) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, c.reason == std::string("URL") ? url : c.reason)) << r.err;
    EXPECT_FALSE(AnyReport(run_));
  }
  EXPECT_EQ(site_.Count("/"), 0) << "nothing was fetched";
}

TEST_F(CliTest, ReportThatCannotBeCreatedGivesTwo) {
  // The first report of a fresh settings file is lintrv00.LOG; a directory
  // holds its name.
  ASSERT_TRUE(fs::create_directory(run_ + "/lintrv00.LOG"));
  SubprocessResult r = Run({"--print", site_.Url("/good/index.htm")});
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "Unable to create LOG file")) << r.err;
  EXPECT_TRUE(fs::is_directory(run_ + "/lintrv00.LOG"));
  EXPECT_EQ(site_.Count("/"), 0);
}

TEST_F(CliTest, PrintWritesTheReportAndNothingElse) {
  struct Case {
    std::vector<std::string> options;
    bool summary;
  } cases[] = {{{"--print"}, true}, {{"--print", "--quiet"}, false}};
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--everything", "--image-sizes", site_.Url("/bad/index.htm")});
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    const std::string report = Report(n++);
    ASSERT_TRUE(Contains(report, "> Status: 404 (Not found)")) << report;
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(Contains(r.err, "4 checked: 3 ok, 1 broken; report"), c.summary) << r.err;
    if (!c.summary) {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(CliTest, JsonHoldsTheQueueInOrder) {
  SubprocessResult r = Run({"--json", json_, site_.Url("/bad/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  std::vector<QueueItem> q = Queue();
  const std::string index = site_.Url("/bad/index.htm"), b = site_.Url("/bad/b.htm");
  EXPECT_EQ(Column(q, &QueueItem::address),
            (std::vector<std::string>{"bad/index.htm", "bad/b.htm", "bad/gone.htm", "bad/d.htm"}));
  EXPECT_EQ(Column(q, &QueueItem::url),
            (std::vector<std::string>{index, b, site_.Url("/bad/gone.htm"), site_.Url("/bad/d.htm")}));
  EXPECT_EQ(Column(q, &QueueItem::referrer), (std::vector<std::string>{"null", index, index, b}));
  EXPECT_EQ(Column(q, &QueueItem::result), (std::vector<std::string>{"ok", "ok", "404", "ok"}));
  EXPECT_EQ(Column(q, &QueueItem::kind), (std::vector<std::string>{"ok", "ok", "broken", "ok"}));
  EXPECT_EQ(Column(q, &QueueItem::statusText), (std::vector<std::string>{"", "", "Not found", ""}));
  // Where the link that queued each stands: a start item has no place.
  EXPECT_EQ(Column(q, &QueueItem::written), (std::vector<std::string>{"null", "b.htm", "gone.htm", "d.htm"}));
  std::vector<std::vector<int>> places;
  for (const QueueItem& i : q) places.push_back({i.depth, i.line, i.column});
  EXPECT_EQ(places, (std::vector<std::vector<int>>{{0, 0, 0}, {1, 1, 10}, {1, 2, 10}, {2, 1, 10}}));
  EXPECT_TRUE(Contains(r.err, "4 checked: 3 ok, 1 broken; report")) << r.err;
}

TEST_F(CliTest, OptionsOverrideTheSavedSettings) {
  const std::string one = site_.Url("/list/one.htm"), two = site_.Url("/list/two.htm");
  struct Case {
    const char* name;
    const char* saved;
    std::vector<std::string> args;  // "LIST" is the list import, "BAD" the /bad/ site
    std::vector<std::string> results;
  } cases[] = {
      {"saved external links apply", "[Init]\nbCEL=1\n", {"#"}, {"ok", "ok"}},
      {"--no-external-links wins over the saved value", "[Init]\nbCEL=1\n", {"--no-external-links", "#"},
       {"skipped", "skipped"}},
      {"a named list checks its addresses whatever the option", "", {"--no-external-links", "list.csv#1"},
       {"ok"}},
      {"saved local links off apply", "[Init]\nbCLL=0\n", {"BAD"}, {"ok"}},
      {"--local-links wins over the saved value", "[Init]\nbCLL=0\n", {"--local-links", "BAD"},
       {"ok", "ok", "404", "ok"}},
  };
  ASSERT_TRUE(WriteBuiltInLists(one, two));
  ASSERT_TRUE(WriteWholeFile(run_ + "/list.csv", "2;" + one + ";\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(settings_, c.saved));
    const int before = site_.Count("/list/");
    std::vector<std::string> args = {"--json", json_};
    for (const std::string& a : c.args) args.push_back(a == "BAD" ? site_.Url("/bad/index.htm") : a);
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, c.results.size() == 4 ? 1 : 0) << Describe(r);
    std::vector<QueueItem> q = Queue();
    EXPECT_EQ(Column(q, &QueueItem::result), c.results);
    if (c.results[0] == "skipped") {
      EXPECT_EQ(Column(q, &QueueItem::address), (std::vector<std::string>{one, two}));
      EXPECT_EQ(site_.Count("/list/"), before) << "a skipped address is not fetched";
      EXPECT_TRUE(Contains(r.err, "2 checked: 0 ok, 2 skipped; report")) << r.err;
    }
  }
}

TEST_F(CliTest, EveryRunOptionCanBeTurnedEitherWayAndIsSavedWithSave) {
  // Each option saved one way is turned the other way by its flag, and a
  // run given --save saves what it used.
  const std::vector<std::string> keys = {"bCLL", "bCEL", "bCalcSize", "bEx302", "bBLC", "bBPC", "bWLC", "ReportOpt"};
  struct Case {
    int saved;
    std::vector<std::string> flags;
  } cases[] = {
      {1,
       {"--no-local-links", "--no-external-links", "--no-image-sizes", "--no-exclude-302", "--no-bypass-local-cache",
        "--no-bypass-proxy-cache", "--no-write-local-cache", "--only-errors"}},
      {0,
       {"--local-links", "--external-links", "--image-sizes", "--exclude-302", "--bypass-local-cache",
        "--bypass-proxy-cache", "--write-local-cache", "--everything"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    std::string saved = "[Init]\n";
    for (const std::string& key : keys) saved += key + "=" + std::to_string(c.saved) + "\n";
    ASSERT_TRUE(WriteWholeFile(settings_, saved));
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--save", site_.Url("/good/index.htm")});
    SubprocessResult r = Run(args);
    EXPECT_LE(r.exitStatus, 1) << Describe(r);
    const std::string ini = ReadWholeFile(settings_);
    for (const std::string& key : keys) {
      EXPECT_TRUE(Contains(ini, "\n" + key + "=" + std::to_string(1 - c.saved) + "\n")) << key << "\n" << ini;
    }
  }
  // The help names both flags of every option.
  const std::string help = Run({"--help"}).out;
  for (const Case& c : cases) {
    for (const std::string& flag : c.flags) EXPECT_TRUE(Contains(help, flag + ",") || Contains(help, ", " + flag)) << flag;
  }
}

TEST_F(CliTest, MaxLevelAppliesWithoutBeingSaved) {
  // A list's addresses are external pages at level 0; with a level of 1 they
  // are explored and their links queued.
  const std::string page = site_.Url("/ext/page.htm");
  ASSERT_TRUE(WriteWholeFile(run_ + "/ext.csv", "2;" + page + ";\n"));
  struct Case {
    const char* saved;
    std::vector<std::string> options;
    size_t queued;
  } cases[] = {
      {"", {"--max-level", "1"}, 2},
      {"[Init]\nMaxLevel=0\n", {"--max-level", "1"}, 2},
      {"[Init]\nMaxLevel=0\n", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.saved) + ::testing::PrintToString(c.options));
    ASSERT_TRUE(WriteWholeFile(settings_, c.saved));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", json_, "ext.csv#1"});
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    std::vector<QueueItem> q = Queue();
    ASSERT_EQ(q.size(), c.queued);
    if (c.queued == 2) {
      EXPECT_EQ(q[1].url, site_.Url("/ext/deeper.htm"));
      EXPECT_EQ(q[1].referrer, page);
      EXPECT_EQ(q[1].depth, 1);
    }
    const std::string ini = ReadWholeFile(settings_);
    EXPECT_TRUE(Contains(ini, "LogNumber=")) << "the settings file was written";
    const bool hadLevel = Contains(c.saved, "MaxLevel");
    EXPECT_EQ(Contains(ini, "MaxLevel"), hadLevel) << ini;
    if (hadLevel) {
      EXPECT_TRUE(Contains(ini, "MaxLevel=0\n")) << ini;
    }
  }
}

TEST_F(CliTest, SettingsFileNamedIsReadAndWritten) {
  const std::string url = site_.Url("/good/index.htm");
  for (unsigned n = 0; n < 2; ++n) {
    SubprocessResult r = Run({url});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    // The report number comes from the settings file.
    EXPECT_TRUE(Contains(r.err, "report lintrv0" + std::to_string(n) + ".LOG")) << r.err;
    EXPECT_FALSE(Report(n).empty());
  }
  const std::string ini = ReadWholeFile(settings_);
  EXPECT_TRUE(Contains(ini, "LogNumber=2")) << ini;
  EXPECT_TRUE(Contains(ini, "url1=" + url)) << ini;
  EXPECT_FALSE(Contains(ini, "url2=")) << "the same address is kept once";
  EXPECT_FALSE(fs::exists(config_ + "/lintrove/LINTROVE.INI"));
  EXPECT_FALSE(fs::exists(run_ + "/LINTROVE.INI"));
}

TEST_F(CliTest, PasswordFromTheEnvironmentReachesTheRetryAndNothingElse) {
  const std::string url = site_.Url("/private/index.htm");
  auto leaks = [](const std::string& text) { return Contains(text, kPassword); };
  std::vector<std::string> cmdlines;
  SubprocessSpec watch;
  // The process's arguments, as any other user of the machine could read them.
  watch.signalWhen = [&](pid_t pid) {
    std::string cmdline = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!cmdline.empty()) cmdlines.push_back(cmdline);
    return false;
  };
  struct Case {
    const char* name;
    bool user, password;  // --user alice, LINTROVE_PASSWORD
    const char* result;
  } cases[] = {
      {"user and password given", true, true, "ok"},
      {"both as saved by the first run", false, false, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = site_.Authorized("/private/index.htm");
    std::vector<std::string> args = {"--everything", "--print", "--json", json_};
    if (c.user) args.insert(args.end(), {"--user", "alice"});
    args.push_back(url);
    Env env;
    if (c.password) env.emplace_back("LINTROVE_PASSWORD", kPassword);
    SubprocessResult r = Run(args, env, "", watch);
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    std::vector<QueueItem> q = Queue();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].result, c.result);
    EXPECT_EQ(site_.Authorized("/private/index.htm"), before + 1) << "the retry carried the credentials";

    const std::string ini = ReadWholeFile(settings_);
    EXPECT_TRUE(Contains(ini, "szUser=alice\n")) << ini;
    EXPECT_TRUE(Contains(ini, "szPass=enc1:")) << ini;
    EXPECT_TRUE(fs::exists(config_ + "/lintrove/secret.key")) << "the key lies in XDG_CONFIG_HOME";
    for (const std::string& text : {Report(0) + Report(1), ini, ReadWholeFile(json_), r.out, r.err}) {
      EXPECT_FALSE(leaks(text)) << text;
    }
  }
  EXPECT_FALSE(cmdlines.empty());
  for (const std::string& cmdline : cmdlines) EXPECT_FALSE(leaks(cmdline)) << cmdline;
  for (const std::string& header : site_.Authorizations()) EXPECT_EQ(header, kAuthorization);
}

TEST_F(CliTest, PasswordThatCannotBeStoredProtectedStillReachesTheRetry) {
  // No key file can be made (XDG_CONFIG_HOME names a regular file): the
  // password is not written at all, yet the run's retry still carries it.
  const std::string blocker = dir_.File("not-a-directory");
  ASSERT_TRUE(WriteWholeFile(blocker, "x"));
  SubprocessResult r = Run({"--user", "alice", "--json", json_, site_.Url("/private/index.htm")},
                           {{"LINTROVE_PASSWORD", kPassword}, {"XDG_CONFIG_HOME", blocker}});
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  std::vector<QueueItem> q = Queue();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].result, "ok");
  const std::string ini = ReadWholeFile(settings_);
  EXPECT_FALSE(Contains(ini, "szPass=")) << ini;
  EXPECT_FALSE(Contains(ini, kPassword)) << ini;
  EXPECT_TRUE(Contains(r.err, "The password cannot be stored: the key file " + blocker +
                                  "/lintrove/secret.key is missing, unreadable or damaged. It is used for this run only."))
      << r.err;
}

// The szPass line of a settings text, or the empty text.
std::string PassLine(const std::string& ini) {
  const size_t at = ini.find("szPass=");
  return at == std::string::npos ? "" : ini.substr(at, ini.find('\n', at) - at);
}

TEST_F(CliTest, StoredPasswordThatCannotBeOpenedIsKeptAsItIs) {
  // A first run stores alice's password. While the key cannot be used (cut
  // short, or readable by others), runs say so and leave the stored value as
  // it is; once the key is right again, the password is sent again.
  const std::string url = site_.Url("/private/index.htm");
  SubprocessResult first = Run({"--user", "alice", url}, {{"LINTROVE_PASSWORD", kPassword}});
  ASSERT_EQ(first.exitStatus, 0) << Describe(first);
  const std::string keyFile = config_ + "/lintrove/secret.key";
  const std::string key = ReadWholeFile(keyFile);
  ASSERT_EQ(key.size(), 32u);
  const std::string stored = ReadWholeFile(settings_);
  ASSERT_TRUE(Contains(stored, "szPass=enc1:")) << stored;
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string says;
  } const cases[] = {
      {"key cut short", [&] { ASSERT_TRUE(WriteWholeFile(keyFile, key.substr(0, 16))); },
       "the key file " + keyFile + " is missing, unreadable or damaged"},
      {"key readable by others",
       [&] {
         ASSERT_TRUE(WriteWholeFile(keyFile, key));
         ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
       },
       "the key file " + keyFile + " can be read by other users (make it private: chmod 600)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    SubprocessResult r = Run({url});
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "The stored password cannot be read: " + c.says +
                                    ". It is kept as it is; type it again to replace it."))
        << r.err;
    EXPECT_EQ(PassLine(ReadWholeFile(settings_)), PassLine(stored));
  }
  ASSERT_TRUE(WriteWholeFile(keyFile, key));
  ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
  const int before = site_.Authorized("/private/index.htm");
  SubprocessResult r = Run({url});
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  EXPECT_EQ(site_.Authorized("/private/index.htm"), before + 1) << "the kept password works again";
}

TEST_F(CliTest, SavedPasswordGoesOnlyWithTheSavedUserName) {
  // alice's credentials are saved by a first run; a later --user bob without a
  // password of its own must not send alice's password under bob's name.
  SubprocessResult first = Run({"--user", "alice", site_.Url("/private/index.htm")},
                               {{"LINTROVE_PASSWORD", kPassword}});
  ASSERT_EQ(first.exitStatus, 0) << Describe(first);
  SubprocessResult r = Run({"--user", "bob", "--json", json_, site_.Url("/private/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  for (const std::string& header : site_.Authorizations()) {
    EXPECT_TRUE(header == kAuthorization || header == "Basic Ym9iOg==") << header;  // bob with no password
  }
}

TEST_F(CliTest, WrongPasswordLeavesTheAccessDenied) {
  SubprocessResult r = Run({"--user", "alice", "--json", json_, site_.Url("/private/index.htm")},
                           {{"LINTROVE_PASSWORD", "not-the-one"}});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  std::vector<QueueItem> q = Queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].result, "401");
  EXPECT_EQ(site_.Authorizations().size(), 1u) << "one retry";
  EXPECT_TRUE(Contains(Report(), "> Status: 401 (Access denied)")) << Report();
}

TEST_F(CliTest, SignalSuspendsAndKeepsEverythingChecked) {
  struct Case {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const int asked = site_.Count("/slow/p");
    SubprocessSpec job;
    job.signal = c.signal;
    job.signalWhen = [&](pid_t) { return site_.Count("/slow/p") >= asked + 2; };
    // The server's count tells how far the run got when nothing is fetched
    // ahead: one connection.
    SubprocessResult r = Run(
        {"--connections", "1", "--everything", "--print", "--json", json_, site_.Url("/slow/index.htm")}, {}, "", job);
    ASSERT_TRUE(r.signalSent);
    EXPECT_EQ(r.termSignal, 0) << "the tool ends by itself";
    EXPECT_EQ(r.exitStatus, c.status) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "interrupted")) << r.err;

    const std::string report = Report(n++);
    EXPECT_EQ(r.out, report) << "the report closed before it was printed";
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "the report ends with a whole line";

    std::vector<QueueItem> q = Queue();
    ASSERT_EQ(q.size(), static_cast<size_t>(kSlowPages) + 1);
    std::map<std::string, std::string> blocks = PageBlocks(report);
    int checked = 0, pending = 0, cut = 0;
    for (const QueueItem& item : q) {
      SCOPED_TRACE(item.address);
      if (item.result == "null") {
        ++pending;
        EXPECT_EQ(item.url, "null");
        continue;
      }
      EXPECT_EQ(pending, 0) << "the queue is checked in order";
      EXPECT_EQ(cut, 0) << "only the item under way is cut short";
      ++checked;
      ASSERT_TRUE(blocks.count(item.url)) << "no page block in\n" << report;
      if (item.result == "0") {
        // The item under way when the signal came: its wait was cut short.
        ++cut;
        EXPECT_TRUE(Contains(blocks[item.url], "> Error: The operation was cancelled before it ended.\r\n"))
            << blocks[item.url];
      } else if (item.result != "ok") {
        EXPECT_EQ(item.result, "404");
        EXPECT_TRUE(Contains(blocks[item.url], "> Link in " + site_.Url("/slow/index.htm") + "\r\n"));
        EXPECT_TRUE(Contains(blocks[item.url], "> Status: 404 (Not found)\r\n")) << blocks[item.url];
      }
    }
    EXPECT_GE(checked, 3) << "the index and the two pages asked for before the signal";
    EXPECT_GT(pending, 0) << "the run was cut short";
    EXPECT_EQ(blocks.size(), static_cast<size_t>(checked)) << report;
    EXPECT_TRUE(Contains(r.err, std::to_string(checked) + " checked")) << r.err;
  }
}

TEST_F(CliTest, LocalDirectoryAndRelativePaths) {
  // site/index.htm links a page that exists and one that does not; its image is there.
  fs::create_directories(dir_.File("site"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/index.htm"),
                             "<a href=\"a.htm\">a</a> <a href=\"missing.htm\">m</a> <img src=\"pic.gif\">"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/a.htm"), "<p>a</p>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/pic.gif"), "GIF89a"));
  // Files are shown and written as the system names them.
  const std::string site = fs::canonical(dir_.File("site")).string();
  struct Case {
    std::string address;
    bool fromParent;  // run in the directory that holds site/
  } cases[] = {
      {dir_.File("site"), false},
      {dir_.File("site") + "/", false},
      {"site", true},
      {"./site/index.htm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    fs::remove(settings_);
    const std::string cwd = c.fromParent ? dir_.path() : run_;
    SubprocessResult r = Run({"--everything", "--image-sizes", "--json", json_, c.address}, {}, cwd);
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    const std::string report = Report(0, cwd);
    // The directory's index page was read: its size line names it.
    EXPECT_TRUE(Contains(report, " Kb for " + site + "/index.htm\r\n")) << report;
    EXPECT_FALSE(Contains(report, "Z:")) << report;
    std::vector<QueueItem> q = Queue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].url, site + "/a.htm");
    EXPECT_EQ(q[1].result, "ok");
    EXPECT_EQ(q[2].url, site + "/missing.htm");
    EXPECT_NE(q[2].result, "ok");
    EXPECT_TRUE(Contains(PageBlocks(report)[site + "/missing.htm"], "> Error: ")) << report;
    fs::remove(cwd + "/lintrv00.LOG");
  }
}

TEST_F(CliTest, TabsAndLineEndsInALinkAreLeftOutOfItsAddress) {
  // A tab or line end inside a link is no part of the address (browsers drop
  // them too), so the queued text never holds a tab that would read as an
  // annotation, and a link broken over two lines still names its page.
  fs::create_directories(dir_.File("tab"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("tab/index.htm"),
                             "<a href=\"a\tb.htm\">x</a> <a href=\"long\r\nname.htm\">y</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("tab/ab.htm"), "<p>x</p>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("tab/longname.htm"), "<p>y</p>"));
  SubprocessResult r = Run({"--json", json_, dir_.File("tab/index.htm")});
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  std::vector<QueueItem> q = Queue();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].address, "ab.htm");
  EXPECT_EQ(q[1].result, "ok");
  EXPECT_EQ(q[2].address, "longname.htm");
  EXPECT_EQ(q[2].result, "ok");
  EXPECT_TRUE(Contains(r.err, "3 checked: 3 ok; report")) << r.err;
}

// What a run could not check shows in the summary: a reference too long to
// check gives a report line and exit status 1; pages read only in part and
// a full queue are counted, in English and French.
TEST_F(CliTest, SummarySaysWhatWasNotChecked) {
  fs::create_directories(dir_.File("long"));
  const std::string tooLong = std::string(300, 'v') + ".htm";
  ASSERT_TRUE(WriteWholeFile(dir_.File("long/index.htm"), "<a href=\"" + tooLong + "\">x</a> <a href=\"a.htm\">a</a>"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("long/a.htm"), "<p>a</p>"));
  SubprocessResult r = Run({dir_.File("long/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "2 checked: 2 ok; report lintrv00.LOG\n1 reference too long, not checked\n"))
      << r.err;
  EXPECT_TRUE(Contains(Report(0), "> Too long, not checked: " + std::string(100, 'v') + "...\r\n")) << Report(0);

  // Pages of 47 and 50 bytes read up to 30: their second link is not seen.
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\r\nMaxScanSize=30\r\n"));
  r = Run({site_.Url("/good/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r) << "a page read in part is a failure";
  EXPECT_TRUE(Contains(r.err, "3 checked: 2 ok, 1 read in part; report lintrv00.LOG\n1 page read only in part\n"))
      << r.err;
  r = Run({site_.Url("/bad/index.htm")}, {{"LANG", "fr_FR.UTF-8"}});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "3 vérifiées : 2 ok, 1 lue en partie ; rapport lintrv01.LOG\n1 page lue en partie seulement\n"))
      << r.err;

  // 70,000 links to missing files: a queue set to 65,535 items fills.
  std::string links;
  for (int i = 0; i < 70000; ++i) links += "<a href=n" + std::to_string(i) + ".htm>x</a>\n";
  ASSERT_TRUE(WriteWholeFile(dir_.File("long/full.htm"), links));
  r = Run({"--max-queue", "65535", dir_.File("long/full.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "65,535 checked: 1 ok, 65,534 broken; report lintrv02.LOG\n"
                              "queue full: later links were not checked\n"))
      << r.err;
}

// Runs the tool on a terminal of its own (standard input, output and error
// all on it) and returns what the terminal received; -1 in `status` when it
// did not end within a minute. `type` is called with all received so far and
// may type on the terminal's keyboard (write to `master`).
using Typist = std::function<void(int master, const std::string& seen)>;
std::string RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd, const Env& env,
                          int* status, const Typist& type = {}) {
  *status = -1;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "";
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("LINTROVE_PASSWORD");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      char chunk[4096];
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;  // EIO once the tool and its terminal are gone
      seen.append(chunk, static_cast<size_t>(n));
      if (type) type(master, seen);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(master);
      return seen;
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ::close(master);
  if (WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
  return seen;
}

// With --user on a terminal and no LINTROVE_PASSWORD, the password is asked
// for there without echo; Ctrl-C at the prompt ends the tool at once, before
// anything is checked, and gives the terminal its echo back.
TEST_F(CliTest, PasswordAskedForOnTheTerminal) {
  const std::string prompt = "Password for alice: ";
  const std::vector<std::string> argv = {kCli, "--settings", settings_, "--json", json_, "--user", "alice",
                                         site_.Url("/private/index.htm")};
  {
    SCOPED_TRACE("answered");
    bool typed = false;
    int status = 0;
    const std::string seen = RunOnTerminal(argv, run_, BaseEnv(), &status, [&](int master, const std::string& s) {
      if (typed || !Contains(s, prompt)) return;
      typed = true;
      const std::string line = std::string(kPassword) + "\n";
      ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    });
    EXPECT_EQ(status, 0) << seen;
    EXPECT_FALSE(Contains(seen, kPassword)) << "the typed password was not echoed: " << seen;
    EXPECT_EQ(site_.Authorized("/private/index.htm"), 1) << "the retry carried the typed password";
    std::vector<QueueItem> q = Queue();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].result, "ok");
  }
  {
    SCOPED_TRACE("Ctrl-C");
    fs::remove(json_);
    const int hits = site_.Count("/private/");
    bool typed = false;
    int status = 0;
    bool echoBack = false;
    const std::string seen = RunOnTerminal(argv, run_, BaseEnv(), &status, [&](int master, const std::string& s) {
      if (Contains(s, "interrupted")) {
        termios now{};
        echoBack = ::tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) != 0;
      }
      if (typed || !Contains(s, prompt)) return;
      typed = true;
      ASSERT_EQ(::write(master, "\003", 1), 1);  // the terminal turns it into SIGINT
    });
    EXPECT_EQ(status, 130) << seen;
    EXPECT_TRUE(Contains(seen, "interrupted at the password prompt")) << seen;
    EXPECT_EQ(site_.Count("/private/"), hits) << "nothing was checked";
    EXPECT_FALSE(fs::exists(json_));
    EXPECT_TRUE(echoBack) << "the terminal echoes again";
  }
}

// The progress line is one terminal line: a long address is cut there, never
// inside a character. Three names shift the run of three-byte characters by
// one byte each, so one of them meets the cut in the middle of one.
TEST_F(CliTest, ProgressLineCutsALongAddressBetweenCharacters) {
  const std::string euro = "\xE2\x82\xAC";
  std::string page, run;
  for (int i = 0; i < 60; ++i) run += euro;
  for (const char* shift : {"", "x", "xx"}) page += "<a href=\"" + std::string(shift) + run + ".htm\">x</a>";
  fs::create_directories(dir_.File("long"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("long/index.htm"), page));
  int status = 0;
  std::string seen =
      RunOnTerminal({kCli, "--settings", settings_, dir_.File("long/index.htm")}, run_, BaseEnv(), &status);
  EXPECT_EQ(status, 1) << seen;
  EXPECT_TRUE(Contains(seen, "4 checked: 1 ok, 3 broken; report")) << seen;
  for (size_t at = seen.find(euro); at != std::string::npos; at = seen.find(euro, at)) seen.erase(at, euro.size());
  for (unsigned char c : seen) ASSERT_LT(c, 0x80) << "a character shown in part";
}

// The connections come from the settings file or --connections, and the run
// saves what it used with --save (a stored value out of range counts as the
// default of 8). While a server's Retry-After is waited for, the progress line says so.
TEST_F(CliTest, ConnectionsAreSavedAndAWaitForAServerIsShown) {
  struct Case {
    const char* saved;
    std::vector<std::string> args;
    const char* used;
  } cases[] = {
      {"", {}, "8"},
      {"[Init]\nConnections=3\n", {}, "3"},
      {"[Init]\nConnections=3\n", {"--connections", "1"}, "1"},
      {"[Init]\nConnections=999\n", {}, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    ASSERT_TRUE(WriteWholeFile(settings_, c.saved));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save", site_.Url("/good/index.htm")});
    SubprocessResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    EXPECT_TRUE(Contains(ReadWholeFile(settings_), std::string("\nConnections=") + c.used + "\n"));
  }

  FixtureSite::Page busy;
  busy.busyAnswers = 1;
  busy.retryAfter = "1";
  busy.body = "<p>there</p>";
  site_.Add("/busy/index.htm", busy);
  int status = 0;
  const std::string seen =
      RunOnTerminal({kCli, "--settings", settings_, site_.Url("/busy/index.htm")}, run_, BaseEnv(), &status);
  EXPECT_EQ(status, 0) << seen;
  EXPECT_TRUE(Contains(seen, "waiting 1 s for " + site_.Url("").substr(7))) << seen;
}

TEST_F(CliTest, TerminalShowsNoControlCharactersOfAPage) {
  // A page may hold any byte in a link; an escape sequence in one must reach
  // the terminal as text, never as a command to it (a title, a colour, a
  // cursor move), neither in the progress line nor in the printed report.
  fs::create_directories(dir_.File("esc"));
  const std::string hostile = "\033]0;owned\007\033[2Jx\001y.htm";
  ASSERT_TRUE(WriteWholeFile(dir_.File("esc/index.htm"), "<a href=\"" + hostile + "\">x</a>"));
  int status = 0;
  const std::string seen =
      RunOnTerminal({kCli, "--settings", settings_, "--json", json_, "--print", dir_.File("esc/index.htm")}, run_,
                    BaseEnv(), &status);
  EXPECT_EQ(status, 1) << seen;
  EXPECT_TRUE(Contains(seen, "\r\033[K")) << "the progress line is kept on a terminal";
  EXPECT_TRUE(Contains(seen, "Lintrove 1.23 report, ")) << "--print showed the report on the terminal too";
  EXPECT_TRUE(Contains(seen, "2 checked: 1 ok, 1 broken; report")) << seen;
  EXPECT_TRUE(Contains(seen, "?]0;owned??[2Jx?y.htm")) << seen;
  for (char c : std::string("\007\001")) EXPECT_EQ(seen.find(c), std::string::npos) << seen;
  EXPECT_FALSE(Contains(seen, "\033]")) << seen;
  EXPECT_FALSE(Contains(seen, "\033[2J")) << seen;
  // The queue and the report keep the address as the page gave it.
  std::vector<QueueItem> q = Queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].address, hostile);
  EXPECT_TRUE(Contains(Report(0), hostile));
}

TEST_F(CliTest, TerminalShowsNoC1OrBidirectionalControlsOfAPage) {
  // C1 controls, encoded (U+009B CSI, U+009D OSC, U+009C ST) or as a raw
  // byte, and bidirectional overrides and isolates (U+202E, U+2066), which
  // would make the line read in another order; real accented letters stay.
  fs::create_directories(dir_.File("c1"));
  const std::string hostile = "a\xC2\x9B" "31mb\x9B" "2Jc\xC2\x9D" "0;t\xC2\x9C" "d\xE2\x80\xAE" "gpj.exe\xE2\x81\xA6" "e-caf\xC3\xA9.htm";
  // And a report of many reads, whose em dashes (E2 80 94, continuation bytes
  // in the C1 range) fall across the ends of the reads: none is masked.
  std::string page = "<a href=\"" + hostile + "\">x</a>";
  std::string run;
  for (int i = 0; i < 50; ++i) run += "\xE2\x80\x94";
  for (int i = 0; i < 200; ++i) page += "<a href=\"em" + run + std::to_string(i) + ".htm\">m</a>";
  ASSERT_TRUE(WriteWholeFile(dir_.File("c1/index.htm"), page));
  int status = 0;
  const std::string seen =
      RunOnTerminal({kCli, "--settings", settings_, "--print", dir_.File("c1/index.htm")}, run_, BaseEnv(), &status);
  EXPECT_EQ(status, 1) << seen;
  EXPECT_TRUE(Contains(seen, "a?31mb?2Jc?0;t?d?gpj.exe?e-caf\xC3\xA9.htm")) << seen;
  for (const char* control : {"\xC2\x9B", "\xC2\x9D", "\xC2\x9C", "\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6"}) {
    EXPECT_FALSE(Contains(seen, control)) << ::testing::PrintToString(std::string(control));
  }
  EXPECT_TRUE(Contains(Report(0), hostile)) << "the report keeps the address as the page gave it";
  const std::string report = Report(0);
  bool straddled = false;
  for (size_t end = 8192; end < report.size(); end += 8192) {
    straddled = straddled || (static_cast<unsigned char>(report[end]) & 0xC0) == 0x80;
  }
  ASSERT_TRUE(straddled) << "a dash lies across the end of a read";
  EXPECT_FALSE(Contains(seen, "\xE2?")) << "no dash cut and masked";
  EXPECT_FALSE(Contains(seen, "?\x80\x94")) << "no dash cut and masked";
}

TEST_F(CliTest, FrenchLocaleGivesFrenchTexts) {
  struct Case {
    Env env;
    bool french;
  } cases[] = {
      {{{"LANG", "fr_FR.UTF-8"}}, true},
      {{{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, false},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    SubprocessResult r = Run({site_.Url("/bad/index.htm")}, c.env);
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    const std::string report = Report(n++);
    if (c.french) {
      EXPECT_TRUE(Contains(r.err, "4 vérifiées : 3 ok, 1 cassée ; rapport lintrv")) << r.err;
      EXPECT_TRUE(report.starts_with("Rapport de Lintrove 1.23")) << report;
      EXPECT_TRUE(Contains(report, "> Status: 404 (Non trouvé)")) << report;
    } else {
      EXPECT_TRUE(Contains(r.err, "4 checked: 3 ok, 1 broken; report")) << r.err;
      EXPECT_TRUE(report.starts_with("Lintrove 1.23 report")) << report;
    }
  }
  // Skipped items carry the French annotation; the JSON and the summary still
  // read them as skipped.
  ASSERT_TRUE(WriteBuiltInLists(site_.Url("/list/one.htm"), site_.Url("/list/two.htm")));
  SubprocessResult r = Run({"--no-external-links", "--json", json_, "#"}, {{"LANG", "fr_FR.UTF-8"}});
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  EXPECT_EQ(Column(Queue(), &QueueItem::result), (std::vector<std::string>{"skipped", "skipped"}));
  EXPECT_TRUE(Contains(r.err, "2 vérifiées : 0 ok, 2 sautées ; rapport")) << r.err;
}


// --- what cannot be read or written ---------------------------------------------------

// The report number of a run, from its summary line.
int ReportNumberIn(const std::string& err) {
  const size_t at = err.find("; report lintrv");
  return at == std::string::npos ? -1 : std::stoi(err.substr(at + 15, 2));
}

TEST_F(CliTest, SettingsFileThatCannotBeUsedIsRefusedBeforeAnythingStarts) {
  const std::string loop = dir_.File("loop.ini");
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const std::string folder = dir_.File("folder.ini");
  fs::create_directories(folder);
  const std::string big = dir_.File("big.ini");
  ASSERT_TRUE(WriteWholeFile(big, "[Init]\n" + std::string((16u << 20) + 1, ';')));
  struct Case {
    const char* name;
    std::string settings;
    const char* reason;
  } const cases[] = {
      {"a link to itself", loop, std::strerror(ELOOP)},
      {"no name", "", std::strerror(ENOENT)},
      {"a folder", folder, std::strerror(EISDIR)},
      {"larger than a settings file may be", big, std::strerror(EFBIG)},
      {"in a folder that does not exist", dir_.File("none/lintrove.ini"), std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubprocessSpec job;
    job.argv = {kCli, "--settings", c.settings, "--print", site_.Url("/good/index.htm")};
    job.env = BaseEnv();
    job.cwd = run_;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_EQ(r.exitStatus, 2) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "cannot use the settings file " + c.settings + ": " + c.reason)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(AnyReport(run_));
  }
  EXPECT_EQ(site_.Count("/"), 0) << "nothing was fetched";
  EXPECT_EQ(ReadWholeFile(big).size(), (16u << 20) + 8) << "left as it was";
}

TEST_F(CliTest, SettingsFileTheUserCannotReadIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  // Root reads any file, so the tool runs as a user of its own, whose
  // settings file has lost its permissions.
  constexpr uid_t kUser = 4242;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string home = dir_.File("home");
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  const std::string ini = home + "/lintrove.ini";
  ASSERT_TRUE(WriteWholeFile(ini, "[Init]\nLogNumber=7\n"));
  ASSERT_EQ(::chown(ini.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(ini.c_str(), 0), 0);
  SubprocessSpec job;
  job.argv = {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "--",
              kCli, "--settings", ini, site_.Url("/good/index.htm")};
  job.env = BaseEnv();
  job.env.emplace_back("HOME", home);
  job.env.emplace_back("XDG_CONFIG_HOME", home);
  job.cwd = home;
  SubprocessResult r = RunSubprocess(job);
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "cannot use the settings file " + ini + ": " + std::strerror(EACCES))) << r.err;
  EXPECT_FALSE(AnyReport(home));
  EXPECT_EQ(site_.Count("/"), 0);
}

TEST_F(CliTest, ReportNameHeldByAnotherUsersLinkIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the files of two users";
  // A shared folder with the sticky bit, as /tmp is: another user has put a
  // link under the report's name, pointing at a file of the user who runs
  // the tool. The link cannot be removed, so the run stops and the file stays.
  constexpr uid_t kVictim = 4242, kOther = 4343;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string home = dir_.File("home");
  const std::string shared = dir_.File("shared");
  fs::create_directories(home);
  fs::create_directories(shared);
  ASSERT_EQ(::chown(home.c_str(), kVictim, kVictim), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string precious = home + "/precious.txt";
  ASSERT_TRUE(WriteWholeFile(precious, "precious\n"));
  ASSERT_EQ(::chown(precious.c_str(), kVictim, kVictim), 0);
  const std::string planted = shared + "/lintrv00.LOG";
  ASSERT_EQ(::symlink(precious.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), kOther, kOther), 0);

  auto runAsVictim = [&] {
    SubprocessSpec job;
    job.argv = {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "--",
                kCli, "--settings", home + "/lintrove.ini", site_.Url("/good/index.htm")};
    job.env = BaseEnv();
    job.env.emplace_back("HOME", home);
    job.env.emplace_back("XDG_CONFIG_HOME", home);
    job.cwd = shared;
    return RunSubprocess(job);
  };
  SubprocessResult r = runAsVictim();
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "Unable to create LOG file")) << r.err;
  EXPECT_TRUE(Contains(r.err, "cannot create the report lintrv00.LOG: " + std::string(std::strerror(EPERM)))) << r.err;
  EXPECT_EQ(ReadWholeFile(precious), "precious\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(site_.Count("/"), 0);

  // The user's own old report there is replaced as usual.
  ASSERT_EQ(::unlink(planted.c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(planted, "an old report\r\n"));
  ASSERT_EQ(::chown(planted.c_str(), kVictim, kVictim), 0);
  r = runAsVictim();
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  EXPECT_TRUE(ReadWholeFile(planted).starts_with("Lintrove 1.23 report")) << ReadWholeFile(planted);
}

TEST_F(CliTest, RunsSharingTheSettingsFileKeepEveryReport) {
  // Twenty pairs of runs, the two of a pair at the same time, in one folder
  // with one settings file: forty reports under forty numbers, each printed
  // by the run that wrote it, and the address entered in the history once.
  constexpr int kPairs = 20;
  const std::string url = site_.Url("/good/index.htm");
  std::set<int> numbers;
  for (int pair = 0; pair < kPairs; ++pair) {
    SubprocessResult results[2];
    std::thread other([&] { results[1] = Run({"--print", url}); });
    results[0] = Run({"--print", url});
    other.join();
    for (const SubprocessResult& r : results) {
      EXPECT_EQ(r.exitStatus, 0) << Describe(r);
      const int n = ReportNumberIn(r.err);
      ASSERT_GE(n, 0) << r.err;
      EXPECT_TRUE(numbers.insert(n).second) << "report number " << n << " taken twice";
      EXPECT_EQ(r.out, Report(static_cast<unsigned>(n))) << "the run printed its own report";
    }
  }
  EXPECT_EQ(numbers.size(), 2u * kPairs);
  const std::string ini = ReadWholeFile(settings_);
  EXPECT_TRUE(Contains(ini, "LogNumber=" + std::to_string(2 * kPairs) + "\n")) << ini;
  EXPECT_TRUE(Contains(ini, "UrlNumber=1\n")) << ini;
  EXPECT_TRUE(Contains(ini, "url1=" + url + "\n")) << ini;
}

TEST_F(CliTest, RunReadsTheSettingsOnceAndWritesThemOnce) {
  // With a settings file a minute old (so that no doubt about its time makes
  // it read again), a run opens it once and replaces it once.
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\nTimeout=5\n[UrlList]\nUrlNumber=0\n"));
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, settings_.c_str(), times, 0), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.path().c_str(), IN_OPEN | IN_MOVED_TO), 0);
  SubprocessResult r = Run({site_.Url("/good/index.htm")});
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  int opens = 0, replacements = 0;
  alignas(inotify_event) char buf[65536];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && std::string(e->name) == fs::path(settings_).filename().string()) {
        opens += (e->mask & IN_OPEN) ? 1 : 0;
        replacements += (e->mask & IN_MOVED_TO) ? 1 : 0;
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(replacements, 1);
  EXPECT_TRUE(Contains(ReadWholeFile(settings_), "LogNumber=1\n"));
}

TEST_F(CliTest, FullDiskIsAnErrorNeverACutReport) {
  // A small file system of its own for the working folder: the report of a
  // page dumped whole does not fit.
  const std::string small = dir_.File("small");
  fs::create_directories(small);
  if (::mount("lintrove-test", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): the full disk is not tried";
  }
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\nbLogData=1\n"));
  SubprocessResult r = Run({"--everything", "--print", site_.Url("/big/index.htm")}, {}, small);
  const std::string report = Report(0, small);
  ::umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "The report lintrv00.LOG could not be written whole (" + std::string(std::strerror(ENOSPC))))
      << r.err;
  EXPECT_LT(report.size(), 40000u);
  EXPECT_EQ(r.out, report) << "what was written is still printed";
}

TEST_F(CliTest, OutputThatCannotBeWrittenGivesTwo) {
  const std::string url = site_.Url("/good/index.htm");
  // --print into a pipe whose reader has gone (as after `| head -1`): the
  // tool is not killed, says so, and still gives its summary.
  SubprocessSpec closed;
  closed.closeStdout = true;
  SubprocessResult r = Run({"--print", url}, {}, "", closed);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "cannot write to standard output: " + std::string(std::strerror(EPIPE)))) << r.err;
  EXPECT_TRUE(Contains(r.err, "4 checked: 4 ok; report")) << r.err;

  // Each output that cannot be written gives 2 and is named; the others are
  // written all the same.
  for (const char* option : {"--json", "--sarif", "--junit", "--markdown"}) {
    SCOPED_TRACE(option);
    const std::string lost = dir_.File("none/out"), kept = dir_.File(std::string("kept") + option);
    r = Run({option, lost, std::strcmp(option, "--json") == 0 ? "--sarif" : "--json", kept, url});
    EXPECT_EQ(r.exitStatus, 2) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "cannot write " + lost + ": " + std::strerror(ENOENT))) << r.err;
    EXPECT_TRUE(fs::exists(kept));
  }
}

// --- the CI outputs of real runs -----------------------------------------------

/// An https site on 127.0.0.1 whose certificate no authority signed.
class SelfSignedSite {
 public:
  explicit SelfSignedSite(const TempDir& dir) {
    const std::string cert = dir.File("tls-cert.pem"), key = dir.File("tls-key.pem");
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                             "-subj /CN=127.0.0.1 -days 2 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/html"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ > 0) thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~SelfSignedSite() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return port_ > 0; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  std::thread thread_;
};

// One result of a SARIF log as a code host reads it.
struct SarifResult {
  std::string rule, level, uri, baseId, target, state, snippet;
  int line = 0, column = 0;
};

std::vector<SarifResult> SarifResults(const std::string& text) {
  std::vector<SarifResult> out;
  Json log;
  if (!ReadJson(text, &log) || log.Get("runs") == nullptr) {
    ADD_FAILURE() << "not a SARIF log:\n" << text;
    return out;
  }
  auto str = [](const Json* j, const char* key) {
    const Json* v = j ? j->Get(key) : nullptr;
    return v && v->kind == Json::kString ? v->text : std::string();
  };
  auto num = [](const Json* j, const char* key) {
    const Json* v = j ? j->Get(key) : nullptr;
    return v && v->kind == Json::kNumber ? std::stoi(v->text) : 0;
  };
  for (const Json& r : log.Get("runs")->items[0].Get("results")->items) {
    SarifResult one;
    one.rule = str(&r, "ruleId");
    one.level = str(&r, "level");
    one.state = str(&r, "baselineState");
    const Json* physical = r.Get("locations")->items[0].Get("physicalLocation");
    const Json* artifact = physical->Get("artifactLocation");
    one.uri = str(artifact, "uri");
    one.baseId = str(artifact, "uriBaseId");
    const Json* region = physical->Get("region");
    one.line = num(region, "startLine");
    one.column = num(region, "startColumn");
    one.snippet = region ? str(region->Get("snippet"), "text") : "";
    // A local target has a location; a web address is named in words.
    const Json& related = r.Get("relatedLocations")->items[0];
    if (const Json* where = related.Get("physicalLocation")) {
      one.target = str(where->Get("artifactLocation"), "uri");
    } else {
      one.target = str(related.Get("message"), "text");
      one.target.erase(0, one.target.find(' ') + 1);
    }
    out.push_back(one);
  }
  return out;
}

// A crawl with one failure of every kind: the summary counts them, the JSON
// names each kind, the SARIF log places each failure on its line with its
// level and validates against the SARIF schema, the JUnit file holds a test
// case per check and reads with a strict XML parser.
TEST_F(CliTest, FailureOfEveryKindInEveryOutput) {
  SelfSignedSite tls(dir_);
  if (!tls.running()) GTEST_SKIP() << "no openssl command to make a certificate (make deps installs it)";
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  struct Row {
    std::string href;  // on line N + 1 of the index for row N
    std::string kind, level;
    FixtureSite::Page page;  // served at /ci/<href> when its status is not 0
  };
  auto status = [](int code, std::vector<std::pair<std::string, std::string>> headers = {}) {
    FixtureSite::Page page;
    page.status = code;
    page.body = "<p>" + std::to_string(code) + "</p>";
    page.headers = std::move(headers);
    return page;
  };
  FixtureSite::Page trickle;
  trickle.body = "<p>" + std::string(64, 't') + "</p>";
  trickle.trickleMs = 1500;  // more than the time-out between two bytes
  FixtureSite::Page big;
  big.body = std::string(3000, 'b');
  FixtureSite::Page none;
  none.status = 0;
  const std::vector<Row> rows = {
      {"ok.htm", "ok", "", status(200)},
      {"old.htm", "redirect", "", status(302, {{"Location", site_.Url("/ci/ok.htm")}})},
      {"gone.htm", "broken", "error", none},
      {"members.htm", "blocked", "warning", status(403)},
      {"denied.htm", "walled", "note", status(999)},  // a wall for robots fails nothing without --strict
      {"busy.htm", "throttled", "warning", status(429, {{"Retry-After", "0"}})},
      {"crash.htm", "server", "warning", status(500)},
      {"trickle.htm", "timeout", "warning", trickle},
      {"big.htm", "partial", "warning", big},
      {"http://no-such-host.invalid/", "dns", "error", none},
      {refused, "refused", "error", none},
      {tls.Url(), "tls", "error", none},
      {"http://host:99999/", "invalid", "error", none},
  };
  std::string index = "<p>Every kind</p>\n";
  for (const Row& row : rows) {
    index += "<a href=\"" + row.href + "\">x</a>\n";
    if (row.page.status != 0) site_.Add("/ci/" + row.href, row.page);
  }
  index += "  <img src=\"nope.gif\">\n";
  site_.Add("/ci/index.htm", index);
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\nMaxScanSize=2000\n"));
  const std::string sarif = dir_.File("run.sarif"), junit = dir_.File("run.xml"), markdown = dir_.File("run.md");
  SubprocessResult r = Run({"--external-links", "--image-sizes", "--timeout", "1", "--json", json_, "--json-images",
                            "--sarif", sarif, "--junit", junit, "--markdown", markdown, site_.Url("/ci/index.htm")});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "15 checked: 2 ok, 1 redirected, 2 broken, 1 blocked, 1 throttled, 1 server error, "
                              "1 timed out, 1 unresolved, 1 refused, 1 TLS error, 1 invalid, 1 read in part, "
                              "1 walled by anti-robot checks; 1 not failing the run; report"))
      << r.err;

  // The JSON: every kind, in queue order, then the image.
  std::vector<std::string> kinds = {"ok"};
  for (const Row& row : rows) kinds.push_back(row.kind);
  kinds.push_back("broken");
  const std::vector<QueueItem> q = Queue();
  EXPECT_EQ(Column(q, &QueueItem::kind), kinds);
  ASSERT_EQ(q.size(), rows.size() + 2);
  EXPECT_TRUE(q.back().image);
  EXPECT_EQ(q.back().url, site_.Url("/ci/nope.gif"));
  EXPECT_EQ(q[2].statusText, "Moved temporarily") << "a redirect to a page that is there";
  EXPECT_EQ(q[10].statusText, "The server name could not be resolved");

  // The SARIF log: a result per failure on the line of its link, at the
  // level of its kind.
  const std::vector<SarifResult> results = SarifResults(ReadWholeFile(sarif));
  std::map<std::string, SarifResult> byTarget;
  for (const SarifResult& one : results) byTarget[one.target] = one;
  size_t failures = 0;
  for (size_t n = 0; n < rows.size(); ++n) {
    const Row& row = rows[n];
    if (row.level.empty()) continue;
    ++failures;
    const std::string target = row.href.find("://") != std::string::npos ? row.href : site_.Url("/ci/" + row.href);
    SCOPED_TRACE(target);
    ASSERT_EQ(byTarget.count(target), 1u);
    const SarifResult& one = byTarget[target];
    EXPECT_EQ(one.rule, row.kind);
    EXPECT_EQ(one.level, row.level);
    EXPECT_EQ(one.uri, site_.Url("/ci/index.htm"));
    EXPECT_EQ(one.line, static_cast<int>(n) + 2);
    EXPECT_EQ(one.column, 10);
    EXPECT_EQ(one.snippet, row.href);
  }
  EXPECT_EQ(results.size(), failures + 1) << "and the image";
  const SarifResult& image = byTarget[site_.Url("/ci/nope.gif")];
  EXPECT_EQ(image.level, "error");
  EXPECT_EQ(image.line, static_cast<int>(rows.size()) + 2);
  EXPECT_EQ(image.column, 13);

  testsupport::SubprocessResult check = clireporttest::Check({"sarif", sarif, clireporttest::SchemaPath()});
  EXPECT_EQ(check.exitStatus, 0) << clireporttest::Describe(check);
  check = clireporttest::Check({"junit", junit});
  EXPECT_EQ(check.exitStatus, 0) << clireporttest::Describe(check);
  Json cases;
  ASSERT_TRUE(ReadJson(check.out, &cases)) << check.out;
  size_t failing = 0;
  for (const Json& c : cases.items) failing += c.Get("failure") != nullptr ? 1 : 0;
  EXPECT_EQ(cases.items.size(), rows.size() + 2);
  EXPECT_EQ(failing, failures) << "and the image, but not the wall";
  EXPECT_TRUE(Contains(ReadWholeFile(markdown), "| 4:10 | " + site_.Url("/ci/gone.htm") + " | broken | 404 | Not found |"))
      << ReadWholeFile(markdown);
}

// A local run places every failure on the line and column of its link or
// image, in the page that holds it (a directory's index page, a page in a
// subfolder): in SARIF relative to the working directory when the site lies
// below it (where a CI job stands, at the root of its checkout), else to the
// start directory; in Markdown and JUnit relative to the start directory.
TEST_F(CliTest, LocalRunPlacesFailuresInItsFiles) {
  fs::create_directories(dir_.File("site/docs"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/index.htm"),
                             "<p>caf\xC3\xA9</p><a href=\"docs/a.htm\">a</a>\r\n<a href=\"missing.htm\">m</a>\n"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("site/docs/a.htm"),
                             "<img src=\"../img/none.gif\">\n<p>\xE2\x82\xAC <a href=\"gone.htm#top\">g</a></p>\n"));
  const std::string sarif = dir_.File("run.sarif"), markdown = dir_.File("run.md");
  const std::string root = "file://" + fs::canonical(dir_.path()).string() + "/";
  const struct {
    std::string cwd, address, prefix, root;
  } runs[] = {
      {dir_.path(), "site", "site/", root},                    // from the checkout's root
      {run_, dir_.File("site/index.htm"), "", root + "site/"},  // from elsewhere
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.address);
    SubprocessResult r =
        Run({"--image-sizes", "--json", json_, "--json-images", "--sarif", sarif, "--markdown", markdown, run.address},
            {}, run.cwd);
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "5 checked: 2 ok, 3 broken; report")) << r.err;

    const std::string log = ReadWholeFile(sarif);
    EXPECT_TRUE(Contains(log, "\"%SRCROOT%\": {\"uri\": \"" + run.root + "\"")) << log;
    const std::vector<SarifResult> results = SarifResults(log);
    ASSERT_EQ(results.size(), 3u);
    const struct {
      const char* uri;
      int line, column;
      const char* target;
      const char* snippet;
    } want[] = {
        {"index.htm", 2, 10, "missing.htm", "missing.htm"},
        {"docs/a.htm", 2, 15, "docs/gone.htm", "gone.htm#top"},
        {"docs/a.htm", 1, 11, "img/none.gif", "../img/none.gif"},  // the image checks come last
    };
    for (size_t i = 0; i < std::size(want); ++i) {
      SCOPED_TRACE(want[i].target);
      EXPECT_EQ(results[i].uri, run.prefix + want[i].uri);
      EXPECT_EQ(results[i].baseId, "%SRCROOT%");
      EXPECT_EQ(results[i].line, want[i].line);
      EXPECT_EQ(results[i].column, want[i].column);
      EXPECT_EQ(results[i].target, run.prefix + want[i].target);
      EXPECT_EQ(results[i].snippet, want[i].snippet);
    }
    const std::vector<QueueItem> q = Queue();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ((std::vector<int>{q[1].line, q[1].column}), (std::vector<int>{1, 21})) << "after a multi-byte character";
    EXPECT_EQ(q[4].written, "../img/none.gif");
    const std::string md = ReadWholeFile(markdown);
    EXPECT_TRUE(Contains(md, "**docs/a.htm**")) << md;
    EXPECT_TRUE(Contains(md, "| 2:15 | docs/gone.htm | broken |")) << md;
    testsupport::SubprocessResult check = clireporttest::Check({"sarif", sarif, clireporttest::SchemaPath()});
    EXPECT_EQ(check.exitStatus, 0) << clireporttest::Describe(check);
  }
}

// With a baseline only what it does not hold fails the run: the same run
// again, a link broken in between, one fixed; a baseline that cannot be read
// is an error before anything is checked.
TEST_F(CliTest, BaselineFailsTheRunOnlyOnNewFailures) {
  const std::string first = dir_.File("first.json"), firstSarif = dir_.File("first.sarif");
  auto page = [&](const std::vector<std::string>& links) {
    std::string body;
    for (const std::string& link : links) body += "<a href=\"" + link + "\">x</a>\n";
    site_.Add("/base/index.htm", body);
  };
  page({"a.htm", "gone.htm"});
  site_.Add("/base/a.htm", "<p>a</p>");
  const std::string url = site_.Url("/base/index.htm");
  SubprocessResult r = Run({"--json", first, "--sarif", firstSarif, url});
  ASSERT_EQ(r.exitStatus, 1) << Describe(r);

  const std::string sarif = dir_.File("run.sarif");
  struct Step {
    const char* what;
    std::vector<std::string> links;
    bool goneFixed;
    std::string baseline;
    int status;
    const char* summary;
    std::vector<std::string> states;  // of the SARIF results
  } steps[] = {
      {"the same run again", {"a.htm", "gone.htm"}, false, first, 0, "0 new, 1 known, 0 fixed", {"unchanged"}},
      {"against its SARIF log", {"a.htm", "gone.htm"}, false, firstSarif, 0, "0 new, 1 known, 0 fixed", {"unchanged"}},
      {"a link broken in between", {"a.htm", "gone.htm", "lost.htm"}, false, first, 1, "1 new, 1 known, 0 fixed",
       {"unchanged", "new"}},
      {"one fixed", {"a.htm", "gone.htm"}, true, first, 0, "0 new, 0 known, 1 fixed", {"absent"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    page(step.links);
    if (step.goneFixed) site_.Add("/base/gone.htm", "<p>back</p>");
    r = Run({"--baseline", step.baseline, "--sarif", sarif, url});
    EXPECT_EQ(r.exitStatus, step.status) << Describe(r);
    EXPECT_TRUE(Contains(r.err, std::string("; ") + step.summary + "; report lintrv")) << r.err;
    std::vector<std::string> states;
    for (const SarifResult& one : SarifResults(ReadWholeFile(sarif))) states.push_back(one.state);
    EXPECT_EQ(states, step.states);
  }

  fs::create_directories(dir_.File("folder.json"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("garbage.json"), "[{\"address\": "));
  const struct {
    std::string baseline;
    std::string says;
  } refused[] = {
      {dir_.File("none.json"), std::string("cannot be used: ") + std::strerror(ENOENT)},
      {dir_.File("folder.json"), "cannot be used: it is a directory"},
      {dir_.File("garbage.json"), "cannot be used: it is not JSON"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.baseline);
    const int before = site_.Count("/base/");
    r = Run({"--baseline", c.baseline, "--sarif", sarif, url});
    EXPECT_EQ(r.exitStatus, 2) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "the baseline " + c.baseline + " " + c.says)) << r.err;
    EXPECT_EQ(site_.Count("/base/"), before);
  }
}

// A CI job serves its build on a random port: a baseline made on another
// port, host or folder is compared by the paths below each run's start, and
// one line says that the origins differ.
TEST_F(CliTest, BaselineFromAnotherOriginIsComparedByPaths) {
  FixtureSite before;
  before.Add("/build/index.htm", "<a href=\"a.htm\">a</a> <a href=\"gone.htm\">g</a> <a href=\"fixed.htm\">f</a>");
  before.Add("/build/a.htm", "<p>a</p>");
  const std::string json = dir_.File("before.json"), sarif = dir_.File("before.sarif");
  SubprocessResult r = Run({"--json", json, "--sarif", sarif, before.Url("/build/index.htm")});
  ASSERT_EQ(r.exitStatus, 1) << Describe(r);

  site_.Add("/ci/run7/index.htm", "<a href=\"a.htm\">a</a> <a href=\"gone.htm\">g</a> <a href=\"fixed.htm\">f</a>");
  site_.Add("/ci/run7/a.htm", "<p>a</p>");
  site_.Add("/ci/run7/fixed.htm", "<p>back</p>");
  const std::string url = site_.Url("/ci/run7/index.htm");
  const std::string out = dir_.File("now.sarif");
  for (const std::string& baseline : {json, sarif}) {
    SCOPED_TRACE(baseline);
    r = Run({"--baseline", baseline, "--sarif", out, url});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    EXPECT_TRUE(Contains(r.err, "the baseline " + baseline + " was made from " + before.Url("/build/index.htm") +
                                    ", this run from " + url +
                                    ": links are compared by their paths below each start\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "; 0 new, 1 known, 1 fixed; report lintrv")) << r.err;
    std::vector<std::string> states, targets;
    for (const SarifResult& one : SarifResults(ReadWholeFile(out))) {
      states.push_back(one.state);
      targets.push_back(one.target);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"unchanged", "absent"}));
    EXPECT_EQ(targets, (std::vector<std::string>{site_.Url("/ci/run7/gone.htm"), site_.Url("/ci/run7/fixed.htm")}))
        << "the fixed link is shown where it is now";
  }
  // A link broken on this build only is new, and fails the run.
  site_.Add("/ci/run7/index.htm", "<a href=\"gone.htm\">g</a> <a href=\"lost.htm\">l</a>");
  r = Run({"--baseline", json, url});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "; 1 new, 1 known, 1 fixed; report lintrv")) << r.err;
}

}  // namespace
