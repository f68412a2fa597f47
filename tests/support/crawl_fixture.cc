/*
 * Drives complete runs through the main dialog inside a temporary directory that supplies drive
 * C:, the current directory and the settings file. SetUp resets the process-wide state, redirects
 * the environment, opens the session and installs the backend. Settings that the dialog should
 * read must be written before OpenDialog, and the control helpers need the window it stores in
 * hdlg_. Run then enters an address and presses Start, after which Queue, Report and Setting read
 * the outcome from LB, the report file and the INI file. TearDown releases what a test left open
 * and restores the shared state for the next one.
 */
#include "support/crawl_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>

#include "base/bstr.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/scanner.h"
#include "shell/maindlg.h"
#include "shell/startup.h"
#include "state/globals.h"
#include "support/fixture_export.h"

namespace testsupport {

// Googletest calls this when a comparison of queue items fails. Tabs are spelled out as \t, since
// in the raw text they would look like spaces.
void PrintTo(const QueueItem& item, std::ostream* os) {
  std::string shown;
  for (char c : item.text) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
  char data[16];
  std::snprintf(data, sizeof data, "0x%08X", item.data);
  *os << "{\"" << shown << "\", " << data << "}";
}

// Texts are appended per control id, so a test can check the whole sequence a control showed and
// not just its final state.
void CrawlBackend::TextChanged(plat::HWND ctl) {
  if (keepTexts) texts[plat::GetDlgCtrlID(ctl)].push_back(plat::GetControlInfo(ctl).text);
}

// ---------------------------------------------------------------------------

std::string Banner(const std::string& address) {
  // The rule is measured on the shown form because that is what gets printed; a drive address can
  // differ in length from its path.
  const std::string url = Shown(address);
  // The width is that of "Page ", the address and " :", so 20 characters give 27, and anything
  // from 72 on gives 79.
  std::string rule(std::min<size_t>(url.size() + 7, 79), '=');
  return "\r\n> " + rule + "\r\n> Page " + url + " :\r\n> " + rule + "\r\n";
}

std::string FailureBlock(const std::string& url, const std::string& page, int status,
                         const std::string& statusText) {
  std::string block = Banner(url);
  // A start item has no referring page, so its block goes straight from the banner to the status.
  if (!page.empty()) block += "> Link in " + Shown(page) + "\r\n";
  return block + "> Status: " + std::to_string(status) + " (" + statusText + ")\r\n\r\n";
}

// ---------------------------------------------------------------------------

void CrawlFixture::SetUp() {
  // The reset comes before StartupInit, which would otherwise have its work wiped out again.
  ResetEngineGlobals();
  nMaxLevelOverride = -1;
  // The hooks are process-wide, so one left over from an earlier test could call into objects that
  // no longer exist.
  pfnItemChecked = nullptr;
  pfnItemOutcome = nullptr;
  pfnItemQueued = nullptr;
  pfnImageChecked = nullptr;
  StartupInit();

  drive_ = dir_.File("c");
  cwd_ = dir_.File("run");
  ASSERT_EQ(::mkdir(drive_.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(cwd_.c_str(), 0700), 0);
  ASSERT_EQ(::setenv("LINTROVE_DRIVE_C", drive_.c_str(), 1), 0);
  ::unsetenv("LINTROVE_DRIVE_Z");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1), 0);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // Stored only once getcwd has succeeded. If SetUp stops earlier, it stays empty and TearDown
  // knows there is no directory to return to.
  oldCwd_ = old;
  ASSERT_EQ(::chdir(cwd_.c_str()), 0);

  std::string ini = dir_.File("LINTROVE.INI");
  ASSERT_TRUE(WriteWholeFile(ini, ""));
  // szIni has to name the new file before the setting below is written, because WriteSetting
  // writes to whatever file szIni names.
  ASSERT_TRUE(bstr::Copy(szIni, ini.c_str()));
  // As start-up leaves it when no address was given: no browser is asked.
  WriteSetting("Init", "URL", "");

  ASSERT_TRUE(OpenSession());
  RegisterLintroveTemplates();
  plat::SetDialogBackend(&backend_);
}

