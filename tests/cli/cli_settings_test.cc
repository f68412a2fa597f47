// Where lintrove-cli keeps its settings and what a run writes there: the
// options of one run are not saved unless --save is given, the settings file
// lies in the user's configuration folder (or beside the program when one is
// there already, never made there), and read-only settings are never written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fixture_site.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureSite;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;
using Env = std::vector<std::pair<std::string, std::string>>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Describe(const SubprocessResult& r) {
  return "exit " + std::to_string(r.exitStatus) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// A report without its first line, which holds the date.
std::string ReportBody(const std::string& report) {
  const size_t end = report.find("\r\n");
  return end == std::string::npos ? report : report.substr(end + 2);
}

std::string ReportName(unsigned n) { return std::string("lintrv") + (n < 10 ? "0" : "") + std::to_string(n) + ".LOG"; }

// The names in a folder.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class CliSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One of every kind: a link inside the site, a redirect, an image, a
    // missing page and a link to another site.
    site_.Add("/index.htm", "<a href=\"b.htm\">b</a> <a href=\"old.htm\">old</a> <img src=\"i.gif\">\n"
                            "<a href=\"gone.htm\">gone</a> <a href=\"" + other_.Url("/x.htm") + "\">x</a>");
    site_.Add("/b.htm", "<p>b</p>");
    site_.Redirect("/old.htm", site_.Url("/b.htm"));
    site_.Add("/i.gif", "GIF89a\x01\x00\x01\x00");
    other_.Add("/x.htm", "<p>x</p>");
    fs::create_directories(run_);
    fs::create_directories(config_);
  }

  // The environment of every run: English, no proxy, the configuration
  // folder and home of the test.
  Env BaseEnv() const {
    return {{"LC_ALL", ""},         {"LC_MESSAGES", ""},   {"LANG", "C"},         {"XDG_CONFIG_HOME", config_},
            {"HOME", dir_.path()},  {"no_proxy", "*"},     {"NO_PROXY", "*"},     {"http_proxy", ""},
            {"https_proxy", ""},    {"HTTPS_PROXY", ""},   {"all_proxy", ""},     {"ALL_PROXY", ""}};
  }

  // Runs `program` (lintrove-cli by default) with `args` in `cwd` (run_).
  SubprocessResult Run(const std::vector<std::string>& args, const Env& extra = {}, const std::string& cwd = "",
                       const std::string& program = LINTROVE_CLI_PATH) {
    SubprocessSpec job;
    job.argv = {program};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.env = BaseEnv();
    for (const auto& [name, value] : extra) {
      std::erase_if(job.env, [&](const auto& e) { return e.first == name; });
      job.env.emplace_back(name, value);
    }
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z", "LINTROVE_SETTINGS_READONLY"};
    for (const auto& [name, value] : extra) std::erase(job.unset, name);
    job.cwd = cwd.empty() ? run_ : cwd;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  TempDir dir_;
  std::string run_ = dir_.File("run");
  std::string config_ = dir_.File("config");
  std::string settings_ = dir_.File("lintrove.ini");
  FixtureSite site_, other_;
};

// Every option turned away from its default.
const std::vector<std::string> kAwayFromDefaults = {
    "--no-local-links",   "--external-links",     "--image-sizes",       "--exclude-302",   "--bypass-local-cache",
    "--bypass-proxy-cache", "--write-local-cache", "--everything",       "--connections",   "1",
    "--timeout",          "7"};

