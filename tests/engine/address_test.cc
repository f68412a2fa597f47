// Address resolution: the tables of resolved, tidied and split addresses, the
// absolute/relative test, the end of scheme and host, the resolution of a
// redirect target, and the edges of the caller's output buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "address/address.h"
#include "base/bstr.h"

namespace {

// Pins down how addresses are resolved, tidied and split, mostly through tables of an input and
// its expected output run in a loop. Functions that work in place get a fresh copy of each row in
// a local buffer, so no row sees what the one before it left. Output flags and structs are preset
// to wrong values where that shows they were really written. The table rows stay well within their
// buffers; lengths at the limit have tests of their own, for CrackUrl, ResolveReference and
// NewUrl.
struct NewUrlCase {
  const char* domaine;
  const char* dir;
  const char* in;
  int fullAdr;
  const char* out;
  int result;
};

// The result is 1 for a reference resolved against the base and 0 for one that starts with a
// scheme or a drive. "http:page2.htm" gives 0 and still gets the host in front, but not the
// "dir/". With fullAdr 0 a plain "page.htm" stays relative as "dir/page.htm", while a rooted
// "/img/x.gif" gets its host either way. A base that names a page gives just its part up to the
// host's slash.
TEST(NewUrlTest, ResolvesTheWorkedTable) {
  const NewUrlCase cases[] = {
      {"http://host/", "dir/", "page.htm", 0, "dir/page.htm", 1},
      {"http://host/", "dir/", "page.htm", 1, "http://host/dir/page.htm", 1},
      {"http://host/", "dir/", "/img/x.gif", 0, "http://host/img/x.gif", 1},
      {"http://host/", "", "/", 1, "http://host/", 1},
      {"http://host/", "", "dir/page.htm", 1, "http://host/dir/page.htm", 1},
      {"http://host/", "dir/", "http://other/a.htm", 0, "http://other/a.htm", 0},
      {"http://host/", "dir/", "C:\\site\\x.htm", 0, "C:\\site\\x.htm", 0},
      {"http://host/", "dir/", "http:page2.htm", 0, "http://host/page2.htm", 0},
      {"http://host/dir/page.htm", "", "/x.htm", 1, "http://host/x.htm", 1},
      // A ':' inside the query or the path does not make a reference absolute.
      {"http://host/", "dir/", "page.htm?a=b:c", 0, "dir/page.htm?a=b:c", 1},
      {"http://host/", "", "/wiki/Special:Random", 1, "http://host/wiki/Special:Random", 1},
      {"http://host/", "dir/", "sub/a:b.htm", 1, "http://host/dir/sub/a:b.htm", 1},
      // A one-letter host still ends at its own slash.
      {"http://a/x", "", "/y.htm", 1, "http://a/y.htm", 1},
      {"http://a/", "", "/", 1, "http://a/", 1},
      {"https://host:8080/d/p.htm", "", "/r", 1, "https://host:8080/r", 1},
  };
  for (const auto& c : cases) {
    char out[260];
    // Starts false, so the check for true passes only when NewUrl sets it.
    bool fits = false;
    int result = NewUrl(c.domaine, c.dir, c.in, out, c.fullAdr, &fits);
    EXPECT_STREQ(out, c.out) << c.domaine << " + " << c.dir << " + " << c.in;
    EXPECT_EQ(result, c.result) << c.in;
    EXPECT_TRUE(fits) << c.in;
  }
}

// A colon counts when the text before it could be a scheme: a letter, then letters, digits, '+',
// '-' or '.'. A '/', '?' or '#' in front of the colon therefore rules it out. A drive such as "C:"
// passes as a one-letter scheme.
TEST(IsAbsoluteAddressTest, SchemeOrDriveOnly) {
  const struct {
    const char* adr;
    bool absolute;
  } cases[] = {
      {"http://host/x", true},
      {"http:rel.htm", true},
      {"mailto:x", true},
      {"javascript:go()", true},
      {"a+b-c.d:x", true},
      {"C:\\site\\x.htm", true},
      {"c:/site", true},
      {"page.htm?a=b:c", false},
      {"/wiki/Special:Random", false},
      {"dir/a:b", false},
      {"#top:1", false},
      {"1abc:x", false},  // a scheme starts with a letter
      {"ab_c:x", false},  // '_' is not a scheme character
      {":x", false},
      {"page.htm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsoluteAddress(c.adr), c.absolute) << c.adr;
}

TEST(HostEndTest, FirstSlashAfterTheAuthority) {
  const struct {
    const char* adr;
    long end;
  } cases[] = {
      {"http://host/dir/p.htm", 11},
      {"http://a/x", 8},
      {"https://h:81/", 12},
      {"http://host", -1},
      {"http:page.htm", -1},
      {"C:\\site\\", -1},
      {"dir/page.htm", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HostEnd(c.adr), c.end) << c.adr;
}

TEST(SimplifyUrlTest, RemovesDotSegmentsWhole) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"dir/../page.htm", "page.htm"},
      {"a/b/../c.htm", "a/c.htm"},
      {"dir/sub/../../x.htm", "x.htm"},
      {"./x.htm", "x.htm"},
      {"a/./b.htm", "a/b.htm"},
      {"img/./../x.gif", "x.gif"},
      {"sub\\..\\x.htm", "x.htm"},
      {"sub\\.\\x.htm", "sub\\x.htm"},
      {"a-b_c/../x", "x"},
      {"my~dir/../x.htm", "x.htm"},
      {"x/../../y.htm", "../y.htm"},
      {"../x.htm", "../x.htm"},
      {"../../a/../b", "../../b"},
      {"a.b/../c.htm", "c.htm"},
      {"doc/x.y/../z.htm", "doc/z.htm"},
      {"http://host.example/dir/../x.htm", "http://host.example/x.htm"},
      {"http://host/a/./b/../c.htm", "http://host/a/c.htm"},
      // A final "." or ".." is a dot segment too, and so are its escapes.
      {"a/b/..", "a/"},
      {"a/b/../", "a/"},
      {"a/b/.", "a/b/"},
      {"sub/..", ""},
      {"http://h/sub/..", "http://h/"},
      {"http://h/sub/..?q=1", "http://h/?q=1"},
      {"http://h/sub/.#f", "http://h/sub/#f"},
      {"http://h/a/%2e%2e/b", "http://h/b"},
      {"http://h/a/%2E./b/.%2e", "http://h/"},
      {"http://h/a/%2e/b", "http://h/a/b"},
      {"http://h/a/%2e%2e%2e/b", "http://h/a/%2e%2e%2e/b"},
      {"http://h/a/%2f../b", "http://h/a/%2f../b"},
      {"C:\\site\\sub\\..", "C:\\site\\"},
      {"..", ".."},
      {"dir./x", "dir./x"},
      {"..x/../y", "y"},
      {"a/...b/c", "a/...b/c"},
      {"C:\\site\\sub\\..\\x.htm", "C:\\site\\x.htm"},
      // A rooted path has nothing above its root: a "../" there goes.
      {"http://host/../x.htm", "http://host/x.htm"},
      {"http://h/a/b/../../../x", "http://h/x"},
      {"C:\\site\\..\\..\\x.htm", "C:\\x.htm"},
      {"a//../b", "a/b"},
      // Query and fragment are never touched.
      {"a/../b.htm?x=/../y", "b.htm?x=/../y"},
      {"p.htm#a/./b", "p.htm#a/./b"},
      {"http://host/q?r=./s", "http://host/q?r=./s"},
      // A query or fragment right after the host: there is no path to tidy.
      {"http://h.example?u=/a/../b", "http://h.example?u=/a/../b"},
      {"http://h#f/./x", "http://h#f/./x"},
      {"http://host", "http://host"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buf[260];
    ASSERT_TRUE(bstr::Copy(buf, c.before));
    EXPECT_EQ(SimplifyUrl(buf), 1);
    EXPECT_STREQ(buf, c.after) << c.before;
  }
}

TEST(TidyFileNameTest, OneFileHasOneSpelling) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"a/../b/x.htm", "b\\x.htm"},
      {"b//x.htm", "b\\x.htm"},
      {"b\\\\\\x.htm", "b\\x.htm"},
      {"./b/./x.htm", "b\\x.htm"},
      {"sub\\\\", "sub\\"},
      {"../x.htm", "..\\x.htm"},
      {"C:\\site\\a\\..\\..\\..\\x.htm", "C:\\x.htm"},
      {"C:/site//doc/./p.htm", "C:\\site\\doc\\p.htm"},
      // A '?' or '#' of a file name is no query: what follows is tidied too.
      {"hash#x/../y.htm", "y.htm"},
      {"what?/./y.htm", "what?\\y.htm"},
      {"C:\\site\\sub\\..", "C:\\site\\"},
      // Escapes are decoded before: "%2e" here is a file's own name.
      {"C:\\site\\%2e%2e\\x", "C:\\site\\%2e%2e\\x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buf[260];
    ASSERT_TRUE(bstr::Copy(buf, c.before));
    TidyFileName(buf);
    EXPECT_STREQ(buf, c.after) << c.before;
  }
}

