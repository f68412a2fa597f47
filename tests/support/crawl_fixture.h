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
#include "support/tempdir.h"
#include "support/test_server.h"

namespace testsupport {

/// One item of the link queue: its text and its 32-bit datum.
struct QueueItem {
  std::string text;
  uint32_t data;
  bool operator==(const QueueItem&) const = default;
};
void PrintTo(const QueueItem& item, std::ostream* os);

/// The headless backend, also keeping every text the program gives a
/// control, by control id, in order.
class CrawlBackend : public plat::HeadlessBackend {
 public:
  void TextChanged(plat::HWND ctl) override;
  std::map<int, std::vector<std::string>> texts;
  bool keepTexts = true;
};

/// A site served on 127.0.0.1 from a background thread: pages by path (the
/// request's path with its query), everything else 404 with an empty body.
/// Pages may be added while it runs. Every request's path is recorded.
class FixtureSite {
 public:
  struct Page {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool unsized = false;     // sent chunked, without a Content-Length
    std::string credentials;  // "user:password": 401 without them
  };

  FixtureSite();

  void Add(const std::string& path, const std::string& body);
  void Add(const std::string& path, const Page& page);
  // A 302 to `location`.
  void Redirect(const std::string& path, const std::string& location);

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const { return server_.Url(path); }
  std::vector<std::string> Hits();

  // Called on the server thread for each request, before it is answered.
  std::function<void(const std::string& path)> onRequest;

 private:
  std::mutex mu_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> hits_;
  TestServer server_;  // last: stopped before anything its handler uses goes
};

// The report's page banner for `url`.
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
