// The installation, into a prefix of the test's own: both programs, the
// desktop program's menu entry and icon, the manual pages and each package's
// copyright and changelog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsBothProgramsTheMenuEntryTheIconAndTheManualPagesInPlace) {
  const std::string cmake = testsupport::FindOnPath("cmake");
  ASSERT_FALSE(cmake.empty());
  const std::string build = fs::path(LINTROVE_CLI_PATH).parent_path().string();
  ASSERT_TRUE(fs::exists(fs::path(build) / "lintrove")) << "build the lintrove target first";
  testsupport::TempDir prefix;

  testsupport::SubprocessSpec job;
  job.argv = {cmake, "--install", build, "--prefix", prefix.path()};
  const testsupport::SubprocessResult r = testsupport::RunSubprocess(job);
  ASSERT_TRUE(r.started) << r.err;
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;

  const fs::path root(prefix.path());
  for (const char* program : {"bin/lintrove", "bin/lintrove-cli"}) {
    EXPECT_EQ(::access((root / program).c_str(), X_OK), 0) << program;
  }

  const std::string entry = testsupport::ReadWholeFile((root / "share/applications/lintrove.desktop").string());
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  for (const char* line : {"\nType=Application\n", "\nExec=lintrove\n", "\nIcon=lintrove\n", "\nName=Lintrove\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }

  // The icon the entry names: 32 x 32 with at most 16 colours.
  const std::string icon = testsupport::ReadWholeFile((root / "share/pixmaps/lintrove.xpm").string());
  const size_t header = icon.find("\"32 32 ");
  ASSERT_NE(header, std::string::npos);
  EXPECT_LE(std::atoi(icon.c_str() + header + 7), 16);

  std::set<std::string> pages, installed;
  for (const auto& f : fs::directory_iterator(fs::path(LINTROVE_SOURCE_DIR) / "docs/man")) {
    // Installed compressed, as Debian keeps manual pages.
    if (f.path().extension() == ".1") pages.insert(f.path().filename().string() + ".gz");
  }
  if (fs::exists(root / "share/man/man1")) {
    for (const auto& f : fs::directory_iterator(root / "share/man/man1")) {
      installed.insert(f.path().filename().string());
    }
  }
  EXPECT_FALSE(pages.empty());
  EXPECT_EQ(installed, pages);
  for (const char* doc : {"share/doc/lintrove-cli/copyright", "share/doc/lintrove-cli/changelog.Debian.gz",
                          "share/doc/lintrove/copyright", "share/doc/lintrove/changelog.Debian.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(root / doc)) << doc;
  }
}

}  // namespace
