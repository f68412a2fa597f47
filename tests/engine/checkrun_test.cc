// The check run through the dialog's commands: how a start address becomes
// a base and a first item, what a run's start stores, the report's number
// and name, the address history, progress, the report handed to the shell,
// and Suspend, Resume, Clear and Quit, also given while a command is busy.
#include "engine/checkrun.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/bstr.h"
#include "engine/controls.h"
#include "platform/dialog.h"
#include "platform/winapi.h"
#include "shell/maindlg.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using namespace plat;
using testsupport::A;
using testsupport::CrawlFixture;
using testsupport::FailureBlock;
using testsupport::FixtureSite;
using testsupport::Items;
using testsupport::QueueItem;
using testsupport::SavedEnv;

std::string DriveForm(std::string posix) {
  std::replace(posix.begin(), posix.end(), '/', '\\');
  return "Z:" + posix;
}

// What the dialog procedure was given, besides handing it to DlgCheck.
struct Seen {
  std::vector<LPARAM> gauge;          // CMD_SET_GAUGE percentages
  std::vector<std::string> commands;  // Clear and Quit, with the buttons' state then
};
Seen* g_seen = nullptr;

LRESULT RecordingProc(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_seen != nullptr && msg == WM_COMMAND) {
    if (wParam == static_cast<WPARAM>(CMD_SET_GAUGE)) g_seen->gauge.push_back(lParam);
    if (wParam == static_cast<WPARAM>(IDC_CLEAR) || wParam == static_cast<WPARAM>(IDCANCEL)) {
      std::string s = wParam == static_cast<WPARAM>(IDC_CLEAR) ? "Clear" : "Quit";
      s += IsWindowEnabled(GetDlgItem(hdlg, IDC_CLEAR)) ? " clear-enabled" : " clear-disabled";
      s += IsWindowEnabled(GetDlgItem(hdlg, IDCANCEL)) ? " quit-enabled" : " quit-disabled";
      g_seen->commands.push_back(s);
    }
  }
  return DlgCheck(hdlg, msg, wParam, lParam);
}

std::vector<std::string>* g_checked = nullptr;
void RecordChecked(int /*index*/, const char* url, DWORD /*result*/) {
  if (g_checked) g_checked->push_back(url);
}

