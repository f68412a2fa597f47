// Where the program keeps its own files: the configuration directory, the
// program's folder in it, folders made with their parents, the folder of a
// path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/winapi.h"
#include "support/saved_env.h"
#include "support/tempdir.h"

namespace {

using testsupport::SavedEnv;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Runs the path helpers on literal strings, on real folders and on the process environment. Tests
// that touch the disk work below a TempDir, and those that change XDG_CONFIG_HOME or HOME hold a
// SavedEnv for each variable. The configuration folder comes first from the environment and then
// from the password database, and the program's own folder is a name joined to that result.
TEST(PathsTest, ParentDirectory) {
  struct Case {
    const char* path;
    const char* parent;
  } const cases[] = {
      {"/usr/bin/lintrove", "/usr/bin"}, {"/lintrove", "/"}, {"LINTROVE.INI", "."},
      {"dir/LINTROVE.INI", "dir"},       {"/a/b/", "/a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    ASSERT_TRUE(plat::ParentDirectory(c.path, out, std::size(out)));
    EXPECT_STREQ(out, c.parent);
  }
  // "/abcd" takes five characters and a terminator, six bytes, so a buffer of four must make the
  // call fail.
  char small[4];
  EXPECT_FALSE(plat::ParentDirectory("/abcd/e", small, std::size(small)));
}

TEST(PathsTest, MakeDirsMakesEveryMissingFolderPrivate) {
  TempDir dir;
  const std::string deep = dir.File("a/b/c");
  ASSERT_TRUE(plat::MakeDirs(deep.c_str()));
  struct stat st{};
  // The folder looked at is a/b, made only on the way to c, so parents must get mode 0700 as well
  // as the last folder.
  ASSERT_EQ(::stat(dir.File("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(plat::MakeDirs(deep.c_str())) << "an existing folder is fine";

  ASSERT_TRUE(WriteWholeFile(dir.File("file"), "x"));
  EXPECT_FALSE(plat::MakeDirs(dir.File("file/below").c_str())) << "nothing can be made below a file";
}

TEST(PathsTest, ConfigurationFolderOnlyFromAbsolutePaths) {
  TempDir dir;
  SavedEnv xdg("XDG_CONFIG_HOME"), home_("HOME");
  const std::string home = dir.File("home");
  struct Case {
    const char* xdg;  // nullptr: unset
    std::string homeValue;
    std::string folder;  // empty: the password database's home decides
  } const cases[] = {
      {"/abs/config", home, "/abs/config"},
      {"relative", home, home + "/.config"},
      {nullptr, home, home + "/.config"},
      {nullptr, "relative/home", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.xdg ? c.xdg : "(unset)") << " " << c.homeValue);
    if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", c.homeValue.c_str(), 1);
    char out[4096];
    ASSERT_TRUE(plat::UserConfigDirectory(out, std::size(out)));
    // The home in the password database differs between machines, so without an expected folder
    // only the shape of the answer is checked.
    if (!c.folder.empty()) {
      EXPECT_STREQ(out, c.folder.c_str());
    } else {
      EXPECT_EQ(out[0], '/') << out;
      EXPECT_TRUE(std::string(out).ends_with("/.config")) << out;
    }
  }
}

TEST(PathsTest, ProgramFolderIsMadeOnlyWhenAskedFor) {
  TempDir dir;
  SavedEnv xdg("XDG_CONFIG_HOME");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1), 0);
  char out[4096];
  // With false the path is only worked out: neither config nor lintrove exists yet. The later call
  // with true has to make both.
  ASSERT_TRUE(plat::ProgramConfigDirectory(out, std::size(out), false));
  EXPECT_EQ(std::string(out), dir.File("config/lintrove"));
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_TRUE(plat::ProgramConfigDirectory(out, std::size(out), true));
  EXPECT_TRUE(std::filesystem::is_directory(out));
}

}  // namespace
