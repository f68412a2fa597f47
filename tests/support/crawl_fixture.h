// Whole runs through the main dialog on the headless backend: a fresh
// settings file, a drive C: and a current directory of the test's own, the
// dialog created from the English template with DlgCheck, and a small HTTP
// site on 127.0.0.1 whose pages the tests write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialog/dialog-headless.h"
#include "support/engine_fixture.h"
#include "support/fixture_site.h"
#include "support/shown_path.h"
#include "support/tempdir.h"

namespace testsupport {

/// One item of the link queue: its text and its 32-bit datum.
struct QueueItem {
  std::string text;
  uint32_t data;
  bool operator==(const QueueItem&) const = default;
};
void PrintTo(const QueueItem& item, std::ostream* os);
using Items = std::vector<QueueItem>;

// Page builders: a link to `href`, an image of `src`, each on a line.
inline std::string A(const std::string& href) { return "<a href=\"" + href + "\">link</a>\n"; }
inline std::string Img(const std::string& src) { return "<img src=\"" + src + "\">\n"; }

/// The headless backend, also keeping every text the program gives a
/// control, by control id, in order.
class CrawlBackend : public plat::HeadlessBackend {
 public:
  void TextChanged(plat::HWND ctl) override;
  std::map<int, std::vector<std::string>> texts;
  bool keepTexts = true;
};

// The report's page banner for `url` (a drive form shown as its path).
std::string Banner(const std::string& url);
// The status block of a failing item found on `page` (empty for a start
// item), as written with Only errors.
std::string FailureBlock(const std::string& url, const std::string& page, int status,
                         const std::string& statusText);

class CrawlFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the main dialog with `proc` (DlgCheck when null); WM_INITDIALOG
  // reads the settings written so far. Sets a short time-out.
  void OpenDialog(plat::DLGPROC proc = nullptr);

  void SetText(int id, const std::string& text);
  std::string Text(int id);
  void SetCheck(int id, bool checked);
  bool Checked(int id);
  bool Enabled(int id);
  // The command `id` as a click: SendMessage(WM_COMMAND, id); Start returns
  // when the run ended or was suspended.
  void Press(int id);
  // Sets the address and presses Start.
  void Run(const std::string& address);

  std::vector<QueueItem> Queue();

  // The whole report file named by szLog, in the current directory.
  std::string Report();
  // The report after its header line, whose form is checked.
  std::string ReportBody();

  void WriteSetting(const char* section, const char* key, const std::string& value);
  // The stored value, or "<none>" when the key is missing.
  std::string Setting(const char* section, const char* key);

  // Writes `content` to the drive path C:\name (name with '/' or '\').
  void SiteFile(const std::string& name, const std::string& content);
  std::string HostPathOf(const std::string& name) const;

  TempDir dir_;
  std::string cwd_;    // the process's current directory during the test
  std::string drive_;  // what C:\ maps to
  plat::HWND hdlg_ = nullptr;
  CrawlBackend backend_;

 private:
  std::string oldCwd_;
  SavedEnv savedDrive_{"LINTROVE_DRIVE_C"};
  SavedEnv savedDriveZ_{"LINTROVE_DRIVE_Z"};
  SavedEnv savedXdg_{"XDG_CONFIG_HOME"};
};

}  // namespace testsupport
