// The report: page banners, status lines, error blocks, the header, long
// lines and the file name, read back byte for byte from a real report file.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <regex>
#include <string>

#include "base/bstr.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "report/report.h"
#include "state/globals.h"
#include "support/engine_fixture.h"

namespace {

using testsupport::EngineFixture;

// The rule length is passed in, so each caller states the number it expects instead of repeating
// LogBanner's own arithmetic.
std::string Banner(const std::string& url, size_t equals) {
  std::string rule(equals, '=');
  return "\r\n> " + rule + "\r\n> Page " + url + " :\r\n> " + rule + "\r\n";
}

using ReportTest = EngineFixture;

TEST_F(ReportTest, BannerRulesFollowTheAddressUpTo79) {
  // The rule matches the width of "Page " (5) plus the address plus " :" (2), so it is the address
  // length plus 7: 10 gives 17 and 71 gives 78. At 72 it reaches 79, and from there the cap holds:
  // 73 would give 80 but stays at 79.
  const struct {
    size_t length;
    size_t equals;
  } cases[] = {{10, 17}, {71, 78}, {72, 79}, {73, 79}, {100, 79}, {259, 79}};
  std::string want;
  for (const auto& c : cases) {
    std::string url = "http://" + std::string(c.length - 7, 'a');
    LogBanner(url.c_str());
    want += Banner(url, c.equals);
  }
  // ReportText closes the report before reading it, and later writes would be dropped. The
  // expected text is therefore gathered over the whole loop and compared once.
  EXPECT_EQ(ReportText(), want);
}

TEST_F(ReportTest, StatusLineTextInTheCurrentLanguage) {
  // Code 599 has no text of its own, so it shows the fallback word in each language.
  const struct {
    int french;
    DWORD code;
    const char* line;
  } cases[] = {
      {0, 404, "> Status: 404 (Not found)\r\n"},
      {0, 503, "> Status: 503 (Service unavailable)\r\n"},
      {0, 504, "> Status: 504 (Gateway timeout)\r\n"},
      {0, 303, "> Status: 303 (See other)\r\n"},
      {0, 429, "> Status: 429 (Too many requests)\r\n"},
      {0, 599, "> Status: 599 (Unknown)\r\n"},
      {0, 302, "> Status: 302 (Moved temporarily)\r\n"},
      {1, 404, "> Status: 404 (Non trouvé)\r\n"},
      {1, 504, "> Status: 504 (Passerelle hors délai)\r\n"},
      {1, 308, "> Status: 308 (Redirection permanente)\r\n"},
      {1, 599, "> Status: 599 (Inconnu)\r\n"},
      {1, 301, "> Status: 301 (Déplacé définitivement)\r\n"},
  };
  std::string want;
  for (const auto& c : cases) {
    // Set before each call because LogStatus picks the language when it writes, which lets one
    // report hold both.
    bFrench = c.french;
    LogStatus(c.code);
    want += c.line;
  }
  EXPECT_EQ(ReportText(), want);
}

// Covers both forms of the block in one report: the first call writes banner, link-in line and
// error, the second only the error line. ErrorOut takes its code from the last error and returns
// that same code.
TEST_F(ReportTest, ErrorBlockCarriesBannerLinkInAndSystemText) {
  bstr::Copy(szCurUrl, "http://h/x.htm");
  bstr::Copy(szCurPage, "http://h/");
  plat::SetLastError(ENOENT);
  EXPECT_EQ(ErrorOut("OpenFile"), static_cast<DWORD>(ENOENT));

  // With Everything the banner was written when the check began; without a
  // referring page there is no link-in line. French changes the prefix.
  ReportOpt = 1;
  szCurPage[0] = 0;
  bFrench = 1;
  // The code is set again right before the second call, so the result does not depend on what the
  // first call left behind as the last error.
  plat::SetLastError(ENOENT);
  EXPECT_EQ(ErrorOut("OpenFile"), static_cast<DWORD>(ENOENT));

  // The address has 14 characters, so its rule is 14 + 7 = 21 long.
  EXPECT_EQ(ReportText(), Banner("http://h/x.htm", 21) +
                              "> Link in http://h/\r\n"
                              "> Error: No such file or directory\r\n"
                              "> Erreur: No such file or directory\r\n");
}

TEST_F(ReportTest, ErrorTextOfTheHttpLayer) {
  ReportOpt = 1;
  char text[251];
  // The length is checked first because the substr below subtracts 2 from the size, which would
  // wrap around for a shorter text.
  ASSERT_GT(plat::FormatInetMessage(plat::ERROR_INTERNET_CANNOT_CONNECT, text, std::size(text)), 2u);
  std::string inet = text;
  ASSERT_EQ(inet.substr(inet.size() - 2), "\r\n");
  plat::SetLastError(plat::ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(ErrorOut("InternetOpenUrl"), plat::ERROR_INTERNET_CANNOT_CONNECT);
  // The layer's message already ends in a line end. The expected text adds none, so a second one
  // written by ErrorOut would fail here.
  EXPECT_EQ(ReportText(), "> Error: " + inet);
}

TEST_F(ReportTest, CodeWithoutTextIsWrittenInDecimalWithoutLineEnd) {
  ReportOpt = 1;
  plat::SetLastError(9999);
  EXPECT_EQ(ErrorOut("OpenFile"), 9999u);
  LogStatus(404);
  // The status line follows the number on the same line, which shows that no line end was written
  // after 9999.
  EXPECT_EQ(ReportText(), "> Error: 9999> Status: 404 (Not found)\r\n");
}

TEST_F(ReportTest, NoErrorWritesNothing) {
  bstr::Copy(szCurUrl, "http://h/x.htm");
  // Code 0 means no error. Although an address is set and the banner is not suppressed by
  // ReportOpt, not even the banner may appear.
  plat::SetLastError(0);
  EXPECT_EQ(ErrorOut("InternetSetOption"), 0u);
  EXPECT_EQ(ReportText(), "");
}

TEST_F(ReportTest, NothingIsWrittenWhileNoReportIsOpen) {
  EXPECT_EQ(ReportText(), "");  // closes the report: fhLog is null
  bstr::Copy(szCurUrl, "http://h/x.htm");
  bstr::Copy(szCurPage, "http://h/");
  plat::SetLastError(ENOENT);
  // The code is still returned with no report open, so callers can act on it whether or not
  // anything was written.
  EXPECT_EQ(ErrorOut("OpenFile"), static_cast<DWORD>(ENOENT));
  LogBanner(szCurUrl);
  LogStatus(404);
  LogLinkIn();
  LogWrite("\r\n");
  LogHeader();
  fhLog = plat::INVALID_HANDLE_VALUE;  // a report that could not be created
  plat::SetLastError(ENOENT);
  EXPECT_EQ(ErrorOut("OpenFile"), static_cast<DWORD>(ENOENT));
  LogWrite("\r\n");
  // Cleared by hand because the fixture's CloseReport closes any handle that is not null, and
  // INVALID_HANDLE_VALUE would count as one.
  fhLog = nullptr;
  EXPECT_EQ(testsupport::ReadWholeFile(reportPath_), "");
}

// LoadSt looks an id up in the language of bFrench, leaves the text in szString and returns that
// buffer. An id without a text, such as 599 or -5, gives an empty string.
TEST(LoadStTest, EnglishFrenchAndMissing) {
  const struct {
    int french;
    int id;
    const char* text;
  } cases[] = {
      {0, 1, "> Link in %s\r\n"},   {1, 1, "> Lien dans %s\r\n"},
      {0, 3, "> Link to %s\r\n\r\n"}, {1, 3, "> Lien vers %s\r\n\r\n"},
      {0, 99, "Unknown"},           {1, 99, "Inconnu"},
      {0, 404, "Not found"},        {1, 404, "Non trouvé"},
      {1, 8, "\tSauté"},            {0, 504, "Gateway timeout"},
      {1, 504, "Passerelle hors délai"},                 {0, 12345, ""},   {0, 599, ""},
      {0, -5, ""},
  };
  for (const auto& c : cases) {
    bFrench = c.french;
    // The buffer is filled beforehand so that a missing id must clear it; otherwise the previous
    // text would pass for the answer.
    bstr::Copy(szString, "left over");
    // This compares pointers, not characters: the result has to be the shared buffer itself, so it
    // holds only until the next LoadSt.
    EXPECT_EQ(LoadSt(c.id), szString);
    EXPECT_STREQ(szString, c.text) << c.id << (c.french ? " French" : " English");
  }
  // These tests use no fixture that resets the globals, so the language is put back by hand for
  // the tests that run after them.
  bFrench = 0;
}

TEST(StatusTextTest, OnlyStatusesHaveOne) {
  // A number a server sends as its status is looked up among the statuses
  // alone: neither a program text below 100 nor a CI word from 2000 on.
  const struct {
    // Id 99 marks the difference from LoadSt, which finds "Unknown" there: StatusText must return
    // null for it. Null, not an empty string, is the sign that a status has no text.
    int french;
    int status;
    const char* text;  // nullptr for none
  } cases[] = {
      {0, 404, "Not found"}, {1, 404, "Non trouvé"}, {0, 503, "Service unavailable"},
      {0, 429, "Too many requests"}, {0, 599, nullptr},     {0, 42, nullptr},       {1, 1000, nullptr},
      {0, 2003, nullptr},    {1, 2003, nullptr},     {0, 99, nullptr},
  };
  for (const auto& c : cases) {
    bFrench = c.french;
    const char* text = StatusText(c.status);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << c.status;
    } else {
      EXPECT_STREQ(text, c.text) << c.status;
    }
  }
  bFrench = 0;
}

// Every status of the IANA registry from 100 to 511 has a text in both
// languages; the codes it leaves unassigned have none.
TEST(StatusTextTest, EveryRegisteredStatusHasBothTexts) {
  const int registered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226,
                            300, 301, 302, 303, 304, 305, 306, 307, 308, 400, 401, 402, 403, 404,
                            405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418,
                            421, 422, 423, 424, 425, 426, 428, 429, 431, 451, 500, 501, 502, 503,
                            504, 505, 506, 507, 508, 510, 511};
  for (int french : {0, 1}) {
    bFrench = french;
    for (int status : registered) {
      const char* text = StatusText(status);
      // The null check comes first, so a missing text fails the expectation instead of being
      // dereferenced.
      EXPECT_TRUE(text != nullptr && text[0] != 0) << status << (french ? " French" : " English");
    }
    // Each of these directly follows a registered code, such as 104 after 103 or 427 after 426, so
    // a range drawn one too wide would show up here.
    for (int status : {104, 209, 309, 419, 427, 430, 452, 509, 512}) EXPECT_EQ(StatusText(status), nullptr) << status;
  }
  bFrench = 0;
}