TEST_F(CliSettingsTest, OptionsApplyToTheirRunAloneUnlessSaved) {
  const std::string url = site_.Url("/index.htm");
  // The report of a plain run on settings nobody used before.
  TempDir fresh;
  const std::string freshSettings = fresh.File("fresh.ini");
  ASSERT_EQ(Run({"--settings", freshSettings, url}, {}, fresh.path()).exitStatus, 1);
  const std::string plain = ReportBody(ReadWholeFile(fresh.File("lintrv00.LOG")));
  ASSERT_TRUE(Contains(plain, "gone.htm")) << plain;

  std::vector<std::string> away = {"--settings", settings_};
  away.insert(away.end(), kAwayFromDefaults.begin(), kAwayFromDefaults.end());
  away.push_back(url);
  ASSERT_TRUE(WriteWholeFile(settings_, "; kept by hand\n[Init]\nMaxScanSize=100000\n"));
  SubprocessResult first = Run(away);
  EXPECT_EQ(first.exitStatus, 0) << Describe(first);  // no local links: nothing broken
  const std::string changed = ReportBody(ReadWholeFile(run_ + "/lintrv00.LOG"));
  EXPECT_NE(changed, plain) << "the options made no difference";

  // Only the program's own state was recorded: the report number and the
  // address history; no option, no time-out.
  const std::string ini = ReadWholeFile(settings_);
  EXPECT_TRUE(Contains(ini, "; kept by hand\n[Init]\nMaxScanSize=100000\n")) << ini;
  EXPECT_TRUE(Contains(ini, "LogNumber=1\n")) << ini;
  EXPECT_TRUE(Contains(ini, "url1=" + url + "\n")) << ini;
  std::set<std::string> keys;
  for (size_t at = 0; (at = ini.find('\n', at)) != std::string::npos;) {
    const size_t eq = ini.find('=', ++at), end = ini.find('\n', at);
    if (eq < end) keys.insert(ini.substr(at, eq - at));
  }
  EXPECT_EQ(keys, (std::set<std::string>{"MaxScanSize", "LogNumber", "szUser", "szPass", "UrlNumber", "url1"})) << ini;

  // The next plain run is the plain run again.
  SubprocessResult second = Run({"--settings", settings_, url});
  EXPECT_EQ(second.exitStatus, 1) << Describe(second);
  EXPECT_EQ(ReportBody(ReadWholeFile(run_ + "/lintrv01.LOG")), plain);

  // With --save the options stay for the runs after it, as in the desktop.
  away.insert(away.begin(), "--save");
  EXPECT_EQ(Run(away).exitStatus, 0);
  EXPECT_EQ(ReportBody(ReadWholeFile(run_ + "/lintrv02.LOG")), changed);
  const std::string saved = ReadWholeFile(settings_);
  for (const char* line : {"\nbCLL=0\n", "\nbCEL=1\n", "\nReportOpt=1\n", "\nConnections=1\n", "\nTimeout=7\n"}) {
    EXPECT_TRUE(Contains(saved, line)) << line << "\n" << saved;
  }
  SubprocessResult after = Run({"--settings", settings_, url});
  EXPECT_EQ(after.exitStatus, 0) << Describe(after);
  EXPECT_EQ(ReportBody(ReadWholeFile(run_ + "/lintrv03.LOG")), changed);
}

TEST_F(CliSettingsTest, SettingsLieInTheConfigurationFolderNeverBesideAnInstalledProgram) {
  // The program copied into a folder as a package installs it: root-owned
  // when the test runs as root, as CI jobs and containers often do. Either
  // way the folder is writable to the run, so nothing but the rule keeps
  // the settings out of it.
  const std::string bin = dir_.File("usr/bin");
  fs::create_directories(bin);
  ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(bin.c_str(), 0, 0), 0);
  }
  const std::string program = bin + "/lintrove-cli";
  fs::copy_file(LINTROVE_CLI_PATH, program);
  const std::string url = site_.Url("/b.htm");

  struct Case {
    const char* name;
    Env env;
    std::string settings;  // where the file must be
  } cases[] = {
      {"XDG_CONFIG_HOME", {}, config_ + "/lintrove/LINTROVE.INI"},
      {"no XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", ""}}, dir_.path() + "/.config/lintrove/LINTROVE.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubprocessResult r = Run({url}, c.env, "", program);
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    EXPECT_EQ(Names(bin), std::set<std::string>{"lintrove-cli"}) << "a file appeared beside the program";
    EXPECT_TRUE(Contains(ReadWholeFile(c.settings), "url1=" + url)) << c.settings;
  }

  // A settings file already beside the program is the one used, and no
  // other is made.
  fs::remove_all(config_);
  fs::remove_all(dir_.path() + "/.config");
  ASSERT_TRUE(WriteWholeFile(bin + "/LINTROVE.INI", "[Init]\nLogNumber=42\n"));
  SubprocessResult r = Run({url}, {}, "", program);
  EXPECT_EQ(r.exitStatus, 0) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "lintrv42.LOG")) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(bin + "/LINTROVE.INI"), "LogNumber=43\n"));
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_EQ(Names(bin), (std::set<std::string>{"LINTROVE.INI", "lintrove-cli"}));
}

