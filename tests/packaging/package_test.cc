// The Debian packages as a user gets them: built by CPack from this build,
// unpacked into a folder of the test's own (never installed), their Depends
// met on this system, lintian finding no error, and the unpacked lintrove-cli
// checking the sample site. The container recipe installs the same package.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/tempdir.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;

// The tests read the packaging files straight from the source tree, so the tree must still be
// where it was when this test was compiled.
const fs::path kSource = LINTROVE_SOURCE_DIR;
// The build folder is worked out as the folder that holds the tool's program, and SetUpTestSuite
// looks for CPackConfig.cmake there. Moving the program into a subfolder of the build would break
// that lookup.
const fs::path kBuild = fs::path(LINTROVE_CLI_PATH).parent_path();

// Runs a program and waits for its result. The list must not be empty, since its first entry is
// read unconditionally.
SubprocessResult Command(std::vector<std::string> argv, const std::string& cwd = "",
                         std::vector<std::pair<std::string, std::string>> env = {}) {
  SubprocessSpec job;
  // A bare name such as "dpkg" is looked up on PATH, while a name with a slash is kept. This way
  // the unpacked program runs, and not a copy installed on the system.
  argv[0] = argv[0].find('/') == std::string::npos ? testsupport::FindOnPath(argv[0]) : argv[0];
  job.argv = std::move(argv);
  job.cwd = cwd;
  job.env = std::move(env);
  job.timeoutSeconds = 120;
  return RunSubprocess(job);
}

std::string Describe(const SubprocessResult& r) {
  return "exit " + std::to_string(r.exitStatus) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

/// The packages of this build, made once for every test of the file.
class PackageTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, since building the packages is slow. A failed
  // ASSERT only leaves this function, so the paths further down may then stay empty.
  static void SetUpTestSuite() {
    out_ = new TempDir;
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg", "apt-get", "lintian"}) {
      ASSERT_TRUE(testsupport::OnPath(tool)) << tool << " is missing: make deps installs it";
    }
    const SubprocessResult arch = Command({"dpkg", "--print-architecture"});
    ASSERT_EQ(arch.exitStatus, 0);
    // The architecture is printed with a line end, which is cut off here: a version 1.2 and the
    // output "amd64\n" give "_1.2-1_amd64".
    const std::string suffix = std::string("_") + LINTROVE_VERSION + "-1_" + arch.out.substr(0, arch.out.find('\n'));
    // The file names are predicted, not read back from CPack. A package made under another name
    // shows up as a missing file in the first test.
    cli_ = out_->File("lintrove-cli" + suffix + ".deb");
    desktop_ = out_->File("lintrove" + suffix + ".deb");
    const SubprocessResult r =
        Command({"cpack", "--config", (kBuild / "CPackConfig.cmake").string(), "-B", out_->path()});
    ASSERT_EQ(r.exitStatus, 0) << Describe(r);
  }
  static void TearDownTestSuite() {
    delete out_;
    out_ = nullptr;
  }

  // Reads one control field. The value comes back with its line end, so exact comparisons have to
  // add "\n". It uses EXPECT because a function that returns a value cannot use ASSERT.
  static std::string Field(const std::string& deb, const char* field) {
    const SubprocessResult r = Command({"dpkg-deb", "-f", deb, field});
    EXPECT_EQ(r.exitStatus, 0) << Describe(r);
    return r.out;
  }

  static TempDir* out_;
  static std::string cli_, desktop_;
};

TempDir* PackageTest::out_ = nullptr;
std::string PackageTest::cli_;
std::string PackageTest::desktop_;

