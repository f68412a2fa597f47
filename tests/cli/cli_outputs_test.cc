// lintrove-cli's outputs in a folder that two real users share: a name
// another user planted for --json, --sarif, --junit or --markdown (a link to
// one of the user's files, a FIFO, a file of theirs) is refused with exit 2
// and a message, before anything is fetched and again when the outputs are
// written; the user's own files there are replaced as usual.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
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

constexpr char kCli[] = LINTROVE_CLI_PATH;
// Bare numeric ids, used with chown and setpriv. RunAsVictim spells 4242 again in its arguments,
// so a change to kVictim has to be made there too.
constexpr uid_t kVictim = 4242, kOther = 4343;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Describe(const SubprocessResult& r) {
  return "exit " + std::to_string(r.exitStatus) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

class CliOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Giving files to two different uids takes root. A skip raised in SetUp also keeps the test
    // body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the files of two users";
    // The page links to a file the site was not given, so a normal run ends with 1 and its outputs
    // have "gone.htm" to name.
    site_.Add("/index.htm", "<a href=\"gone.htm\">gone</a>");
    // Lets uid 4242 pass through the temp folder to home_ and shared_ below it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    fs::create_directories(home_);
    fs::create_directories(shared_);
    ASSERT_EQ(::chown(home_.c_str(), kVictim, kVictim), 0);
    // World-writable with the sticky bit, like /tmp: anyone may create a name here, but another
    // user's name can't be removed or renamed by an ordinary user.
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    ASSERT_TRUE(WriteWholeFile(precious_, "precious\n"));
    // The victim owns this file, so plain file permissions would not stop the tool from writing to
    // it through a planted link.
    ASSERT_EQ(::chown(precious_.c_str(), kVictim, kVictim), 0);
  }

  // What another user leaves under `name`: a link to the victim's file, a
  // FIFO, or a file of their own.
  enum class Plant { kLink, kFifo, kFile };
  // Creates the name as root, then hands it over. The name must be free, since symlink and mkfifo
  // fail on an existing one.
  void PlantAs(uid_t owner, Plant plant, const std::string& name) {
    switch (plant) {
      case Plant::kLink:
        ASSERT_EQ(::symlink(precious_.c_str(), name.c_str()), 0);
        break;
      case Plant::kFifo:
        ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
        break;
      case Plant::kFile:
        ASSERT_TRUE(WriteWholeFile(name, "theirs\n"));
        break;
    }
    // lchown changes the link itself; chown would follow it and give precious_ to the other user.
    ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
  }

  // Runs the tool as the victim in the shared folder.
  SubprocessResult RunAsVictim(const std::vector<std::string>& args) {
    SubprocessSpec job;
    // Drops root's uid, gid and supplementary groups before the tool starts. The "--" ends
    // setpriv's own options, so --settings reaches the tool.
    job.argv = {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "--",
                kCli, "--settings", home_ + "/lintrove.ini"};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.argv.push_back(site_.Url("/index.htm"));
    job.env = {{"LC_ALL", ""}, {"LANG", "C"}, {"HOME", home_}, {"XDG_CONFIG_HOME", home_}, {"no_proxy", "*"}};
    job.unset = {"LINTROVE_PASSWORD", "http_proxy", "https_proxy"};
    job.cwd = shared_;
    // Opening a FIFO for writing blocks while it has no reader, so a tool that opened a planted
    // one would hang until this limit.
    job.timeoutSeconds = 60;
    return RunSubprocess(job);
  }

  // Order matters: the paths below are built from dir_, and precious_ from home_, as the members
  // are initialised. The folders themselves are made in SetUp.
  TempDir dir_;
  FixtureSite site_;
  const std::string home_ = dir_.File("home");
  const std::string shared_ = dir_.File("shared");
  const std::string precious_ = home_ + "/precious.txt";
};

struct Output {
  const char* option;
  const char* name;
};
// The planting test spells these file names out again, so an entry added or renamed here needs a
// matching change there.
const Output kOutputs[] = {
    {"--json", "out.json"}, {"--sarif", "out.sarif"}, {"--junit", "out.xml"}, {"--markdown", "out.md"}};