class CheckRunTest : public CrawlFixture {
 protected:
  void SetUp() override {
    CrawlFixture::SetUp();
    g_seen = &seen_;
    g_checked = &checked_;
    pfnItemChecked = RecordChecked;
  }
  void TearDown() override {
    CrawlFixture::TearDown();
    g_seen = nullptr;
    g_checked = nullptr;
  }
  // A small local site: index.htm linking `links` pages that exist.
  void LocalSite(int links) {
    std::string index;
    for (int i = 1; i <= links; ++i) {
      index += A("p" + std::to_string(i) + ".htm");
      SiteFile("site/p" + std::to_string(i) + ".htm", "");
    }
    SiteFile("site/index.htm", index);
  }
  std::vector<std::string> ComboItems() {
    std::vector<std::string> items;
    int n = static_cast<int>(SendDlgItemMessageA(hdlg_, IDC_ADDRESS, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[300];
      SendDlgItemMessageA(hdlg_, IDC_ADDRESS, CB_GETLBTEXT, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }

  Seen seen_;
  std::vector<std::string> checked_;
};

// How a start address is classified and split. Web addresses go through a
// proxy (the test site), so that any host name can be typed.
TEST_F(CheckRunTest, StartAddressClassification) {
  SavedEnv proxy("http_proxy"), noProxy("no_proxy"), noProxyUpper("NO_PROXY");
  FixtureSite proxySite;
  ASSERT_EQ(::setenv("http_proxy", proxySite.Url("").c_str(), 1), 0);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  const std::string longDir = "site\\" + std::string(60, 'd');
  SiteFile("site/index.htm", "");
  SiteFile(longDir + "\\index.htm", "");
  const std::string posixSite = HostPathOf("site");
  const std::string zSite = DriveForm(posixSite);

  struct Row {
    std::string typed;
    bool runs;
    std::string box, base, item, checked;
  };
  const Row rows[] = {
      {"host/dir/page.htm", true, "http://host/dir/page.htm", "http://host/", "dir/page.htm",
       "http://host/dir/page.htm"},
      {"", false, "", "", "", ""},
      {"http://host", true, "http://host/", "http://host/", "", "http://host/"},
      {"http://host/dir", true, "http://host/dir", "http://host/", "dir", "http://host/dir"},
      {"http://a/x", true, "http://a/x", "http://a/", "x", "http://a/x"},
      {"C:/site/index.htm", true, "C:/site/index.htm", "C:\\site\\", "index.htm", "C:\\site\\index.htm"},
      {"C:\\" + longDir + "\\index.htm", true, "C:\\" + longDir + "\\index.htm", "C:\\" + longDir + "\\",
       "index.htm", "C:\\" + longDir + "\\index.htm"},
      {"C:index.htm", false, "C:index.htm", "", "", ""},
      {"http://host/page.htm#top", false, "http://host/page.htm#top", "", "", ""},
      {posixSite + "/index.htm", true, posixSite + "/index.htm", zSite + "\\", "index.htm",
       zSite + "\\index.htm"},
      {"file://" + posixSite + "/", true, "file://" + posixSite + "/", zSite + "\\", "", zSite + "\\"},
      {"file://localhost" + posixSite + "/index.htm", true, "file://localhost" + posixSite + "/index.htm",
       zSite + "\\", "index.htm", zSite + "\\index.htm"},
  };
  OpenDialog();
  for (const Row& row : rows) {
    SCOPED_TRACE("typed: " + row.typed);
    SetText(IDC_BASE, "");
    backend_.texts.clear();
    backend_.messageBoxes.clear();
    checked_.clear();
    const unsigned runs = nRunsStarted;
    Run(row.typed);

    EXPECT_EQ(Text(IDC_ADDRESS), row.box);
    EXPECT_EQ(nRunsStarted - runs, row.runs ? 1u : 0u);
    const Items items = Queue();
    if (!row.runs) {
      EXPECT_EQ(items, Items{});
      EXPECT_TRUE(checked_.empty());
      continue;
    }
    EXPECT_EQ(Text(IDC_BASE), testsupport::Shown(row.base));  // a local base shown as the system names it
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text.substr(0, items[0].text.find('\t')), row.item);
    EXPECT_EQ(items[0].data, 0xFFFF0001u);
    ASSERT_FALSE(checked_.empty());
    EXPECT_EQ(checked_[0], row.checked);
    ASSERT_FALSE(backend_.texts[IDC_PROGRESS_TEXT].empty());
    EXPECT_EQ(backend_.texts[IDC_PROGRESS_TEXT][0], "1 / 1");
  }
  const auto hits = proxySite.Hits();
  for (const char* url : {"http://host/dir/page.htm", "http://host/", "http://host/dir", "http://a/x"}) {
    EXPECT_NE(std::find(hits.begin(), hits.end(), url), hits.end()) << url;
  }
}

// An address holding '#' is a list import and never a crawl: a list that
// cannot be opened is said so and nothing starts.
TEST_F(CheckRunTest, AddressWithHashIsAnImport) {
  OpenDialog();
  Run("http://host/page.htm#top");
  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text, "http://host/page.htm");
  EXPECT_EQ(backend_.messageBoxes[0].caption, std::strerror(ENOENT));
  EXPECT_EQ(Setting("Init", "LogNumber"), "<none>");
  EXPECT_EQ(Queue(), Items{});
}

// Every option is stored at a run's start, the password protected; keys the
// run only reads are left alone.
TEST_F(CheckRunTest, SettingsWrittenAtTheStart) {
  LocalSite(0);
  OpenDialog();
  SetText(IDC_USER, "someone");
  SetText(IDC_PASSWORD, "pw 123");
  SetText(IDC_TIMEOUT, "7 s");
  SetCheck(IDC_LOCAL_LINKS, true);
  SetCheck(IDC_EXTERNAL_LINKS, false);
  SetCheck(IDC_IMAGE_SIZE, true);
  SetCheck(IDC_EXCLUDE_302, true);
  SetCheck(IDC_BYPASS_LOCAL_CACHE, true);
  SetCheck(IDC_BYPASS_PROXY_CACHE, false);
  SetCheck(IDC_WRITE_LOCAL_CACHE, true);
  CheckRadioButton(hdlg_, IDC_ONLY_ERRORS, IDC_EVERYTHING, IDC_EVERYTHING);
  Run("C:\\site\\index.htm");

  const std::pair<const char*, const char*> expected[] = {
      {"Timeout", "7 s"},     {"LogNumber", "1"}, {"bCLL", "1"},          {"bCEL", "0"},
      {"bCalcSize", "1"},     {"bEx302", "1"},    {"bBLC", "1"},          {"bBPC", "0"},
      {"bWLC", "1"},          {"ReportOpt", "1"}, {"szUser", "someone"},  {"URL", ""},
      {"bLogData", "<none>"}, {"bRLS", "<none>"}, {"MaxLevel", "<none>"},
  };
  for (auto [key, value] : expected) EXPECT_EQ(Setting("Init", key), value) << key;
  EXPECT_EQ(Setting("UrlList", "UrlNumber"), "1");
  EXPECT_EQ(Setting("UrlList", "url1"), "C:\\site\\index.htm");
  const std::string stored = Setting("Init", "szPass");
  // The whole password, blank included, cannot turn up in base64 by chance.
  EXPECT_EQ(stored.rfind("enc1:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("pw 123"), std::string::npos) << stored;
  char clear[64];
  UnprotectSecret(stored.c_str(), clear, sizeof clear);
  EXPECT_STREQ(clear, "pw 123");
  EXPECT_EQ(IOU_Flags, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_CACHE_ASYNC);
}

// The report's name comes from LogNumber, brought into 0..99 whatever the
// file holds, and the run leaves the next number; an old report of that name
// is replaced.
TEST_F(CheckRunTest, ReportNumber) {
  LocalSite(0);
  ASSERT_TRUE(testsupport::WriteWholeFile(cwd_ + "/lintrv23.LOG", "an old report\r\n"));
  OpenDialog();
  struct Row {
    const char* stored;  // nullptr: the key is left as the last run left it
    const char* name;
    const char* next;
  };
  for (Row row : {Row{nullptr, "lintrv00.LOG", "1"}, Row{"123", "lintrv23.LOG", "24"},
                  Row{"99", "lintrv99.LOG", "0"}, Row{nullptr, "lintrv00.LOG", "1"},
                  Row{"2147483647", "lintrv47.LOG", "48"}, Row{nullptr, "lintrv48.LOG", "49"},
                  Row{"-5", "lintrv95.LOG", "96"}, Row{"-2147483648", "lintrv52.LOG", "53"}}) {
    SCOPED_TRACE(row.name);
    if (row.stored) WriteSetting("Init", "LogNumber", row.stored);
    Run("C:\\site\\index.htm");
    EXPECT_STREQ(szLog, row.name);
    EXPECT_EQ(Setting("Init", "LogNumber"), row.next);
    EXPECT_EQ(ReportBody(), "");
  }
}

// A typed address enters the history only when no entry begins with it.
TEST_F(CheckRunTest, AddressHistory) {
  LocalSite(0);
  FixtureSite site;
  WriteSetting("UrlList", "UrlNumber", "2");
  WriteSetting("UrlList", "url1", "C:\\site\\index.html");
  WriteSetting("UrlList", "url2", "C:\\site\\other.htm");
  OpenDialog();
  ASSERT_EQ(ComboItems(), (std::vector<std::string>{"C:\\site\\other.htm", "C:\\site\\index.html"}));

  const std::string web = site.Url("/x.htm").substr(std::strlen("http://"));
  struct Row {
    std::string typed;
    std::string number;  // UrlNumber afterwards
    std::string added;   // the new entry, or empty
  };
  const Row rows[] = {
      {"C:\\site\\index.htm", "2", ""},
      {"c:\\SITE\\OTHER.HTM", "2", ""},
      {"C:\\site\\new.htm", "3", "C:\\site\\new.htm"},
      {web, "4", "http://" + web},
      {"http://" + web, "4", ""},
  };
  size_t entries = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    Run(row.typed);
    EXPECT_EQ(Setting("UrlList", "UrlNumber"), row.number);
    const auto combo = ComboItems();
    if (!row.added.empty()) {
      ++entries;
      EXPECT_EQ(Setting("UrlList", ("url" + row.number).c_str()), row.added);
      ASSERT_FALSE(combo.empty());
      EXPECT_EQ(combo.back(), row.added);
    }
    EXPECT_EQ(combo.size(), entries);
  }
}

// A report that cannot be created: the message with the new report number
// as caption, and no run; what the set-up did stays done, but the report
// number is not used up.
TEST_F(CheckRunTest, ReportNotCreatable) {
  LocalSite(0);
  WriteSetting("Init", "LogNumber", "5");
  ASSERT_EQ(::mkdir((cwd_ + "/lintrv05.LOG").c_str(), 0700), 0);
  OpenDialog();
  const unsigned runs = nRunsStarted;
  Run("C:\\site\\index.htm");

  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text, "Unable to create LOG file");
  EXPECT_EQ(backend_.messageBoxes[0].caption, "6");
  EXPECT_EQ(backend_.messageBoxes[0].type, MB_OK);
  EXPECT_EQ(nRunsStarted, runs);
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(Setting("Init", "LogNumber"), "5") << "a number is used up only by a report";
  EXPECT_EQ(Setting("Init", "Timeout"), "5");
  EXPECT_EQ(Setting("Init", "bCLL"), "<none>");
  EXPECT_EQ(Queue(), (Items{{"index.htm", 0xFFFF0000}}));
  EXPECT_TRUE(backend_.shellCalls.empty());
  EXPECT_EQ(Text(IDOK), "&Start");
  EXPECT_TRUE(Enabled(IDCANCEL));
  EXPECT_TRUE(Enabled(IDC_CLEAR));
}

// The address an open browser shows fills the address box when it fits the
// work buffer's usable characters, and is left out, never cut, when it does
// not; the buffer's sentinel stays either way.
const char* g_browserShows = nullptr;
bool BrowserShows(char* out, size_t cap) { return bstr::CopyP(out, cap, g_browserShows); }

TEST_F(CheckRunTest, BrowserAddressFillsTheBoxOnlyWhenItFits) {
  pfnDiscoverBrowserAddress = BrowserShows;
  for (size_t length : {249u, 250u, 251u}) {
    SCOPED_TRACE(length);
    std::string address = "http://host.example/";
    address.append(length - address.size(), 'p');
    g_browserShows = address.c_str();
    OpenDialog();
    EXPECT_EQ(Text(IDC_ADDRESS), length <= 249 ? address : "");
    EXPECT_EQ(szBuf[250], 'A');
  }
  pfnDiscoverBrowserAddress = nullptr;
}

// A settings file that cannot be read starts no run and creates no report:
// the message says which file and why.
TEST_F(CheckRunTest, SettingsFileThatCannotBeUsedStartsNoRun) {
  LocalSite(0);
  OpenDialog();
  const std::string folder = dir_.File("folder.ini");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(bstr::Copy(szIni, folder.c_str()));
  const unsigned runs = nRunsStarted;
  Run("C:\\site\\index.htm");

  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text,
            "The settings file " + folder + " cannot be used (" + std::strerror(EISDIR) + "): nothing was checked.");
  EXPECT_EQ(backend_.messageBoxes[0].caption, "Lintrove");
  EXPECT_EQ(nRunsStarted, runs);
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_TRUE(std::filesystem::is_empty(cwd_)) << "no report";
}