// Escapes that are cut short or not hexadecimal stay as written, like the ones a file name cannot
// hold. Bytes above 7F are decoded one by one, so %C3%A9 becomes the two UTF-8 bytes of one
// letter.
TEST(DecodeFileEscapesTest, DecodesWhatAFileNameCanHold) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"sp%20ace.htm", "sp ace.htm"},
      {"caf%C3%a9.htm", "caf\xC3\xA9.htm"},
      {"hash%23x.htm", "hash#x.htm"},
      {"q%3Fx.htm", "q?x.htm"},
      {"100%25.htm", "100%.htm"},
      {"100%2541.htm", "100%41.htm"},  // decoded once
      // Kept as written: no control character, separator or drive colon.
      {"a%2Fb%5cc.htm", "a%2Fb%5cc.htm"},
      {"nul%00x%0Ay%7F", "nul%00x%0Ay%7F"},
      {"c%3Ax.htm", "c%3Ax.htm"},
      {"half%2", "half%2"},
      {"bad%zz%", "bad%zz%"},
  };
  for (const auto& c : cases) {
    char buf[64];
    ASSERT_TRUE(bstr::Copy(buf, c.before));
    DecodeFileEscapes(buf);
    EXPECT_STREQ(buf, c.after) << c.before;
  }
}