TEST_F(PackageTest, BothPackagesHoldTheirFilesAndDependOnWhatTheirProgramsLink) {
  struct Case {
    std::string deb;
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> depends;
  } cases[] = {
      {cli_,
       "lintrove-cli",
       {"usr/bin/lintrove-cli", "usr/share/man/man1/lintrove-cli.1.gz", "usr/share/doc/lintrove-cli/copyright",
        "usr/share/doc/lintrove-cli/changelog.Debian.gz"},
       {"libcurl4", "libsodium23", "libc6"}},
      {desktop_,
       "lintrove",
       {"usr/bin/lintrove", "usr/share/man/man1/lintrove.1.gz", "usr/share/applications/lintrove.desktop",
        "usr/share/pixmaps/lintrove.xpm", "usr/share/doc/lintrove/copyright",
        "usr/share/doc/lintrove/changelog.Debian.gz"},
       {"libqt6widgets6", "libcurl4", "libsodium23", "libx11-6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test here, because without the package each later check would fail too and hide
    // the cause.
    ASSERT_TRUE(fs::exists(c.deb)) << c.deb;
    EXPECT_EQ(Field(c.deb, "Package"), std::string(c.name) + "\n");
    EXPECT_EQ(Field(c.deb, "Version"), std::string(LINTROVE_VERSION) + "-1\n");
    const std::string depends = Field(c.deb, "Depends");
    // A substring is enough, so version constraints such as "(>= 7.0)" and longer package names
    // that contain the expected one also match.
    for (const char* d : c.depends) EXPECT_NE(depends.find(d), std::string::npos) << d << " in " << depends;
    if (std::string(c.name) == "lintrove-cli") {
      EXPECT_EQ(depends.find("qt"), std::string::npos) << "the tool needs no Qt: " << depends;
    }
    // Each package gets a fresh folder, so a file of the first cannot make up for one lacking in
    // the second.
    TempDir root;
    ASSERT_EQ(Command({"dpkg-deb", "-x", c.deb, root.path()}).exitStatus, 0);
    for (const char* f : c.files) EXPECT_TRUE(fs::is_regular_file(root.File(f))) << f;
  }
  // The changelog's newest entry is of this version.
  const std::string changelog = ReadWholeFile((kSource / "packaging/debian/changelog").string());
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // changelog begins with this version's entry.
  EXPECT_EQ(changelog.rfind(std::string("lintrove (") + LINTROVE_VERSION + "-1) ", 0), 0u);
}

TEST_F(PackageTest, DependsCanBeMetAndLintianFindsNoError) {
  // A simulation: apt-get resolves what installing both would take and
  // changes nothing.
  const SubprocessResult apt = Command({"apt-get", "-s", "-q", "install", cli_, desktop_}, "",
                                       {{"DEBIAN_FRONTEND", "noninteractive"}});
  EXPECT_EQ(apt.exitStatus, 0) << Describe(apt);
  EXPECT_NE(apt.out.find("Inst lintrove-cli "), std::string::npos) << apt.out;
  // The blank at the end matters: without it "Inst lintrove-cli" would satisfy this check as well.
  EXPECT_NE(apt.out.find("Inst lintrove "), std::string::npos) << apt.out;

  const SubprocessResult lintian = Command({"lintian", "--fail-on", "error", cli_, desktop_});
  EXPECT_EQ(lintian.exitStatus, 0) << Describe(lintian);
  // An error line can follow another line or be the first of the output. The search with the line
  // end in front covers the former, the next check the latter.
  EXPECT_EQ(lintian.out.find("\nE: "), std::string::npos) << lintian.out;
  EXPECT_NE(lintian.out.rfind("E: ", 0), 0u) << lintian.out;
}

TEST_F(PackageTest, UnpackedToolRunsAndChecksTheSampleSite) {
  // One folder takes the unpacked package, the other serves as home and working folder, so what
  // the tool writes stays apart from what was delivered.
  TempDir root, work;
  ASSERT_EQ(Command({"dpkg-deb", "-x", cli_, root.path()}).exitStatus, 0);
  const std::string program = root.File("usr/bin/lintrove-cli");
  // Settings and home point into the work folder, the locale is fixed so that messages can be
  // compared, and proxies are turned off so that the system's own do not affect the run.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"XDG_CONFIG_HOME", work.File("config")}, {"HOME", work.path()}, {"LC_ALL", "C"},
      {"no_proxy", "*"}, {"http_proxy", ""}, {"https_proxy", ""}};

  const SubprocessResult version = Command({program, "--version"}, work.path(), env);
  EXPECT_EQ(version.exitStatus, 0) << Describe(version);
  EXPECT_TRUE(std::regex_search(version.out, std::regex(std::string("^lintrove-cli ") + LINTROVE_VERSION +
                                                        "\nlibcurl [0-9]+\\.[0-9]+")))
      << version.out;

  // The sample site has broken links on purpose: its run fails, and says so.
  const SubprocessResult check =
      Command({program, "--read-only-settings", (kSource / "examples/site/").string()}, work.path(), env);
  EXPECT_EQ(check.exitStatus, 1) << Describe(check);
  EXPECT_NE(check.err.find(" checked: "), std::string::npos) << check.err;
  // The log is looked for in the work folder because that is the working folder the tool was
  // started in.
  EXPECT_NE(ReadWholeFile(work.File("lintrv00.LOG")).find("> Page "), std::string::npos);
}

// Checks the Dockerfile as text, without building an image. The loop gathers the base images and
// checks the sources of each COPY, then the whole text is searched for the remaining instructions.
TEST(Dockerfile, CopiesOnlyWhatExistsAndInstallsTheToolsPackage) {
  const std::string text = ReadWholeFile((kSource / "Dockerfile").string());
  ASSERT_FALSE(text.empty());
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> froms;
  int copies = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "FROM") {
      // Only the word after FROM is kept, so "FROM image AS build" records "image".
      words >> word;
      froms.push_back(word);
    } else if (word == "COPY") {
      std::vector<std::string> args;
      for (std::string a; words >> a;) args.push_back(a);
      // A COPY needs at least one source and a destination, and the loops below rely on the last
      // argument being the destination.
      ASSERT_GE(args.size(), 2u) << line;
      if (args[0].rfind("--from=", 0) == 0) {
        // From the build stage: the package of the tool, by its name.
        for (size_t k = 1; k + 1 < args.size(); ++k) {
          EXPECT_NE(fs::path(args[k]).filename().string().rfind("lintrove-cli_", 0), std::string::npos) << line;
        }
        // These sources come from another stage, so they are neither looked for in the source tree
        // nor counted.
        continue;
      }
      for (size_t k = 0; k + 1 < args.size(); ++k) {
        ++copies;
        // The path is taken literally below the source root, so a source written with a wildcard
        // would count as missing.
        EXPECT_TRUE(fs::exists(kSource / args[k])) << args[k] << " is copied but not in the tree";
      }
    }
  }
  // Without this, a Dockerfile whose COPY lines were not recognised would pass with nothing
  // checked.
  EXPECT_GT(copies, 0);
  ASSERT_FALSE(froms.empty());
  // The last FROM starts the stage that becomes the final image, so its base is the one that
  // counts.
  EXPECT_EQ(froms.back(), "debian:12-slim");
  // The image installs the lintrove-cli package (not the desktop one), runs
  // as a user of its own and starts the tool.
  EXPECT_TRUE(std::regex_search(text, std::regex("apt-get install[^\n]*(\\\\\n[^\n]*)*/tmp/lintrove-cli_\\*\\.deb")))
      << "the image does not install the package the build stage copies";
  // The underscore tells the packages apart: "lintrove-cli_" has a hyphen after "lintrove" and
  // does not match. The whole text is searched, comments included.
  EXPECT_EQ(text.find("lintrove_"), std::string::npos) << "the desktop package has no place in the image";
  // The lookahead refuses any user name that begins with "root", and the name must be lower-case
  // letters up to the line end.
  EXPECT_TRUE(std::regex_search(text, std::regex("\nUSER (?!root)[a-z]+\n")));
  // The bracketed form starts the tool without a shell, so arguments given to the container reach
  // it directly.
  EXPECT_NE(text.find("\nENTRYPOINT [\"lintrove-cli\"]\n"), std::string::npos);
  // The build stage makes its package with the packaging of the tree, under
  // the name the package test checks.
  const std::string packaging = ReadWholeFile((kSource / "cmake/packaging.cmake").string());
  // The closing parenthesis is part of the search, so a longer name that merely begins with
  // lintrove-cli is not accepted.
  EXPECT_NE(packaging.find("CPACK_DEBIAN_CLI_PACKAGE_NAME lintrove-cli)"), std::string::npos);
}

}  // namespace