// A report whose writes fail part way (the file size limit stands in for a
// full disk) is said to be cut when it closes; what it holds is a whole
// beginning, never lines with a gap.
TEST_F(CheckRunTest, ReportThatCannotBeWrittenWholeIsSaid) {
  std::string index;
  for (int i = 0; i < 200; ++i) index += A("missing" + std::to_string(i) + ".htm");
  SiteFile("site/index.htm", index);
  OpenDialog();
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Run("C:\\site\\index.htm");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(Queue().size(), 201u) << "the run itself went on";
  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text, "The report lintrv00.LOG could not be written whole (" +
                                               std::string(std::strerror(EFBIG)) + "): it lacks what came after that.");
  const std::string report = Report();
  EXPECT_LE(report.size(), 4096u);
  EXPECT_TRUE(report.starts_with("Lintrove 1.23 report"));
  EXPECT_EQ(backend_.shellCalls.size(), 1u) << "what there is, is shown";
}

// The gauge and the progress text while links are queued and items checked:
// after the 3rd of 8 items, 37 and "3 / 8"; 100 at the end.
TEST_F(CheckRunTest, Progress) {
  LocalSite(7);
  OpenDialog(RecordingProc);
  Run("C:\\site\\index.htm");

  EXPECT_EQ(seen_.gauge, (std::vector<LPARAM>{0, 0, 0, 0, 0, 0, 0, 0, 12, 25, 37, 50, 62, 75, 87, 100, 100}));
  EXPECT_EQ(
      backend_.texts[IDC_PROGRESS_TEXT],
      (std::vector<std::string>{"1 / 1", "0 / 2", "0 / 3", "0 / 4", "0 / 5", "0 / 6", "0 / 7", "0 / 8",
                                "1 / 8", "2 / 8", "3 / 8", "4 / 8", "5 / 8", "6 / 8", "7 / 8", "8 / 8"}));
  EXPECT_EQ(JgCur, 100);
  EXPECT_EQ(Queue().size(), 8u);
}

