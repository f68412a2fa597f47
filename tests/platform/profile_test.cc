// The settings file, read and written on real files in a temporary directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "support/tempdir.h"

namespace {

using namespace std::string_literals;
using plat::BOOL;
using plat::DWORD;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Drives the settings file functions on a real file and compares both the answers and the exact
// bytes left on disk. Each test gets its own temporary directory with one settings path in it,
// which does not exist until a test writes it. Tests either place raw content there and read it
// through the fixture's helpers, or write through the helpers and read the whole file back.
// Directory listings show whether a write left temporary or lock files behind, and inode numbers
// show whether the file was replaced or left alone.
class ProfileTest : public ::testing::Test {
 protected:
  // Reads one value into a buffer of its own and returns the text up to the terminator. The length
  // the call reported goes out through `ret`, so a test can check it apart from the text. With
  // size 0 nothing may be written, not even a terminator, so the buffer is not read as a string
  // then.
  std::string Get(const char* section, const char* key, const char* def, DWORD size = 256,
                  DWORD* ret = nullptr) {
    // One byte more than the call is told of, so that data() points at real storage even for size
    // 0.
    std::vector<char> buf(size + 1, '#');
    DWORD n = plat::GetPrivateProfileString(section, key, def, buf.data(), size, ini_.c_str());
    if (ret) *ret = n;
    return size ? std::string(buf.data()) : std::string();
  }
  BOOL Write(const char* section, const char* key, const char* value) {
    return plat::WritePrivateProfileString(section, key, value, ini_.c_str());
  }
  // Names come in whatever order the directory gives them; a test that expects more than one has
  // to sort before comparing.
  std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  // Built from dir_, so dir_ must stay declared above it: members are initialised in the order of
  // declaration.
  std::string ini_ = dir_.File("lintrove.ini");
};

// Each line stands for one reading rule: text outside a section, blanks around names and values,
// an empty value, a repeated key, a line without an equals sign, and a second section whose name
// matches the first once case and blanks are ignored. Two tests depend on the exact text, one of
// them comparing the whole file after a write, so a change here must be carried into their
// expected values.
constexpr char kSample[] =
    "; written by hand\n"
    "text before any section\n"
    "[Options]\n"
    "  Url = http://example.org/  \n"
    "Empty=\n"
    "Dup=first\n"
    "Dup=second\n"
    "no equals sign here\n"
    "Tab\t=\tvalue\twith tab\t\n"
    "[Other]\n"
    "Key=other\n"
    "[ options ]\n"
    "Later=hidden\n";

// Replaces each '\n' by `eol` and copies other characters unchanged, so the text passed in must
// not have "\r\n" ends already, or the '\r' would be doubled.
std::string WithLineEnds(std::string text, const char* eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += eol;
    else out += c;
  }
  return out;
}

TEST_F(ProfileTest, ReadsValuesDefaultsAndLengths) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    const char* text;
    DWORD ret;
  } const cases[] = {
      {"Options", "Url", "d", 256, "http://example.org/", 19},
      {"OPTIONS", "uRL", "d", 256, "http://example.org/", 19},  // names ignore case
      {"Options", "Empty", "dflt", 256, "", 0},                 // empty value, not the default
      {"Options", "Missing", "dflt", 256, "dflt", 4},
      {"Options", "Missing", nullptr, 256, "", 0},
      {"Nowhere", "Url", "x", 256, "x", 1},
      {"Options", "Dup", "", 256, "first", 5},       // the first line of a key wins
      {"Options", "Later", "none", 256, "none", 4},  // so does the first section
      {"Options", "Tab", "", 256, "value\twith tab", 14},
      {"Other", "Key", "", 256, "other", 5},
      {"Options", "no equals sign here", "d", 256, "d", 1},
      // Cut to size - 1 around the value's length of 19.
      {"Options", "Url", "", 21, "http://example.org/", 19},
      {"Options", "Url", "", 20, "http://example.org/", 19},
      {"Options", "Url", "", 19, "http://example.org", 18},
      {"Options", "Url", "", 5, "http", 4},
      {"Options", "Url", "", 1, "", 0},
      {"Options", "Missing", "default", 4, "def", 3},
  };
  // The same answers whatever the line ends, and with a BOM in front.
  const std::string variants[] = {kSample, WithLineEnds(kSample, "\r\n"),
                                  "\xEF\xBB\xBF" + WithLineEnds(kSample, "\r\n")};
  for (const std::string& content : variants) {
    ASSERT_TRUE(WriteWholeFile(ini_, content));
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "[" << c.section << "] " << c.key << " size " << c.size
                                        << " crlf " << (content.find('\r') != std::string::npos));
      // No case expects 999, so a call that never stored a length would show.
      DWORD ret = 999;
      EXPECT_EQ(Get(c.section, c.key, c.def, c.size, &ret), c.text);
      EXPECT_EQ(ret, c.ret);
    }
  }
}