TEST_F(ReportTest, HeaderNamesVersionAndLocalTime) {
  LogHeader();
  std::string english = ReportText();
  // Only the form of the date is matched, since the time of the run is not known. The version is
  // the one ResetEngineGlobals puts into szVersion.
  EXPECT_TRUE(std::regex_match(
      english, std::regex(R"(^Lintrove 1\.23 report, [A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\r\n\r\n$)")))
      << english;

  // ReportText closed the report, so it has to be opened again. Reopening empties the file, which
  // leaves the French header alone in it.
  ReopenReport();
  bFrench = 1;
  LogHeader();
  std::string french = ReportText();
  EXPECT_TRUE(std::regex_match(
      french, std::regex(R"(^Rapport de Lintrove 1\.23, [A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\r\n\r\n$)")))
      << french;
}

TEST_F(ReportTest, LinesLongerThanTheWorkBufferAreWrittenWhole) {
  // 249 characters fit the work buffer; longer lines are composed elsewhere,
  // written whole, and recorded for the exit code.
  std::string fits(249, 'f');
  LogPrintf("%s", fits.c_str());
  // Length 249 is the last that fits, so the flag must still be 0 here; this makes the later 1
  // attributable to the link-in line.
  EXPECT_EQ(bTooLong, 0);

  std::string page = "http://h/" + std::string(250, 'p');  // 259 characters
  bstr::Copy(szCurPage, page.c_str());
  // The composed line is 10 characters of "> Link in ", 259 of address and 2 of line end, 271 in
  // all, well past the 249 that fit.
  LogLinkIn();
  EXPECT_EQ(bTooLong, 1);
  LogBanner(page.c_str());
  std::string huge(5000, 'h');
  LogPrintf("%s\r\n", huge.c_str());

  // The last byte of szBuf holds a fixed 'A', which must survive every composition above,
  // including the one of 5000 characters.
  EXPECT_EQ(szBuf[std::size(szBuf) - 1], 'A') << "a composition ran onto the sentinel";
  EXPECT_EQ(CompositionExitCode(), 0);
  EXPECT_EQ(ReportText(), fits + "> Link in " + page + "\r\n" + Banner(page, 79) + huge + "\r\n");
}

TEST(ReportNameTest, NumberModulo100WithTwoDigits) {
  const struct {
    unsigned n;
    const char* name;
  } cases[] = {{123, "lintrv23.LOG"}, {5, "lintrv05.LOG"}, {99, "lintrv99.LOG"}, {100, "lintrv00.LOG"}};
  // Only the remainder goes into the name, padded to two digits: 123 gives 23, 5 gives 05, and 100
  // wraps to 00. Numbers 100 apart therefore share a file name.
  for (const auto& c : cases) {
    char name[128];
    ReportName(c.n, name);
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