// At its end the report goes to the shell's open action, and to NOTEPAD
// when the shell answers 32 or less; when that cannot start either, a
// message names the report's full path.
TEST_F(CheckRunTest, ReportOpenedForTheUser) {
  LocalSite(0);
  OpenDialog();
  const struct {
    intptr_t shell;
    UINT exec;
  } cases[] = {{42, 2}, {33, 2}, {32, 33}, {2, 32}, {2, 31}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shell << " " << c.exec);
    backend_.shellCalls.clear();
    backend_.execCalls.clear();
    backend_.messageBoxes.clear();
    backend_.shellResult = c.shell;
    backend_.execResult = c.exec;
    Run("C:\\site\\index.htm");
    ASSERT_EQ(backend_.shellCalls.size(), 1u);
    EXPECT_EQ(backend_.shellCalls[0].verb, "open");
    EXPECT_EQ(backend_.shellCalls[0].file, szLog);
    if (c.shell > 32) {
      EXPECT_TRUE(backend_.execCalls.empty());
    } else {
      EXPECT_EQ(backend_.execCalls, std::vector<std::string>{std::string("NOTEPAD ") + szLog});
    }
    if (c.shell > 32 || c.exec > 31) {
      EXPECT_TRUE(backend_.messageBoxes.empty());
    } else {
      ASSERT_EQ(backend_.messageBoxes.size(), 1u);
      EXPECT_EQ(backend_.messageBoxes[0].text,
                "No program could be started to show the report. It is here:\n" + cwd_ + "/" + szLog);
      EXPECT_EQ(backend_.messageBoxes[0].caption, "Lintrove");
    }
  }
}