TEST_F(ProfileTest, MissingFileAndZeroSizeBuffer) {
  DWORD ret = 0;
  EXPECT_EQ(Get("Options", "Url", "fallback", 256, &ret), "fallback");
  // The length of the default counts like that of a value: "fallback" has 8 characters.
  EXPECT_EQ(ret, 8u);
  EXPECT_EQ(plat::GetPrivateProfileInt("Options", "Depth", 42, ini_.c_str()), 42u);

  ASSERT_TRUE(WriteWholeFile(ini_, kSample));
  // With a size of 0 there is no room even for a terminator, so the call must return 0 and leave
  // the first '#' as it was.
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(plat::GetPrivateProfileString("Options", "Url", "d", buf, 0, ini_.c_str()), 0u);
  EXPECT_EQ(buf[0], '#');
}

// A number is an optional sign and the digits after it; reading stops at the first other
// character, so "0x10" gives 0 and "3 4" gives 3. Values outside the range of int are held at
// INT_MIN or INT_MAX instead of wrapping round. The function returns unsigned, so negative results
// are compared after a cast: -5 arrives as 4294967291.
TEST_F(ProfileTest, ReadsNumbers) {
  struct Case {
    const char* value;
    int expected;
  } const cases[] = {
      {"12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"   7  ", 7},
      {"-5", -5},
      {"+8", 8},
      {"-", 0},
      {"0x10", 0},
      {"3 4", 3},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The default of 77 below is no case's expected value, so a 0 for "abc" or for an empty value
    // must come from the value itself, not from the default.
    ASSERT_TRUE(WriteWholeFile(ini_, std::string("[N]\nv=") + c.value + "\n"));
    EXPECT_EQ(plat::GetPrivateProfileInt("N", "v", 77, ini_.c_str()),
              static_cast<unsigned>(c.expected));
  }
  // A negative default goes through the same conversion to unsigned as a value that was read.
  EXPECT_EQ(plat::GetPrivateProfileInt("N", "missing", -1, ini_.c_str()), static_cast<unsigned>(-1));
  EXPECT_EQ(plat::GetPrivateProfileInt("Missing", "v", 5, ini_.c_str()), 5u);
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKey) {
  ASSERT_TRUE(Write("Options", "Url", "http://a.example/"));
  struct stat st{};
  // A settings file made by the first write is open to its owner alone, since it may hold a
  // password.
  ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadWholeFile(ini_), "[Options]\nUrl=http://a.example/\n");

  ASSERT_TRUE(Write("Options", "Depth", "3"));
  ASSERT_TRUE(Write("Proxy", "Host", "proxy.example"));
  ASSERT_TRUE(Write("options", "DEPTH", "4"));  // replaces, keeping the file's spelling
  ASSERT_TRUE(Write("Options", "Blank", ""));
  // New keys go to the end of their own section, not of the file: Blank lands after Depth and
  // before [Proxy], though [Proxy] was written first.
  EXPECT_EQ(ReadWholeFile(ini_),
            "[Options]\nUrl=http://a.example/\nDepth=4\nBlank=\n"
            "[Proxy]\nHost=proxy.example\n");
  EXPECT_EQ(plat::GetPrivateProfileInt("Options", "Depth", 0, ini_.c_str()), 4u);
  // Starts at 9 so that the 0 for the empty value has to come from the call.
  DWORD ret = 9;
  EXPECT_EQ(Get("Options", "Blank", "dflt", 256, &ret), "");
  EXPECT_EQ(ret, 0u);
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLine) {
  ASSERT_TRUE(WriteWholeFile(ini_, WithLineEnds(kSample, "\r\n")));
  ASSERT_TRUE(Write("Options", "Url", "  http://b.example/ "));  // written as given
  ASSERT_TRUE(Write("Other", "New", "n"));
  ASSERT_TRUE(Write("Options", "Dup", "again"));
  // The file went in with "\r\n" and comes out with "\n" on every line. For a replaced key the
  // text up to the equals sign stays, so "  Url =" keeps its blanks and takes the new value right
  // after it. Dup changes only in its first line, the one reading uses, and New joins the end of
  // [Other].
  EXPECT_EQ(ReadWholeFile(ini_),
            "; written by hand\n"
            "text before any section\n"
            "[Options]\n"
            "  Url =  http://b.example/ \n"
            "Empty=\n"
            "Dup=again\n"
            "Dup=second\n"
            "no equals sign here\n"
            "Tab\t=\tvalue\twith tab\t\n"
            "[Other]\n"
            "Key=other\n"
            "New=n\n"
            "[ options ]\n"
            "Later=hidden\n");
  EXPECT_EQ(Get("Options", "Url", ""), "http://b.example/");  // blanks trimmed on reading
}