// The slash after the '?' is converted as well: the function knows nothing of queries.
TEST(UrlToFileTest, EverySlashBecomesABackslash) {
  char buf[64] = "C:/site/a/b.htm?x=/y";
  UrlToFile(buf);
  EXPECT_STREQ(buf, "C:\\site\\a\\b.htm?x=\\y");
  char none[16] = "C:\\x.htm";
  UrlToFile(none);
  EXPECT_STREQ(none, "C:\\x.htm");
}

// A port stays part of the host text, as in "host:81", and a query stays part of the path. An
// address without a path gives an empty string, not a null pointer.
TEST(CrackUrlTest, SplitsHostAndPath) {
  const struct {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://host/dir/page.htm", "host", "/dir/page.htm"},
      {"http://host", "host", ""},
      {"http://host:81/x.htm", "host:81", "/x.htm"},
      {"host/a", "host", "/a"},
      {"http://h/p.htm?q=a/b", "h", "/p.htm?q=a/b"},
  };
  for (const auto& c : cases) {
    URL_COMPONENTSA uc;
    // Filled with a non-zero pattern, so the zero and null fields checked below pass only if
    // CrackUrl writes them itself.
    std::memset(&uc, 0x5A, sizeof uc);
    EXPECT_EQ(CrackUrl(c.url, &uc), 1);
    EXPECT_STREQ(uc.lpszHostName, c.host) << c.url;
    EXPECT_STREQ(uc.lpszUrlPath, c.path) << c.url;
    EXPECT_EQ(uc.dwStructSize, sizeof uc);
    // The two length fields hold the sizes of the buffers, not of the texts: the value is the same
    // for "h" and for "host:81".
    EXPECT_EQ(uc.dwHostNameLength, kCrackHostSize);
    EXPECT_EQ(uc.dwUrlPathLength, kCrackPathSize);
    EXPECT_EQ(uc.nPort, 0) << "the connection takes the service's default port";
    EXPECT_EQ(uc.lpszScheme, nullptr);
    EXPECT_EQ(uc.lpszUserName, nullptr);
    EXPECT_EQ(uc.lpszPassword, nullptr);
    EXPECT_EQ(uc.lpszExtraInfo, nullptr);
  }
}

TEST(CrackUrlTest, KeepsALongAddressWhole) {
  std::string path = "/" + std::string(250, 'p');
  std::string url = "http://h" + path;  // 259 characters, the longest address a check holds
  URL_COMPONENTSA uc;
  CrackUrl(url.c_str(), &uc);
  EXPECT_STREQ(uc.lpszHostName, "h");
  EXPECT_EQ(std::string(uc.lpszUrlPath), path);
}

