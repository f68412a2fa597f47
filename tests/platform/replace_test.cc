// Output files: what each kind of name gets (a new file renamed over the old
// one, a device or descriptor written through, the user's own link followed)
// and which names are refused because another user may have planted them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/replace.h"
#include "platform/winapi.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using plat::OutputNameRisk;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

constexpr char kText[] = "the output\n";

bool Write(const std::string& path, OutputNameRisk* risk = nullptr) {
  return plat::WriteOutputFile(path.c_str(), kText, sizeof kText - 1, risk);
}

ino_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFileTest, RegularFilesAndNewNamesAreReplacedWhole) {
  TempDir dir;
  const std::string out = dir.File("out.json");
  ASSERT_TRUE(Write(out));
  EXPECT_EQ(ReadWholeFile(out), kText);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the usual mode of a new file";

  // An old file is replaced by a new one, never written into.
  ASSERT_TRUE(WriteWholeFile(out, std::string(100000, 'x')));
  const ino_t before = InodeOf(out);
  const int held = ::open(out.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(Write(out));
  EXPECT_EQ(ReadWholeFile(out), kText);
  EXPECT_NE(InodeOf(out), before);
  struct stat old{};
  ASSERT_EQ(::fstat(held, &old), 0);
  EXPECT_EQ(old.st_size, 100000) << "a reader of the old file still has all of it";
  ::close(held);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"}) << "no temporary file left";

  // A name in the working directory.
  const std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(Write("bare.md"));
  fs::current_path(cwd);
  EXPECT_EQ(ReadWholeFile(dir.File("bare.md")), kText);
}

TEST(OutputFileTest, OwnLinksInOwnFoldersAreFollowed) {
  TempDir dir;
  fs::create_directories(dir.File("real"));
  const std::string real = dir.File("real/out.sarif");
  ASSERT_TRUE(WriteWholeFile(real, "old"));
  // A chain of two links, one relative to its folder, one absolute.
  ASSERT_EQ(::symlink("real/out.sarif", dir.File("first").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("first").c_str(), dir.File("second").c_str()), 0);
  const ino_t before = InodeOf(real);
  ASSERT_TRUE(Write(dir.File("second")));
  EXPECT_EQ(ReadWholeFile(real), kText);
  EXPECT_NE(InodeOf(real), before) << "replaced in its own folder";
  EXPECT_TRUE(fs::is_symlink(dir.File("first")));
  EXPECT_TRUE(fs::is_symlink(dir.File("second")));
  EXPECT_EQ(Names(dir.File("real")), std::vector<std::string>{"out.sarif"});

  // A link to a name not made yet makes it, as a shell's '>' does.
  ASSERT_EQ(::symlink("real/later.md", dir.File("dangling").c_str()), 0);
  ASSERT_TRUE(Write(dir.File("dangling")));
  EXPECT_EQ(ReadWholeFile(dir.File("real/later.md")), kText);

  // A loop, and a link to a folder.
  ASSERT_EQ(::symlink(dir.File("loop").c_str(), dir.File("loop").c_str()), 0);
  EXPECT_FALSE(Write(dir.File("loop")));
  EXPECT_EQ(errno, ELOOP);
  ASSERT_EQ(::symlink("real", dir.File("folder").c_str()), 0);
  EXPECT_FALSE(Write(dir.File("folder")));
  EXPECT_EQ(errno, EISDIR);
}

TEST(OutputFileTest, DevicesDescriptorsAndOwnFifosAreWrittenInPlace) {
  TempDir dir;
  EXPECT_TRUE(Write("/dev/null"));
  struct stat st{};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string log = dir.File("summary.md");
  ASSERT_TRUE(WriteWholeFile(log, "before\n"));
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(Write("/dev/fd/" + std::to_string(fd)));
  EXPECT_TRUE(Write("/proc/self/fd/" + std::to_string(fd)));
  ::close(fd);
  EXPECT_EQ(ReadWholeFile(log), std::string("before\n") + kText + kText);

  // A FIFO with a reader gets the text; one without is an error at once.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(Write(fifo));
  EXPECT_EQ(errno, ENXIO);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(Write(fifo));
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(sizeof kText - 1));
  EXPECT_STREQ(got, kText);
  ::close(reader);
}