// A site whose page b.htm, when asked for, posts the given commands to the
// dialog (as clicks arriving while the run is busy with b.htm). The request
// tells where the run is only when nothing is fetched ahead: one connection.
class SuspendTest : public CheckRunTest {
 protected:
  void MakeSite(FixtureSite& site, FixtureSite& other) {
    WriteSetting("Init", "Connections", "1");
    site.Add("/index.htm", A("a.htm") + A("b.htm") + A("c.htm"));
    site.Add("/a.htm", "");
    site.Add("/b.htm", "");
    site.Add("/c.htm", A("d.htm") + A(other.Url("/z.htm")));
    site.onRequest = [this](const std::string& path) {
      if (path != "/b.htm") return;
      for (int i = 0; i < kMaxPosts; ++i) {
        int id = posts_[i].exchange(0);
        if (id != 0) PostMessage(hdlg_, WM_COMMAND, static_cast<WPARAM>(id), 0);
      }
    };
  }
  void PostOnB(std::vector<int> ids) {
    for (size_t i = 0; i < ids.size() && i < kMaxPosts; ++i) posts_[i] = ids[i];
  }
  static constexpr int kMaxPosts = 4;
  std::atomic<int> posts_[kMaxPosts] = {};
};

// Suspend during b.htm, change options, resume: the same report file, one
// header, one report number, the options of the start.
TEST_F(SuspendTest, SuspendAndResume) {
  FixtureSite site, other;
  MakeSite(site, other);
  OpenDialog();
  Run(site.Url("/index.htm"));
  ASSERT_EQ(CheckStatus, 0);
  const Items fullQueue = Queue();
  const std::string fullReport = ReportBody();
  ASSERT_EQ(fullReport, FailureBlock(site.Url("/d.htm"), site.Url("/c.htm"), 404, "Not found"));
  DestroyWindow(hdlg_);
  hdlg_ = nullptr;

  backend_.shellCalls.clear();
  OpenDialog();
  PostOnB({IDOK});
  Run(site.Url("/index.htm"));
  ASSERT_EQ(CheckStatus, 2);
  EXPECT_EQ(Queue(), (Items{{"index.htm\tOk", 0xFFFF0001},
                            {"a.htm\tOk", 0x00000001},
                            {"b.htm\tOk", 0x00000001},
                            {"c.htm", 0x00000000}}));
  EXPECT_EQ(Text(IDOK), "&Start");
  EXPECT_TRUE(Enabled(IDCANCEL));
  EXPECT_TRUE(Enabled(IDC_CLEAR));
  EXPECT_NE(fhLog, nullptr);
  EXPECT_TRUE(backend_.shellCalls.empty());

  SetCheck(IDC_EXTERNAL_LINKS, true);
  CheckRadioButton(hdlg_, IDC_ONLY_ERRORS, IDC_EVERYTHING, IDC_EVERYTHING);
  SetText(IDC_TIMEOUT, "9");
  Press(IDOK);

  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(Queue(), fullQueue);
  EXPECT_STREQ(szLog, "lintrv01.LOG");
  EXPECT_EQ(ReportBody(), fullReport);
  EXPECT_EQ(Setting("Init", "LogNumber"), "2");
  EXPECT_EQ(Setting("Init", "Timeout"), "5");
  EXPECT_EQ(Setting("Init", "bCEL"), "0");
  ASSERT_EQ(backend_.shellCalls.size(), 1u);
  EXPECT_EQ(backend_.shellCalls[0].file, "lintrv01.LOG");
}