TEST(ResolveReferenceTest, ResolvesAgainstTheAnsweringAddress) {
  const struct {
    const char* base;
    const char* ref;
    const char* out;
  } cases[] = {
      {"http://h/d/a.htm", "b.htm", "http://h/d/b.htm"},
      {"http://h/d/a.htm", "/c.htm", "http://h/c.htm"},
      {"http://h/d/a.htm", "http://o/x.htm", "http://o/x.htm"},
      {"http://h/d/a.htm", "?q=1", "http://h/d/a.htm?q=1"},
      {"http://h/d/a.htm", "//other/x", "http://other/x"},
      {"https://h/d/a.htm", "//other/x", "https://other/x"},
      {"http://h/d/a.htm", "../e.htm", "http://h/e.htm"},
      {"http://h/d/a.htm", "#f", "http://h/d/a.htm#f"},
      {"http://h/d/a.htm?x=1", "b.htm", "http://h/d/b.htm"},
      {"http://h/d/", "x/", "http://h/d/x/"},
      {"http://h", "b.htm", "http://h/b.htm"},
      {"http://h:8080/d/a", "/r", "http://h:8080/r"},
      {"http://a/x", "y", "http://a/y"},
      {"http://h/d/a.htm", "../../../g", "http://h/g"},
      // An address whose query or fragment follows its host has an empty path.
      {"http://h?x=/y", "b.htm", "http://h/b.htm"},
      {"http://h?x=/y", "/c", "http://h/c"},
      {"http://h?x=/y", "?q", "http://h?q"},
      {"http://h#a/b", "c", "http://h/c"},
  };
  for (const auto& c : cases) {
    char out[260];
    EXPECT_TRUE(ResolveReference(c.base, c.ref, out, std::size(out))) << c.ref;
    EXPECT_STREQ(out, c.out) << c.base << " + " << c.ref;
  }
}

TEST(ResolveReferenceTest, ReportsATargetThatDoesNotFit) {
  char out[16];
  EXPECT_FALSE(ResolveReference("http://h/d/a.htm", "bbbbbbbbbb.htm", out, std::size(out)));
  // Even a target that was refused must leave a terminated string in the buffer.
  EXPECT_LT(std::strlen(out), std::size(out));
  // 11 + 4 = 15 characters and the terminator fill the 16 bytes exactly, the longest result that
  // fits.
  EXPECT_TRUE(ResolveReference("http://h/d/", "abcd", out, std::size(out)));
  EXPECT_STREQ(out, "http://h/d/abcd");
}

// NewUrl writes into the caller's buffer of `cap` bytes, which is followed
// here by guard bytes: a result of cap-1 characters fits, one of cap or
// cap+1 characters is reported as cut, and nothing lands past the buffer.
TEST(NewUrlTest, OutputAtTheEdgesOfItsBuffer) {
  constexpr size_t kCap = 32;
  constexpr size_t kGuard = 16;
  const char* const domaine = "http://host/";  // 12 characters
  struct Shape {
    const char* name;
    const char* prefix;      // the reference is this, then 'x' up to the length
    size_t outPrefixLength;  // characters of the result in front of the x's
    int result;
  };
  const Shape shapes[] = {
      {"relative", "d/", 14, 1},          // http://host/d/xxx
      {"root", "/", 12, 1},               // http://host/xxx
      {"absolute", "http://o/", 9, 0},    // http://o/xxx
      {"scheme and rest", "http:", 12, 0},  // http://host/xxx
  };
  for (const Shape& s : shapes) {
    for (size_t len : {kCap - 1, kCap, kCap + 1}) {
      // Sized so that the uncut result has exactly len characters: for "relative" at 31, 31 - 14 =
      // 17 x's follow "d/".
      std::string ref = s.prefix + std::string(len - s.outPrefixLength, 'x');
      char buf[kCap + kGuard];
      std::memset(buf, '#', sizeof buf);
      // Starts true, the reverse of the table test, so a cut result must actively clear it.
      bool fits = true;
      int result = NewUrl(domaine, "", ref.c_str(), buf, kCap, 1, &fits);
      EXPECT_EQ(result, s.result) << s.name;
      EXPECT_EQ(fits, len < kCap) << s.name << " at " << len;
      // The bounded search returns kCap when no terminator is found, where strlen would run on
      // into the guard bytes.
      size_t got = ::strnlen(buf, kCap);
      ASSERT_LT(got, kCap) << s.name << " at " << len << ": not terminated inside the buffer";
      // A cut result keeps as much as fits: lengths 32 and 33 both leave 31 characters.
      EXPECT_EQ(got, len < kCap ? len : kCap - 1) << s.name;
      // What remains after the prefix must still be x's, so a cut takes characters from the end
      // alone.
      EXPECT_EQ(std::string(buf, got).substr(s.outPrefixLength), std::string(got - s.outPrefixLength, 'x'))
          << s.name;
      // The longest uncut result, 33 characters and its terminator, would reach buf[33], well
      // inside the guard that runs from 32 to 47.
      for (size_t g = kCap; g < sizeof buf; ++g) {
        ASSERT_EQ(buf[g], '#') << s.name << " at " << len << ": written past the buffer";
      }
    }
  }
}

}  // namespace