TEST(OutputFileTest, LinksAndFifosInSharedFoldersAreRefused) {
  // A folder anyone can write to, with or without the sticky bit: whatever
  // stands there may be another user's plant, even when the user made it.
  TempDir dir;
  const std::string precious = dir.File("precious");
  ASSERT_TRUE(WriteWholeFile(precious, "precious\n"));
  for (const mode_t mode : {01777, 0777, 01770}) {
    SCOPED_TRACE(mode);
    const std::string shared = dir.File("shared" + std::to_string(mode));
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    const std::string link = shared + "/out.json";
    const std::string fifo = shared + "/out.md";
    ASSERT_EQ(::symlink(precious.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
      std::string path;
      OutputNameRisk risk;
    } const cases[] = {
        {link, OutputNameRisk::kLinkInSharedFolder},
        {fifo, OutputNameRisk::kFifoInSharedFolder},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(plat::OutputNameRiskOf(c.path.c_str()), c.risk);
      OutputNameRisk risk = OutputNameRisk::kNone;
      EXPECT_FALSE(Write(c.path, &risk));
      EXPECT_EQ(errno, EPERM);
      EXPECT_EQ(risk, c.risk);
    }
    EXPECT_EQ(ReadWholeFile(precious), "precious\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // The user's own file there, and a new name, are written as usual.
    ASSERT_TRUE(WriteWholeFile(shared + "/own.xml", "old"));
    EXPECT_EQ(plat::OutputNameRiskOf((shared + "/own.xml").c_str()), OutputNameRisk::kNone);
    EXPECT_TRUE(Write(shared + "/own.xml"));
    EXPECT_TRUE(Write(shared + "/new.xml"));
    EXPECT_EQ(ReadWholeFile(shared + "/own.xml"), kText);
    // A link of the user's own folder that leads into the shared one.
    const std::string through = dir.File("through" + std::to_string(mode));
    ASSERT_EQ(::symlink(link.c_str(), through.c_str()), 0);
    EXPECT_FALSE(Write(through));
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ReadWholeFile(precious), "precious\n");
  }
  // A folder only its group may write to is the user's to share: not refused.
  const std::string group = dir.File("group");
  fs::create_directories(group);
  ASSERT_EQ(::chmod(group.c_str(), 0770), 0);
  ASSERT_EQ(::symlink(dir.File("target").c_str(), (group + "/out").c_str()), 0);
  EXPECT_TRUE(Write(group + "/out"));
  EXPECT_EQ(ReadWholeFile(dir.File("target")), kText);
}

TEST(OutputFileTest, OtherUsersNamesAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give names to another user";
  constexpr uid_t kOther = 4343;
  TempDir dir;
  const std::string precious = dir.File("precious");
  ASSERT_TRUE(WriteWholeFile(precious, "precious\n"));
  const std::string shared = dir.File("shared");
  const std::string own = dir.File("own");
  fs::create_directories(shared);
  fs::create_directories(own);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  auto plantLink = [&](const std::string& name) {
    ASSERT_EQ(::symlink(precious.c_str(), name.c_str()), 0);
    ASSERT_EQ(::lchown(name.c_str(), kOther, kOther), 0);
  };
  auto plantFifo = [&](const std::string& name) {
    ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
    ASSERT_EQ(::chown(name.c_str(), kOther, kOther), 0);
  };
  auto plantFile = [&](const std::string& name) {
    ASSERT_TRUE(WriteWholeFile(name, "theirs\n"));
    ASSERT_EQ(::chown(name.c_str(), kOther, kOther), 0);
  };
  plantLink(own + "/link");
  plantFifo(own + "/fifo");
  plantFile(own + "/file");
  plantLink(shared + "/link");
  plantFifo(shared + "/fifo");
  plantFile(shared + "/file");
  struct Case {
    std::string path;
    OutputNameRisk risk;
  } const cases[] = {
      {own + "/link", OutputNameRisk::kLinkOfOtherUser},
      {own + "/fifo", OutputNameRisk::kFifoOfOtherUser},
      {shared + "/link", OutputNameRisk::kLinkOfOtherUser},
      {shared + "/fifo", OutputNameRisk::kFifoOfOtherUser},
      {shared + "/file", OutputNameRisk::kOtherUsersFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OutputNameRisk risk = OutputNameRisk::kNone;
    EXPECT_FALSE(Write(c.path, &risk));
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(risk, c.risk);
  }
  EXPECT_EQ(ReadWholeFile(precious), "precious\n");
  EXPECT_EQ(ReadWholeFile(shared + "/file"), "theirs\n");
  // Another user's file in a folder of the user's own is the user's to replace.
  EXPECT_TRUE(Write(own + "/file"));
  EXPECT_EQ(ReadWholeFile(own + "/file"), kText);
}

TEST(OutputFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
  TempDir dir;
  EXPECT_FALSE(Write(dir.File("none/out")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Write(dir.path()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(Write(dir.path() + "/"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(Write(""));
  if (::geteuid() != 0) {
    // A folder the user cannot write to (root writes anywhere).
    const std::string locked = dir.File("locked");
    fs::create_directories(locked);
    ASSERT_TRUE(WriteWholeFile(locked + "/out", "old"));
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    EXPECT_FALSE(Write(locked + "/out"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadWholeFile(locked + "/out"), "old");
    ::chmod(locked.c_str(), 0755);
  }
}

TEST(OutputFileTest, SettingsReplacementKeepsTheModeAsked) {
  TempDir dir;
  const std::string ini = dir.File("lintrove.ini");
  struct stat st{};
  ASSERT_TRUE(plat::ReplaceWholeFile(ini.c_str(), "[Init]\n", 0600, &st));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 7);
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("link.ini").c_str()), 0);
  ASSERT_TRUE(plat::ReplaceWholeFile(dir.File("link.ini").c_str(), "[Init]\n", 0640, &st));
  EXPECT_FALSE(fs::is_symlink(dir.File("link.ini"))) << "the name is replaced, never followed";
  EXPECT_FALSE(fs::exists(dir.File("elsewhere")));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.ini", "lintrove.ini"}));
}

}  // namespace