TEST_F(ProfileTest, NullValueDeletesKeyNullKeyDeletesSection) {
  ASSERT_TRUE(WriteWholeFile(ini_,
                             "[A]\nx=1\ny=2\nx=3\n; note\n[B]\nz=1\n[a]\nw=1\n"));
  ASSERT_TRUE(Write("A", "X", nullptr));
  // Both x lines of [A] go, the second one too: left in place, x=3 would become the first match
  // and the deleted key would seem to come back with another value.
  EXPECT_EQ(ReadWholeFile(ini_), "[A]\ny=2\n; note\n[B]\nz=1\n[a]\nw=1\n");
  EXPECT_EQ(Get("A", "x", "gone"), "gone");  // no later duplicate shows through

  ASSERT_TRUE(Write("a", nullptr, nullptr));  // every section of the name
  // Deleting a section takes its comment lines along, and [a] goes with [A] because names ignore
  // case.
  EXPECT_EQ(ReadWholeFile(ini_), "[B]\nz=1\n");

  // Deleting what is not there counts as success and leaves the content as it was.
  ASSERT_TRUE(Write("B", "missing", nullptr));
  ASSERT_TRUE(Write("Missing", nullptr, nullptr));
  EXPECT_EQ(ReadWholeFile(ini_), "[B]\nz=1\n");

  // Deleting from a file that is not there does not create it.
  std::string other = dir_.File("other.ini");
  EXPECT_TRUE(plat::WritePrivateProfileString("S", "k", nullptr, other.c_str()));
  EXPECT_TRUE(plat::WritePrivateProfileString("S", nullptr, nullptr, other.c_str()));
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(ProfileTest, WriteReplacesTheFileWholeAndKeepsItsMode) {
  ASSERT_TRUE(WriteWholeFile(ini_, "[S]\nk=old\n"));
  // 0640 differs from the 0600 a new settings file gets, so the mode found afterwards can only
  // have been taken over from the old file.
  ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);
  struct stat before{};
  ASSERT_EQ(::stat(ini_.c_str(), &before), 0);

  ASSERT_TRUE(Write("S", "k", "new"));
  struct stat after{};
  ASSERT_EQ(::stat(ini_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The new content passes through a second file in the same folder, which must be gone once the
  // write is done.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"lintrove.ini"});
  EXPECT_EQ(Get("S", "k", ""), "new");
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFile) {
  // The file system refuses the new file partway (the file size limit stands
  // in for a full disk, which root cannot be kept from otherwise).
  const std::string old = "[S]\nk=old\n";
  ASSERT_TRUE(WriteWholeFile(ini_, old));
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
  // write fail with EFBIG, which the code under test can then report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  struct rlimit small = saved;
  // 64 bytes are enough for the old file of 10 but not for a value of 4096 characters.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  BOOL ok = Write("S", "k", std::string(4096, 'v').c_str());
  // Fetched before the limit and the handler are put back, so that those calls cannot disturb it.
  // The checks wait until after that, because a failed assertion that left the test early would
  // keep the limit for the tests that follow.
  DWORD err = plat::GetLastError();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(err, static_cast<DWORD>(EFBIG));
  EXPECT_EQ(ReadWholeFile(ini_), old);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"lintrove.ini"});

  // Paths whose folder cannot hold a file.
  struct Case {
    std::string file;
    DWORD err;
  } const cases[] = {
      {dir_.File("no/such/dir/x.ini"), ENOENT},
      {dir_.File("lintrove.ini/x.ini"), ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Cleared first, so that the error checked below comes from this call and not from the case
    // before.
    plat::SetLastError(0);
    EXPECT_FALSE(plat::WritePrivateProfileString("S", "k", "v", c.file.c_str()));
    EXPECT_EQ(plat::GetLastError(), c.err);
  }
  // The second path treats the settings file as a folder; that must not have changed the file
  // either.
  EXPECT_EQ(ReadWholeFile(ini_), old);
}

TEST_F(ProfileTest, MalformedFileStillAnswers) {
  std::string junk;
  // Every seventh byte is zero and the others lie between 0x80 and 0xFF, so the junk holds no line
  // end, bracket or equals sign and counts as one long line.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i % 7 == 0 ? 0 : 0x80 + i % 128);
  const std::string head = junk + "\n=no key\n[S]\nk=v\n";
  // The "s" suffix keeps the text behind the zero bytes, which a plain C string would lose. "12\0"
  // and "3\n" are separate literals because "\03" would be read as one octal escape.
  const std::string tail = "[T]\n" + std::string(1 << 20, 'x') + "\n" + "a\0b=c\n"s +
                           "n=12\0" "3\n"s + "[unclosed\nq=1\n" + junk;
  const std::string content = head + tail;
  ASSERT_TRUE(WriteWholeFile(ini_, content));

  EXPECT_EQ(Get("S", "k", ""), "v");
  EXPECT_EQ(Get("T", "n", ""), "12");  // a zero byte ends the value
  EXPECT_EQ(plat::GetPrivateProfileInt("T", "n", 0, ini_.c_str()), 12u);
  EXPECT_EQ(Get("T", "a", "d"), "d");
  EXPECT_EQ(Get("T", "q", ""), "1");  // "[unclosed" is no section header
  EXPECT_EQ(Get("unclosed", "q", "d"), "d");

  ASSERT_TRUE(Write("S", "k2", "w"));
  // The new key goes at the end of [S], just before [T]. Everything else is copied byte for byte,
  // zero bytes and the line of a megabyte included; only the last line, which had no line end,
  // gains one.
  EXPECT_EQ(ReadWholeFile(ini_), head + "k2=w\n" + tail + "\n");
}

TEST_F(ProfileTest, NotARegularFile) {
  // An ordinary open of a FIFO for reading waits until someone opens it for writing. Nobody does
  // here, so reading the settings that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(ini_.c_str(), 0600), 0);
  std::string folder = dir_.File("folder.ini");
  ASSERT_TRUE(std::filesystem::create_directory(folder));

  for (const std::string& path : {ini_, folder}) {
    SCOPED_TRACE(path);
    char buf[16];
    // Something that is not a regular file reads like a missing one: the default comes back, with
    // its length of 4.
    EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "dflt", buf, std::size(buf), path.c_str()), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(plat::GetPrivateProfileInt("S", "k", 3, path.c_str()), 3u);
    EXPECT_FALSE(plat::WritePrivateProfileString("S", "k", "v", path.c_str()));
  }
  struct stat st{};
  // A write that renamed a new file over the path would have turned the FIFO into a regular file.
  ASSERT_EQ(::lstat(ini_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ProfileTest, LineBreaksCannotAddKeysOrSections) {
  ASSERT_TRUE(Write("S", "k", "a\r\n[Evil]\nx=1\rend"));
  // Each line break character turns into one blank, so "\r\n" leaves two and a lone "\n" or "\r"
  // leaves one. The whole value stays on the line of its key, where "[Evil]" is plain text.
  EXPECT_EQ(ReadWholeFile(ini_), "[S]\nk=a  [Evil] x=1 end\n");
  EXPECT_EQ(Get("Evil", "x", "none"), "none");

  // Names the file cannot hold are refused.
  struct Case {
    const char* section;
    const char* key;
  } const cases[] = {{"S\n[Evil", "k"}, {"S]x", "k"}, {"S", "k\nx"}, {"S", "k=x"}, {"S", ""},
                     // read back trimmed, as a comment, or as a section header
                     {" S", "k"}, {"S\t", "k"}, {"S", " k"}, {"S", "k "}, {"S", ";k"}, {"S", "#k"}, {"S", "[k]"}};
  // Values are repaired but names are refused: a changed name would be stored under a key or
  // section the caller did not ask for and could not find again.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.section << " / " << c.key);
    EXPECT_FALSE(Write(c.section, c.key, "v"));
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(EINVAL));
  }
  // Thirteen lines of checks later the file is as the first write left it: a refused name must not
  // touch the disk.
  EXPECT_EQ(ReadWholeFile(ini_), "[S]\nk=a  [Evil] x=1 end\n");
}