// Suspend, then Clear: the report is closed and opened, the queue and the
// progress display emptied; the next Start is a new run.
TEST_F(SuspendTest, SuspendThenClear) {
  FixtureSite site, other;
  MakeSite(site, other);
  OpenDialog(RecordingProc);
  PostOnB({IDOK});
  Run(site.Url("/index.htm"));
  ASSERT_EQ(CheckStatus, 2);

  Press(IDC_CLEAR);
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(fhLog, nullptr);
  ASSERT_EQ(backend_.shellCalls.size(), 1u);
  EXPECT_EQ(backend_.shellCalls[0].file, "lintrv00.LOG");
  EXPECT_EQ(ReportBody(), "");
  EXPECT_EQ(Queue(), Items{});
  EXPECT_EQ(Text(IDC_BASE), "");
  EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "");
  ASSERT_FALSE(seen_.gauge.empty());
  EXPECT_EQ(seen_.gauge.back(), 0);

  Run(site.Url("/index.htm"));
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_STREQ(szLog, "lintrv01.LOG");
  EXPECT_EQ(Setting("Init", "LogNumber"), "2");
  EXPECT_EQ(Queue().size(), 5u);
}

// Start, Clear and Quit given during a new run's set-up are ignored: one run,
// with its whole queue, in a dialog still open.
TEST_F(SuspendTest, CommandsDuringTheSetUpAreIgnored) {
  LocalSite(3);
  OpenDialog();
  const unsigned runs = nRunsStarted;
  for (int id : {IDOK, IDC_CLEAR, IDCANCEL}) PostMessage(hdlg_, WM_COMMAND, static_cast<WPARAM>(id), 0);
  Run("C:\\site\\index.htm");

  EXPECT_EQ(nRunsStarted - runs, 1u);
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(Queue().size(), 4u);
  EXPECT_EQ(Setting("Init", "LogNumber"), "1");
  EXPECT_FALSE(DialogEnded(hdlg_, nullptr));
  EXPECT_EQ(backend_.shellCalls.size(), 1u);
}

