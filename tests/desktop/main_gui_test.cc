// The desktop program started as a real process, from a copy of its own in
// the test's directory (so its settings file lies there, beside it): the
// command line it writes as the start address, without the options Qt takes
// for itself, and the window it then keeps open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string GuiPath() { return (fs::path(LINTROVE_CLI_PATH).parent_path() / "lintrove").string(); }

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string url;  // Init/URL written at the start
};

TEST(DesktopProgram, WritesTheCommandLineAsTheStartAddressAndShowsItsWindow) {
  ASSERT_TRUE(fs::exists(GuiPath())) << "build the lintrove target first";
  const Case cases[] = {
      {"no arguments: an empty address", {}, ""},
      {"one address", {"http://host.example/dir/"}, "http://host.example/dir/"},
      {"the arguments joined by single blanks, Qt's own options taken out",
       {"http://a.example/", "-platform", "offscreen", "second"}, "http://a.example/ second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string program = dir.File("lintrove");
    fs::copy_file(GuiPath(), program);
    fs::permissions(program, fs::perms::owner_all);
    const std::string ini = dir.File("LINTROVE.INI");
    ASSERT_TRUE(testsupport::WriteWholeFile(ini, "[Init]\nURL=stale\n"));

    testsupport::SubprocessSpec job;
    job.argv = {program};
    bool platformGiven = false;
    for (const std::string& a : c.args) platformGiven = platformGiven || a == "-platform";
    if (!platformGiven) job.argv.insert(job.argv.end(), {"-platform", "offscreen"});
    job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
    job.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    job.env = {{"XDG_CONFIG_HOME", dir.File("config")}, {"XDG_RUNTIME_DIR", dir.path()},
                {"LC_ALL", "C"}};
    job.cwd = dir.path();
    job.timeoutSeconds = 30;
    // Once the address is written, the program gets a moment to open its
    // dialog; it must still be running when it is told to stop.
    Clock::time_point written{};
    job.signalWhen = [&](pid_t) {
      if (written == Clock::time_point{}) {
        if (testsupport::ReadWholeFile(ini).find("URL=stale") == std::string::npos) written = Clock::now();
        return false;
      }
      return Clock::now() - written > std::chrono::milliseconds(500);
    };
    job.signal = SIGTERM;
    const testsupport::SubprocessResult r = testsupport::RunSubprocess(job);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_TRUE(r.signalSent) << r.err;
    EXPECT_EQ(r.termSignal, SIGTERM) << "exit status " << r.exitStatus << "\n" << r.err;

    char url[256];
    plat::GetPrivateProfileString("Init", "URL", "(missing)", url, sizeof url, ini.c_str());
    EXPECT_EQ(std::string(url), c.url);
  }
}

}  // namespace