void CrawlFixture::TearDown() {
  if (hdlg_ != nullptr) {
    // A run left suspended: its report is closed as Clear closes it.
    if (CheckStatus == kSuspended && !RunLoopActive()) Press(IDC_CLEAR);
    // The window goes first, while the backend and the list it works with still exist.
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
  // Catches a report that is still open at this point, for example when no dialog was there to
  // press Clear.
  if (fhLog != nullptr) plat::CloseHandle(fhLog);
  fhLog = nullptr;
  CheckStatus = kIdle;
  delete LB;
  LB = nullptr;
  hDlg = nullptr;
  StartupShutdown();
  plat::SetDialogBackend(nullptr);
  nMaxLevelOverride = -1;
  pfnItemChecked = nullptr;
  pfnItemOutcome = nullptr;
  pfnItemQueued = nullptr;
  pfnImageChecked = nullptr;
  ResetEngineGlobals();
  if (!oldCwd_.empty()) {
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
  }
}

void CrawlFixture::OpenDialog(plat::DLGPROC proc) {
  if (hdlg_ != nullptr) plat::DestroyWindow(hdlg_);  // a test that opens it again
  hdlg_ = plat::CreateDialogParam(nullptr, kTemplateEnglish, nullptr, proc ? proc : DlgCheck, 0);
  ASSERT_NE(hdlg_, nullptr);
  // Set after creation, because WM_INITDIALOG fills the controls from the settings and would
  // overwrite it.
  SetText(IDC_TIMEOUT, "5");
}

void CrawlFixture::SetText(int id, const std::string& text) { plat::SetDlgItemText(hdlg_, id, text.c_str()); }

std::string CrawlFixture::Text(int id) {
  char buf[1024];
  plat::GetDlgItemText(hdlg_, id, buf, sizeof buf);
  return buf;
}

void CrawlFixture::SetCheck(int id, bool checked) {
  plat::CheckDlgButton(hdlg_, id, checked ? plat::BST_CHECKED : plat::BST_UNCHECKED);
}

bool CrawlFixture::Checked(int id) { return plat::IsDlgButtonChecked(hdlg_, id) == plat::BST_CHECKED; }

bool CrawlFixture::Enabled(int id) { return plat::IsWindowEnabled(plat::GetDlgItem(hdlg_, id)) != 0; }

void CrawlFixture::Press(int id) {
  plat::SendMessage(hdlg_, plat::WM_COMMAND, static_cast<plat::WPARAM>(id), 0);
}

void CrawlFixture::Run(const std::string& address) {
  // A value of -1 stands for no export, and the closing call is skipped for any negative value.
  const int exported = ExportingFixtures() ? ExportStart(address) : -1;
  SetText(IDC_ADDRESS, address);
  Press(IDOK);
  if (exported >= 0) CliRunEnded(exported);
}

std::vector<QueueItem> CrawlFixture::Queue() {
  std::vector<QueueItem> items;
  // Without a list there is no queue, which reads as an empty one.
  if (LB == nullptr) return items;
  for (int i = 0; i < LB->GetCount(); ++i) {
    // GetString also writes a terminating null, so the buffer is one longer than the text: 5
    // characters need 6, and the resize below cuts it back to 5.
    std::string text(static_cast<size_t>(LB->GetStringLength(i)) + 1, '\0');
    LB->GetString(text.data(), i);
    text.resize(text.size() - 1);
    items.push_back(QueueItem{text, LB->GetItemData(i)});
  }
  return items;
}

std::string CrawlFixture::Report() { return ReadWholeFile(cwd_ + "/" + szLog); }

std::string CrawlFixture::ReportBody() {
  std::string report = Report();
  static const std::regex header(
      "^Lintrove ([^ ]*) report, [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "[0-9]{4}\r\n\r\n");
  std::smatch m;
  if (!std::regex_search(report, m, header)) {
    // The failure does not stop the test. The full report is returned, so the caller's own
    // comparison still shows what was written.
    ADD_FAILURE() << "no report header in: " << report.substr(0, 120);
    return report;
  }
  EXPECT_EQ(m[1].str(), std::string(szVersion));
  return report.substr(static_cast<size_t>(m.length(0)));
}

void CrawlFixture::WriteSetting(const char* section, const char* key, const std::string& value) {
  ASSERT_TRUE(plat::WritePrivateProfileString(section, key, value.c_str(), szIni));
}

std::string CrawlFixture::Setting(const char* section, const char* key) {
  char buf[2048];
  // The default tells a missing key apart from one that is stored with another value.
  plat::GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, szIni);
  return buf;
}

std::string CrawlFixture::HostPathOf(const std::string& name) const {
  std::string path = drive_ + "/" + name;
  // Both spellings of a name reach the same file: docs\a.htm and docs/a.htm each end up as
  // docs/a.htm under drive_.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void CrawlFixture::SiteFile(const std::string& name, const std::string& content) {
  std::string path = HostPathOf(name);
  // The parent directories are made first, so a test can write docs/a.htm without preparing docs
  // itself.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(WriteWholeFile(path, content)) << path;
}

}  // namespace testsupport