// Clear and Quit clicked after Suspend, while the suspended item is still
// being checked, find their buttons disabled and are ignored; once the loop
// has returned, Quit closes the report and ends the dialog.
TEST_F(SuspendTest, ClearAndQuitWaitForTheSuspendedLoop) {
  FixtureSite site, other;
  MakeSite(site, other);
  OpenDialog(RecordingProc);
  PostOnB({IDOK, IDC_CLEAR, IDCANCEL});
  Run(site.Url("/index.htm"));

  ASSERT_EQ(CheckStatus, 2);
  EXPECT_EQ(seen_.commands, (std::vector<std::string>{"Clear clear-disabled quit-disabled",
                                                      "Quit clear-disabled quit-disabled"}));
  EXPECT_EQ(Queue().size(), 4u);
  EXPECT_FALSE(DialogEnded(hdlg_, nullptr));
  EXPECT_NE(fhLog, nullptr);
  EXPECT_TRUE(Enabled(IDCANCEL));
  EXPECT_TRUE(Enabled(IDC_CLEAR));

  Press(IDCANCEL);
  EXPECT_TRUE(DialogEnded(hdlg_, nullptr));
  EXPECT_EQ(fhLog, nullptr);
  ASSERT_EQ(backend_.shellCalls.size(), 1u);
  EXPECT_EQ(backend_.shellCalls[0].file, szLog);
}

// Suspend stops the scan of the page in hand after its first read; Start
// again while that item is still being checked just lets the run go on.
TEST_F(SuspendTest, StartAgainBeforeTheSuspendedItemEnds) {
  struct Row {
    std::vector<int> posts;
    int status;  // after the press
    bool late;   // the link in the page's second read is queued
  };
  for (const Row& row : {Row{{IDOK}, 2, false}, Row{{IDOK, IDOK}, 0, true}}) {
    SCOPED_TRACE(row.posts.size());
    FixtureSite site, other;
    MakeSite(site, other);
    site.Add("/b.htm", A("early.htm") + std::string(20000, 'x') + A("late.htm"));
    site.Add("/early.htm", "");
    site.Add("/late.htm", "");
    OpenDialog();
    PostOnB(row.posts);
    Run(site.Url("/index.htm"));
    EXPECT_EQ(CheckStatus, row.status);
    if (row.status == 2) Press(IDOK);  // resume to the end
    EXPECT_EQ(CheckStatus, 0);
    const Items items = Queue();
    auto has = [&](const std::string& text) {
      return std::any_of(items.begin(), items.end(), [&](const QueueItem& i) { return i.text == text; });
    };
    EXPECT_TRUE(has("early.htm\tOk"));
    EXPECT_EQ(has("late.htm\tOk"), row.late);
    DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

}  // namespace
