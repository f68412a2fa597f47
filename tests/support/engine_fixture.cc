/*
 * Gives engine tests clean globals, a private drive, settings file and HTTP session, and a report
 * file that is already open for writing. The engine logs through the global fhLog; ReportText
 * closes it and returns the file's contents, so ReopenReport must come before any further logging.
 * ResetEngineGlobals is also used by the other fixtures, at both ends of a test.
 */
#include "support/engine_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iterator>

#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/checkrun.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "inputs/browser.h"
#include "inputs/listimport.h"
#include "platform/winapi.h"
#include "report/report.h"
#include "shell/maindlg.h"
#include "state/globals.h"

namespace testsupport {

void ResetEngineGlobals() {
  ResetGlobals();
  ResetPageCheckState();
  ResetScanState();
  ResetCacheState();
  ResetReportState();
  ResetRunState();
  ResetMainDialogState();
  pfnImportList = ImportList;
  pfnImportLines = ImportLines;
  ResetBrowserSearch();
  // The assignments from here on follow the resets, which could otherwise undo them. The fixed
  // version gives header tests a known text to expect.
  bstr::Copy(szVersion, "1.23");
  IOU_Flags = ComputeIouFlags(0, 0, 0);
}

void EngineFixture::SetUp() {
  ResetEngineGlobals();
  // The fixture owns this buffer and frees it in TearDown.
  fBuf = new char[kFBufSize];

  drive_ = dir_.File("c");
  ASSERT_EQ(::mkdir(drive_.c_str(), 0700), 0);
  ASSERT_EQ(::setenv("LINTROVE_DRIVE_C", drive_.c_str(), 1), 0);
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1), 0);

  std::string ini = dir_.File("LINTROVE.INI");
  ASSERT_TRUE(WriteWholeFile(ini, ""));
  ASSERT_TRUE(bstr::Copy(szIni, ini.c_str()));

  hOpen = plat::InternetOpen("Lintrove", plat::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_NE(hOpen, nullptr);
  InternetInit(kTimeout);

  reportPath_ = dir_.File("lintrv00.LOG");
  ReopenReport();
}

void EngineFixture::TearDown() {
  // The handles and the buffer are released before the globals are reset, while the pointers to
  // them are still there.
  CloseReport();
  if (hOpen != nullptr) plat::InternetCloseHandle(hOpen);
  hOpen = nullptr;
  delete[] fBuf;
  fBuf = nullptr;
  ResetEngineGlobals();
}

void EngineFixture::CloseReport() {
  // The null check lets this be called repeatedly, as happens when TearDown follows ReportText.
  if (fhLog != nullptr) plat::CloseHandle(fhLog);
  fhLog = nullptr;
}

void EngineFixture::ReopenReport() {
  CloseReport();
  // CREATE_ALWAYS empties an existing file, so each reopening starts a blank report.
  plat::HANDLE h = plat::CreateFile(reportPath_.c_str(), plat::GENERIC_WRITE, 0, nullptr,
                                    plat::CREATE_ALWAYS, plat::FILE_ATTRIBUTE_NORMAL, nullptr);
  // Checked before fhLog is assigned, so a failed creation leaves it null.
  ASSERT_NE(h, plat::INVALID_HANDLE_VALUE) << reportPath_;
  fhLog = h;
}

std::string EngineFixture::ReportText() {
  CloseReport();
  return ReadWholeFile(reportPath_);
}

std::string EngineFixture::DriveC(const std::string& name) const { return drive_ + "/" + name; }

void EngineFixture::StoreCredentials(const char* user, const char* password) {
  char stored[1024];
  // The password is stored in its protected form, the user name as given.
  ASSERT_TRUE(plat::ProtectSecret(password, stored, std::size(stored)));
  ASSERT_TRUE(plat::WritePrivateProfileString("Init", "szUser", user, szIni));
  ASSERT_TRUE(plat::WritePrivateProfileString("Init", "szPass", stored, szIni));
}

}  // namespace testsupport