TEST_F(ProfileTest, DrivePathsAndSymbolicLinks) {
  // LINTROVE_DRIVE_Q names the folder that stands for drive Q:. The write uses "Q:" and the read
  // "q:", so the case of the drive letter must not matter, and the backslash has to work as a
  // separator.
  ASSERT_EQ(::setenv("LINTROVE_DRIVE_Q", dir_.path().c_str(), 1), 0);
  EXPECT_TRUE(plat::WritePrivateProfileString("S", "k", "v", "Q:\\lintrove.ini"));
  char buf[8];
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", buf, std::size(buf), "q:\\lintrove.ini"), 1u);
  ::unsetenv("LINTROVE_DRIVE_Q");
  EXPECT_EQ(ReadWholeFile(ini_), "[S]\nk=v\n");

  // A write through a link updates the file it names and keeps the link.
  std::string link = dir_.File("link.ini");
  ASSERT_EQ(::symlink(ini_.c_str(), link.c_str()), 0);
  EXPECT_TRUE(plat::WritePrivateProfileString("S", "k", "w", link.c_str()));
  struct stat st{};
  // lstat looks at the link itself where stat would follow it. A rename onto the link's own path
  // would have left a regular file here.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadWholeFile(ini_), "[S]\nk=w\n");
}

}  // namespace