TEST_F(CliSettingsTest, BothProgramsShareTheSettingsOfTheConfigurationFolder) {
  const fs::path gui = fs::path(LINTROVE_CLI_PATH).parent_path() / "lintrove";
  if (!fs::exists(gui)) GTEST_SKIP() << "the desktop program is not built";
  const std::string bin = dir_.File("bin");
  fs::create_directories(bin);
  fs::copy_file(gui, bin + "/lintrove");
  fs::copy_file(LINTROVE_CLI_PATH, bin + "/lintrove-cli");
  const std::string url = site_.Url("/b.htm");
  ASSERT_EQ(Run({url}, {}, "", bin + "/lintrove-cli").exitStatus, 0);
  const std::string ini = config_ + "/lintrove/LINTROVE.INI";
  ASSERT_TRUE(Contains(ReadWholeFile(ini), "url1=" + url));

  // The desktop program writes its command line into the same file; it is
  // stopped once it has.
  SubprocessSpec job;
  job.argv = {bin + "/lintrove", "-platform", "offscreen", "http://desktop.example/"};
  job.env = BaseEnv();
  job.env.emplace_back("XDG_RUNTIME_DIR", dir_.path());
  job.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  job.cwd = run_;
  job.timeoutSeconds = 30;
  job.signalWhen = [&](pid_t) { return Contains(ReadWholeFile(ini), "URL=http://desktop.example/"); };
  job.signal = SIGTERM;
  const SubprocessResult r = RunSubprocess(job);
  EXPECT_TRUE(r.signalSent) << Describe(r);
  EXPECT_TRUE(Contains(ReadWholeFile(ini), "url1=" + url)) << "one file, the tool's history kept";
  EXPECT_EQ(Names(bin), (std::set<std::string>{"lintrove", "lintrove-cli"}));
}