TEST_F(CliOutputsTest, NamesPlantedByAnotherUserAreRefusedBeforeTheRun) {
  struct Case {
    const char* what;
    uid_t owner;
    Plant plant;
    const char* reason;
  } const cases[] = {
      {"another user's link", kOther, Plant::kLink, "it is a symbolic link that another user owns, which is not followed"},
      {"another user's FIFO", kOther, Plant::kFifo, "it is a FIFO that another user owns"},
      {"another user's file", kOther, Plant::kFile,
       "it is another user's file in a folder that other users can write to"},
      {"the user's own link there", kVictim, Plant::kLink,
       "it is a symbolic link in a folder that other users can write to, which is not followed"},
  };
  // Four cases by four options make 16 runs, each with a single output option.
  for (const Case& c : cases) {
    for (const Output& out : kOutputs) {
      SCOPED_TRACE(std::string(c.what) + " as " + out.option);
      const std::string name = shared_ + "/" + out.name;
      PlantAs(c.owner, c.plant, name);
      SubprocessResult r = RunAsVictim({out.option, name});
      EXPECT_EQ(r.exitStatus, 2) << Describe(r);
      EXPECT_TRUE(Contains(r.err, "lintrove-cli: cannot write " + name + ": " + c.reason)) << r.err;
      EXPECT_EQ(ReadWholeFile(precious_), "precious\n");
      struct stat st{};
      // lstat looks at the name itself. With stat, a planted link would report the owner of
      // precious_, kVictim, instead of kOther.
      ASSERT_EQ(::lstat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.owner) << "left as it was";
      // Only the plain file is read back: reading a FIFO without a writer would block, and the
      // link's target was compared above.
      if (c.plant == Plant::kFile) {
        EXPECT_EQ(ReadWholeFile(name), "theirs\n");
      }
      ASSERT_EQ(::unlink(name.c_str()), 0);
    }
  }
  EXPECT_EQ(site_.Count("/"), 0) << "nothing was fetched";
  // Nothing in the loops removes a report, so one left by any of the 16 runs would still be here.
  EXPECT_FALSE(fs::exists(shared_ + "/lintrv00.LOG")) << "no report made";
}

TEST_F(CliOutputsTest, LinkPlantedDuringTheRunIsRefusedWhenTheOutputsAreWritten) {
  // The names are free when the run starts; another user plants links while
  // the site is being checked. The outputs not planted are written all the
  // same, and the run ends with 2.
  const std::string planted = shared_ + "/out.sarif";
  std::atomic<bool> done{false};
  site_.onRequest = [&](const std::string&) {
    // Plants on the first request only; a second symlink call would fail because the name exists.
    // By then the tool has passed its check before fetching.
    if (done.exchange(true)) return;
    PlantAs(kOther, Plant::kLink, planted);
  };
  std::vector<std::string> args;
  for (const Output& out : kOutputs) {
    args.push_back(out.option);
    args.push_back(shared_ + "/" + out.name);
  }
  SubprocessResult r = RunAsVictim(args);
  // The broken link alone would give 1; the refused output raises it to 2.
  EXPECT_EQ(r.exitStatus, 2) << Describe(r);
  EXPECT_TRUE(Contains(r.err, "lintrove-cli: cannot write " + planted +
                                  ": it is a symbolic link that another user owns, which is not followed"))
      << r.err;
  EXPECT_EQ(ReadWholeFile(precious_), "precious\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  for (const char* name : {"out.json", "out.xml", "out.md"}) {
    SCOPED_TRACE(name);
    struct stat st{};
    // lstat again, so a link to a regular file would not pass as one.
    ASSERT_EQ(::lstat((shared_ + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, kVictim);
    EXPECT_TRUE(Contains(ReadWholeFile(shared_ + "/" + name), "gone.htm"));
  }
}

TEST_F(CliOutputsTest, TheUsersOwnFilesDevicesAndDescriptorsAreWritten) {
  for (const Output& out : kOutputs) {
    const std::string name = shared_ + "/" + out.name;
    ASSERT_TRUE(WriteWholeFile(name, "an old output\n"));
    // The file was written as root; without this it would be refused as another user's file in a
    // shared folder.
    ASSERT_EQ(::chown(name.c_str(), kVictim, kVictim), 0);
  }
  std::vector<std::string> args;
  for (const Output& out : kOutputs) {
    args.push_back(out.option);
    args.push_back(shared_ + "/" + out.name);
  }
  SubprocessResult r = RunAsVictim(args);
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);  // gone.htm is broken
  for (const Output& out : kOutputs) {
    SCOPED_TRACE(out.option);
    // The old text lacks "gone.htm", so finding it shows the content was replaced.
    EXPECT_TRUE(Contains(ReadWholeFile(shared_ + "/" + out.name), "gone.htm"));
  }
  // Root owns /dev/null, and on Linux /dev/stdout is itself a symbolic link, so a refusal based on
  // owner or link alone would fail here.
  r = RunAsVictim({"--sarif", "/dev/null", "--markdown", "/dev/stdout"});
  EXPECT_EQ(r.exitStatus, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.out, "gone.htm")) << r.out;
}

}  // namespace