namespace {

// Sets a file's modification time `secondsAgo` seconds into the past.
void Age(const std::string& path, long secondsAgo) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= secondsAgo;
  // utimensat takes the access time first and the modification time second; both get the same
  // moment.
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ProfileTest, ParsedFileIsReadAgainWheneverTheFileChanges) {
  // Reads of an unchanged file are answered from the parsed file; a change in
  // place by another program (same size, same inode), a fresh change whose
  // time may not have moved yet, and our own writes are all seen.
  ASSERT_TRUE(WriteWholeFile(ini_, "[A]\nk=one\n"));
  // A time a minute back is clearly settled, so the parsed file may be kept for the second read,
  // which also asks in another case.
  Age(ini_, 60);
  EXPECT_EQ(Get("A", "k", "-"), "one");
  EXPECT_EQ(Get("a", "K", "-"), "one");

  ASSERT_TRUE(WriteWholeFile(ini_, "[A]\nk=two\n"));  // same size, same inode
  // 30 seconds back instead of 60: with size and inode equal, the modification time is what tells
  // the two contents apart.
  Age(ini_, 30);
  EXPECT_EQ(Get("A", "k", "-"), "two");

  ASSERT_TRUE(WriteWholeFile(ini_, "[A]\nk=new\n"));  // not aged: its time may lag
  EXPECT_EQ(Get("A", "k", "-"), "new");

  // Our own write must be visible in the next read too, without any wait for the file's time to
  // move on.
  ASSERT_TRUE(Write("A", "k", "own"));
  EXPECT_EQ(Get("A", "k", "-"), "own");
}

