// How the CI outputs reach their files: whole or not at all, an old file kept
// when the new one cannot be written, a device written as it is; and the
// counts as each language writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "support/cli_report_fixture.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using clireporttest::EveryKind;
using clireporttest::HttpRun;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

using Writer = bool (*)(const char*, const std::vector<CheckedLink>&, const RunFacts&, const Baseline*, std::string*);
// One signature for the three outputs lets the loops below put each through the same failures, and
// the messages are compared exactly, so their wording must agree.
const Writer kWriters[] = {WriteSarif, WriteJUnit, WriteMarkdown};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Directory order is unspecified, so callers compare with an empty list or a single name. Dot
// files are listed too, so a leftover temporary file shows up.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(CliReportOutput, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const auto links = EveryKind();
  for (Writer write : kWriters) {
    std::string error;
    const std::string missing = dir.File("no/such/dir/out");
    EXPECT_FALSE(write(missing.c_str(), links, HttpRun(), nullptr, &error));
    EXPECT_EQ(error, "cannot write " + missing + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(write(dir.path().c_str(), links, HttpRun(), nullptr, &error));
    EXPECT_EQ(error, "cannot write " + dir.path() + ": " + std::strerror(EISDIR));
    EXPECT_FALSE(write("", links, HttpRun(), nullptr, &error));
    EXPECT_TRUE(Names(dir.path()).empty()) << "nothing left behind";
  }
}

TEST(CliReportOutput, ReplacesWholeAndKeepsTheOldFileOnAFullDisk) {
  TempDir dir;
  const std::string small = dir.File("small");
  fs::create_directories(small);
  // Mounting needs a privilege that many test environments lack, so the case is skipped there. The
  // size gives the tmpfs 16,384 bytes for file data, the old file included.
  if (::mount("lintrove-test", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): the full disk is not tried";
  }
  // A run whose outputs do not fit the small disk.
  std::vector<CheckedLink> links;
  // Even the tersest output has to overflow the disk: a Markdown row for one of these links takes
  // at least 53 bytes with its line end, so 400 rows need over 21,000 bytes.
  for (int i = 0; i < 400; ++i) {
    links.push_back(clireporttest::Link("http://127.0.0.1/" + std::to_string(i), "http://127.0.0.1/index.htm", 404,
                                        LinkKind::kBroken, "Not found"));
  }
  const std::string out = small + "/links.out";
  for (Writer write : kWriters) {
    // Put back for each writer, because the successful write at the end of the round has replaced
    // it.
    ASSERT_TRUE(WriteWholeFile(out, "the baseline of the last run\n"));
    std::string error;
    EXPECT_FALSE(write(out.c_str(), links, HttpRun(), nullptr, &error));
    EXPECT_EQ(error, "cannot write " + out + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadWholeFile(out), "the baseline of the last run\n");
    EXPECT_EQ(Names(small), std::vector<std::string>{"links.out"}) << "no half-written file left";
    // What fits replaces it.
    EXPECT_TRUE(write(out.c_str(), {links[0]}, HttpRun(), nullptr, &error)) << error;
    EXPECT_TRUE(Contains(ReadWholeFile(out), "http://127.0.0.1/0"));
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

TEST(CliReportOutput, DescriptorsDevicesAndLinksAreWrittenThrough) {
  TempDir dir;
  const auto links = EveryKind();
  std::string error;
  // `--markdown /dev/stdout >> summary.md`: what the shell opened, appended
  // to, never truncated nor replaced.
  const std::string summary = dir.File("summary.md");
  ASSERT_TRUE(WriteWholeFile(summary, "earlier step\n"));
  const int fd = ::open(summary.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // On Linux, opening /dev/fd/N again gives a new open file description with its own flags and
  // offset. Without O_APPEND it would write from byte 0, over the earlier step's text, and the
  // check on the start of the summary would fail.
  ASSERT_TRUE(WriteMarkdown(("/dev/fd/" + std::to_string(fd)).c_str(), links, HttpRun(), nullptr, &error)) << error;
  ASSERT_TRUE(WriteMarkdown(("/proc/self/fd/" + std::to_string(fd)).c_str(), links, HttpRun(), nullptr, &error));
  EXPECT_EQ(::write(fd, "next\n", 5), 5) << "the descriptor stays open";
  ::close(fd);
  const std::string md = ReadWholeFile(summary);
  EXPECT_EQ(md.rfind("earlier step\n### Lintrove link check", 0), 0u) << md;
  EXPECT_NE(md.find("### Lintrove", md.find("### Lintrove") + 1), std::string::npos) << "both appended";
  EXPECT_EQ(md.substr(md.size() - 5), "next\n");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"summary.md"});

  // A link the user made in a folder of their own: the file it names is
  // replaced by the output, the link stays.
  const std::string real = dir.File("real.sarif");
  // Long filler, so that a shorter log written over it without cutting the file would leave a run
  // of x at the end.
  ASSERT_TRUE(WriteWholeFile(real, std::string(100000, 'x')));
  const std::string link = dir.File("link.sarif");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteSarif(link.c_str(), links, HttpRun(), nullptr, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  const std::string sarif = ReadWholeFile(real);
  // Eleven x in a row are looked for, since a single one occurs in ordinary addresses such as
  // index.htm.
  EXPECT_EQ(sarif.find('x' + std::string(10, 'x')), std::string::npos) << "nothing of the old file left";
  EXPECT_EQ(sarif.back(), '\n');

  // A device is written in place; a pipe nobody reads is an error, not a hang.
  EXPECT_TRUE(WriteSarif("/dev/null", links, HttpRun(), nullptr, &error)) << error;
  // A writer that renames a finished file into place could, with enough rights, turn /dev/null
  // into a regular file. The mode shows that it is still a character device.
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for writing normally blocks until a reader comes; with O_NONBLOCK it fails at
  // once with ENXIO, the reason expected here.
  EXPECT_FALSE(WriteJUnit(fifo.c_str(), links, HttpRun(), nullptr, &error));
  EXPECT_EQ(error, "cannot write " + fifo + ": " + std::strerror(ENXIO));
}

// 999 and 1000 stand on either side of the first separator, and 1234567 needs two. The minus sign
// is no digit: -4200 is grouped as 4 and 200. French groups with U+202F, a narrow space that does
// not break across lines.
TEST(CliReportOutput, CountsInEachLanguage) {
  struct Row {
    long long n;
    const char* english;
    const char* french;
  };
  const Row rows[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1,000", "1\u202F000"},
      {65536, "65,536", "65\u202F536"},
      {1234567, "1,234,567", "1\u202F234\u202F567"},
      {-4200, "-4,200", "-4\u202F200"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clireport::FormatCount(row.n, false), row.english);
    EXPECT_EQ(clireport::FormatCount(row.n, true), row.french);
  }
}

}  // namespace