TEST_F(CliSettingsTest, ReadOnlySettingsAreNeverWritten) {
  const std::string url = site_.Url("/index.htm");
  const std::string kept = "[Init]\nLogNumber=7\nbCLL=0\n[UrlList]\nUrlNumber=0\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
  } cases[] = {
      {"--read-only-settings", {"--read-only-settings"}, {}},
      {"LINTROVE_SETTINGS_READONLY=1", {}, {{"LINTROVE_SETTINGS_READONLY", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run_);
    fs::create_directories(run_);
    // In a folder of its own, a minute old, as a file kept in a repository.
    const std::string repo = dir_.File(std::string("repo-") + c.name);
    fs::create_directories(repo);
    const std::string file = repo + "/lintrove.ini";
    ASSERT_TRUE(WriteWholeFile(file, kept));
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    for (unsigned n = 0; n < 2; ++n) {
      std::vector<std::string> args = {"--settings", file, "--connections", "2", "--everything"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(url);
      SubprocessResult r = Run(args, c.env);
      // The saved bCLL=0 is read: no local link is followed.
      EXPECT_EQ(r.exitStatus, 0) << Describe(r);
      // Report names come from the working folder, not from the counter.
      EXPECT_TRUE(Contains(r.err, "report " + ReportName(n))) << r.err;
    }
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(ReadWholeFile(file), kept);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Names(repo), std::set<std::string>{"lintrove.ini"}) << "nothing is made beside the file";
    EXPECT_FALSE(fs::exists(config_ + "/lintrove")) << "nor in the configuration folder";
  }

  // A login given to a read-only run is used for that run and stored
  // nowhere: no password in the file, no key made for one.
  FixtureSite::Page locked;
  locked.body = "<p>in</p>";
  locked.credentials = "alice:Tr0ub4dor-zq7";
  site_.Add("/private/index.htm", locked);
  ASSERT_TRUE(WriteWholeFile(settings_, kept));
  SubprocessResult login = Run({"--settings", settings_, "--read-only-settings", "--user", "alice",
                                site_.Url("/private/index.htm")},
                               {{"LINTROVE_PASSWORD", "Tr0ub4dor-zq7"}});
  EXPECT_EQ(login.exitStatus, 0) << Describe(login);
  EXPECT_EQ(site_.Authorized("/private/index.htm"), 1);
  EXPECT_EQ(ReadWholeFile(settings_), kept);
  EXPECT_FALSE(fs::exists(config_ + "/lintrove/secret.key"));

  // --save asks for what read-only settings refuse, and a settings file
  // named to be read must be there.
  SubprocessResult both = Run({"--settings", settings_, "--read-only-settings", "--save", url});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_TRUE(Contains(both.err, "--save")) << both.err;
  EXPECT_EQ(ReadWholeFile(settings_), kept);
  const std::string misspelt = dir_.File("lintrove.inj");
  SubprocessResult missing = Run({"--settings", misspelt, "--read-only-settings", url});
  EXPECT_EQ(missing.exitStatus, 2) << Describe(missing);
  EXPECT_TRUE(Contains(missing.err, misspelt)) << missing.err;
  EXPECT_FALSE(fs::exists(misspelt));
  // Without --settings, read-only settings that are not there yet are the
  // defaults, and the configuration folder is not made.
  fs::remove_all(config_);
  SubprocessResult defaults = Run({"--read-only-settings", site_.Url("/b.htm")});
  EXPECT_EQ(defaults.exitStatus, 0) << Describe(defaults);
  EXPECT_FALSE(fs::exists(config_));
}

TEST_F(CliSettingsTest, ReadOnlyRunsSideBySideKeepEveryReport) {
  const std::string url = site_.Url("/index.htm");
  // lintrv01.LOG is there already and stays; the others are free.
  ASSERT_TRUE(WriteWholeFile(run_ + "/lintrv01.LOG", "an earlier report"));
  ASSERT_TRUE(WriteWholeFile(settings_, "[Init]\nLogNumber=50\n"));
  constexpr int kRuns = 6;
  std::vector<SubprocessResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int k = 0; k < kRuns; ++k) {
    runs.emplace_back([&, k] { results[k] = Run({"--settings", settings_, "--read-only-settings", "--print", url}); });
  }
  for (std::thread& t : runs) t.join();
  std::set<std::string> reports;
  for (const SubprocessResult& r : results) {
    EXPECT_EQ(r.exitStatus, 1) << Describe(r);
    const size_t at = r.err.find("report lintrv");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string name = r.err.substr(at + 7, 12);
    EXPECT_TRUE(reports.insert(name).second) << name << " taken twice";
    EXPECT_EQ(r.out, ReadWholeFile(run_ + "/" + name)) << "the run printed its own report";
  }
  EXPECT_EQ(reports, (std::set<std::string>{"lintrv00.LOG", "lintrv02.LOG", "lintrv03.LOG", "lintrv04.LOG",
                                            "lintrv05.LOG", "lintrv06.LOG"}));
  EXPECT_EQ(ReadWholeFile(run_ + "/lintrv01.LOG"), "an earlier report");
  EXPECT_EQ(ReadWholeFile(settings_), "[Init]\nLogNumber=50\n");

  // All hundred there: the one written longest ago is replaced.
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (unsigned n = 0; n < 100; ++n) {
    const std::string path = run_ + "/" + ReportName(n);
    ASSERT_TRUE(WriteWholeFile(path, "old " + std::to_string(n)));
    struct timespec times[2] = {now, now};
    times[0].tv_sec = times[1].tv_sec = now.tv_sec - 1000 + (n == 37 ? -500 : static_cast<long>(n));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  SubprocessResult r = Run({"--settings", settings_, "--read-only-settings", url});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "report lintrv37.LOG")) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(run_ + "/lintrv37.LOG"), "gone.htm"));
  EXPECT_EQ(ReadWholeFile(run_ + "/lintrv36.LOG"), "old 36");
  EXPECT_EQ(Names(run_).size(), 100u);
}

}  // namespace
