// Where the program keeps its own files: the folder of a path, folders made
// with their parents, the program's folder in the configuration directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/winapi.h"
#include "support/engine_fixture.h"
#include "support/tempdir.h"

namespace {

using testsupport::SavedEnv;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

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
  char small[4];
  EXPECT_FALSE(plat::ParentDirectory("/abcd/e", small, std::size(small)));
}

TEST(PathsTest, MakeDirsMakesEveryMissingFolderPrivate) {
  TempDir dir;
  const std::string deep = dir.File("a/b/c");
  ASSERT_TRUE(plat::MakeDirs(deep.c_str()));
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(plat::MakeDirs(deep.c_str())) << "an existing folder is fine";

  ASSERT_TRUE(WriteWholeFile(dir.File("file"), "x"));
  EXPECT_FALSE(plat::MakeDirs(dir.File("file").c_str())) << "a file is no folder";
  EXPECT_FALSE(plat::MakeDirs(dir.File("file/below").c_str()));
}

TEST(PathsTest, ProgramFolderIsMadeOnlyWhenAskedFor) {
  TempDir dir;
  SavedEnv xdg("XDG_CONFIG_HOME");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1), 0);
  char out[4096];
  ASSERT_TRUE(plat::ProgramConfigDirectory(out, std::size(out), false));
  EXPECT_EQ(std::string(out), dir.File("config/lintrove"));
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_TRUE(plat::ProgramConfigDirectory(out, std::size(out), true));
  EXPECT_TRUE(std::filesystem::is_directory(out));
}

}  // namespace