TEST_F(ProfileTest, LargeHistoryIsReadWithoutWalkingTheFileForEachKey) {
  // A thousand reads of a settings file with 100,000 entries: the answers are
  // the first key of the first section of each name, as for a small file.
  std::string text = "[UrlList]\nUrlNumber=100000\n";
  for (int i = 1; i <= 100000; ++i) text += "url" + std::to_string(i) + "=http://h/" + std::to_string(i) + "\n";
  // Two more sections of the same name, one in another case, each repeat a key. A lookup table
  // built over the whole file must not let these later entries replace the first ones.
  text += "[urllist]\nurl5=ignored\n[UrlList]\nurl6=ignored\n";
  ASSERT_TRUE(WriteWholeFile(ini_, text));
  Age(ini_, 60);
  // The last thousand keys are asked for, from url100000 down to url99001. Their lines lie near
  // the end, where a search from the top for each key would cost the most.
  for (int i = 100000; i > 99000; --i) {
    ASSERT_EQ(Get("UrlList", ("url" + std::to_string(i)).c_str(), "-"), "http://h/" + std::to_string(i));
  }
  EXPECT_EQ(Get("UrlList", "url5", "-"), "http://h/5");
  EXPECT_EQ(Get("UrlList", "url6", "-"), "http://h/6");
}

}  // namespace

namespace {

TEST_F(ProfileTest, ByteOrderMarksReadAsOneAndWrittenAsOne) {
  // However many BOMs lead the file, its first section is read, and a write
  // leaves exactly one (none when the file had none).
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string before;
    std::string after;
  } const cases[] = {
      {bom + bom + "[Init]\nbCEL=1\n", bom + "[Init]\nbCEL=1\nx=2\n"},
      {bom + "[Init]\nbCEL=1\n", bom + "[Init]\nbCEL=1\nx=2\n"},
      {"[Init]\nbCEL=1\n", "[Init]\nbCEL=1\nx=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.size());
    ASSERT_TRUE(WriteWholeFile(ini_, c.before));
    // A mark left in front of "[Init]" would keep the line from starting with a bracket, so the
    // section would not be found and the default 0 would come back.
    EXPECT_EQ(plat::GetPrivateProfileInt("Init", "bCEL", 0, ini_.c_str()), 1u);
    ASSERT_TRUE(Write("Init", "x", "2"));
    EXPECT_EQ(ReadWholeFile(ini_), c.after);
  }
}

TEST_F(ProfileTest, WritesUnderTheLockReachTheDiskOnceAtTheUnlock) {
  ASSERT_TRUE(WriteWholeFile(ini_, "; kept\n[Init]\nLogNumber=4\n"));
  struct stat before{};
  ASSERT_EQ(::stat(ini_.c_str(), &before), 0);
  ASSERT_TRUE(plat::LockPrivateProfile(ini_.c_str()));
  ASSERT_TRUE(plat::LockPrivateProfile(ini_.c_str())) << "locks nest";
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(Write("Init", ("k" + std::to_string(i)).c_str(), "v"));
  ASSERT_TRUE(Write("Init", "LogNumber", "5"));
  EXPECT_EQ(plat::GetPrivateProfileInt("Init", "LogNumber", 0, ini_.c_str()), 5u) << "seen at once";
  // Ends only the inner of the two locks. The outer one still holds the changes back, so inode and
  // content must be those from before.
  ASSERT_TRUE(plat::UnlockPrivateProfile(ini_.c_str()));
  struct stat during{};
  ASSERT_EQ(::stat(ini_.c_str(), &during), 0);
  EXPECT_EQ(during.st_ino, before.st_ino) << "nothing written before the last unlock";
  EXPECT_EQ(ReadWholeFile(ini_), "; kept\n[Init]\nLogNumber=4\n");
  // The outer lock ends here, and all fifteen changes go to the disk.
  ASSERT_TRUE(plat::UnlockPrivateProfile(ini_.c_str()));

  // LogNumber changes where it stands, while k0 to k13 follow in the order they were written.
  std::string want = "; kept\n[Init]\nLogNumber=5\n";
  for (int i = 0; i < 14; ++i) want += "k" + std::to_string(i) + "=v\n";
  EXPECT_EQ(ReadWholeFile(ini_), want);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"lintrove.ini"}) << "no lock file is left";
  EXPECT_FALSE(plat::UnlockPrivateProfile(ini_.c_str())) << "not locked any more";
}

