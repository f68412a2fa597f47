// A fixture that sets up the process-wide state a check runs against: the
// read block, the work buffer's sentinel, an HTTP session with the run's
// time-outs, a fresh report file, a settings file and a drive C: of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/saved_env.h"
#include "support/tempdir.h"

namespace testsupport {

/// Every module's run state reset (ResetGlobals, ResetRunState, ...), then
/// szVersion "1.23" and IOU_Flags for the three cache boxes clear. Leaves
/// fBuf, hOpen and fhLog alone, and the front end's hooks.
void ResetEngineGlobals();

/// Per test: ResetEngineGlobals(), fBuf allocated, hOpen opened with the
/// program's agent name and the run's time-outs (kTimeout seconds), the report
/// open as fhLog, szIni naming an empty settings file, LINTROVE_DRIVE_C and
/// XDG_CONFIG_HOME inside the test's own temporary directory. All of it is
/// undone when the test ends.
class EngineFixture : public ::testing::Test {
 protected:
  static constexpr int kTimeout = 5;

  void SetUp() override;
  void TearDown() override;

  // Closes the report (further lines are dropped) and returns its whole text.
  std::string ReportText();
  // Starts a fresh, empty report file.
  void ReopenReport();
  // The POSIX path of `name` below the drive C: root ("site/index.htm").
  std::string DriveC(const std::string& name) const;
  // Stores the credentials of the retry in the settings file, the password in
  // its protected form.
  void StoreCredentials(const char* user, const char* password);

  TempDir dir_;
  std::string reportPath_;
  std::string drive_;

 private:
  void CloseReport();

  SavedEnv savedDrive_{"LINTROVE_DRIVE_C"};
  SavedEnv savedXdg_{"XDG_CONFIG_HOME"};
};

}  // namespace testsupport