TEST_F(ProfileTest, ProcessesSharingTheFileLoseNoChange) {
  // Four processes each add one to a counter 25 times, reading and writing
  // under the lock: every increment is kept.
  constexpr int kProcesses = 4, kRounds = 25;
  ASSERT_TRUE(Write("Init", "LogNumber", "0"));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips destructors and exit handlers, so it neither
    // runs on into the remaining tests nor tears down its copy of the fixture.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kRounds && ok; ++i) {
        // The lock is taken before the counter is read. Locking the write alone would let two
        // processes read the same number and store the same sum, losing one step.
        ok = plat::LockPrivateProfile(ini_.c_str());
        unsigned n = plat::GetPrivateProfileInt("Init", "LogNumber", 0, ini_.c_str());
        ok = ok && Write("Init", "LogNumber", std::to_string(n + 1).c_str());
        // The unlock stands to the left of && so that it runs even when the write failed;
        // otherwise the other processes could be kept waiting for the lock.
        ok = plat::UnlockPrivateProfile(ini_.c_str()) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 processes with 25 rounds each make 100; a smaller number means that one change overwrote
  // another.
  EXPECT_EQ(Get("Init", "LogNumber", ""), std::to_string(kProcesses * kRounds));
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"lintrove.ini"});
}

TEST_F(ProfileTest, TemporaryFileOfAKilledWriteIsRemovedByTheNextWrite) {
  // Only our own leftovers go: the settings name, ".tmp-" and six letters or
  // digits; a backup of the user's own stays.
  const std::vector<std::string> stale = {"lintrove.ini.tmp-Ab3xYz", "lintrove.ini.tmp-000000"};
  // Each name misses the pattern in one way: no ".tmp-", five characters after it, seven after it,
  // or the name of another settings file.
  const std::vector<std::string> kept = {"lintrove.ini.backup", "lintrove.ini.tmp-short", "lintrove.ini.tmp-AB3XYZ1",
                                         "other.ini.tmp-Ab3xYz"};
  for (const std::string& name : stale) ASSERT_TRUE(WriteWholeFile(dir_.File(name), "[Init]\n"));
  for (const std::string& name : kept) ASSERT_TRUE(WriteWholeFile(dir_.File(name), "mine\n"));
  ASSERT_TRUE(Write("Init", "k", "v"));
  std::vector<std::string> want = kept;
  want.push_back("lintrove.ini");
  std::vector<std::string> names = DirEntries();
  // Both lists are sorted because the directory promises no order.
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

TEST_F(ProfileTest, FileLargerThanASettingsFileMayBeIsRefused) {
  std::string big = "[Init]\nk=v\n";
  // Fills up to one byte over the limit with ';', a single long comment line, so the content is
  // well formed and only its size can be the reason for refusal.
  big.append(plat::kMaxSettingsSize + 1 - big.size(), ';');
  ASSERT_TRUE(WriteWholeFile(ini_, big));
  EXPECT_EQ(Get("Init", "k", "default"), "default");
  EXPECT_FALSE(plat::LockPrivateProfile(ini_.c_str()));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(EFBIG));
  EXPECT_FALSE(Write("Init", "k", "w"));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(EFBIG));
  // A refused write must not shorten the file to what it could have handled.
  EXPECT_EQ(ReadWholeFile(ini_).size(), big.size());

  // One byte less is a settings file still.
  big.resize(plat::kMaxSettingsSize);
  ASSERT_TRUE(WriteWholeFile(ini_, big));
  EXPECT_EQ(Get("Init", "k", "default"), "v");
}

}  // namespace
