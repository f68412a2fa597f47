// The main dialog on the real Qt widgets (the offscreen platform): a fresh
// settings file, report directory and key directory of the test's own, the
// Qt backend with the shell's calls recorded instead of run, and the dialog
// created from a template with DlgCheck.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/bstr.h"
#include "desktop/desktop-qt.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "platform/qt/dialog-qt.h"
#include "platform/winapi.h"
#include "shell/maindlg.h"
#include "state/globals.h"
#include "support/engine_fixture.h"
#include "support/qt_app.h"
#include "support/tempdir.h"

namespace qttest {

/// The Qt backend with the shell's calls and message boxes recorded (and
/// answered as a working desktop would), and a hook after a window is built.
class RecordingQtBackend : public plat::QtBackend {
 public:
  struct ShellCall {
    std::string verb, file;
  };

  void Created(plat::HWND dlg) override {
    QtBackend::Created(dlg);
    if (onCreated) onCreated(dlg);
  }
  intptr_t ShellOpen(plat::HWND owner, const char* verb, const char* file) override {
    shellCalls.push_back(ShellCall{verb, file});
    return realShell ? QtBackend::ShellOpen(owner, verb, file) : shellResult;
  }
  plat::UINT Exec(const char* cmdLine) override {
    execCalls.emplace_back(cmdLine);
    return execResult;
  }
  int ShowMessageBox(plat::HWND owner, const char* text, const char* caption, plat::UINT type) override {
    messageBoxes.emplace_back(text);
    messageBoxCopies.emplace_back(plat::MessageBoxCopyText());
    return realBoxes ? QtBackend::ShowMessageBox(owner, text, caption, type) : plat::IDOK;
  }

  std::function<void(plat::HWND)> onCreated;
  intptr_t shellResult = 42;  // <= 32: no program takes the request
  plat::UINT execResult = 33; // <= 31: no text editor is installed
  std::vector<ShellCall> shellCalls;
  std::vector<std::string> execCalls;
  std::vector<std::string> messageBoxes;
  std::vector<std::string> messageBoxCopies;  // what each box offered to copy ("" for nothing)
  bool realShell = false;  // ShellOpen starts xdg-open from PATH as the program does
  bool realBoxes = false;  // message boxes are shown (and wait) as the program's are
};

inline void Version471(int* major, int* minor) {
  *major = 4;
  *minor = 71;
}

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    testsupport::ResetEngineGlobals();
    fBuf = new char[kFBufSize];
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1), 0);
    ini_ = dir_.File("LINTROVE.INI");
    ASSERT_TRUE(testsupport::WriteWholeFile(ini_, ""));
    ASSERT_TRUE(bstr::Copy(szIni, ini_.c_str()));
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);  // the reports go here
    hOpen = plat::InternetOpen("Lintrove", plat::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(hOpen, nullptr);

    RegisterLintroveTemplates();
    backend_ = new RecordingQtBackend;
    plat::SetDialogBackend(backend_);
    InstallQtDesktop();
    savedVersion_ = pfnLibraryVersion;
    pfnLibraryVersion = Version471;
    pfnDiscoverBrowserAddress = nullptr;
  }

  void TearDown() override {
    if (dlg_) plat::DestroyWindow(dlg_);
    dlg_ = nullptr;
    delete LB;
    LB = nullptr;
    if (fhLog) plat::CloseHandle(fhLog);
    fhLog = nullptr;
    plat::SetDialogBackend(nullptr);
    delete backend_;
    backend_ = nullptr;
    g_desktop = DesktopHooks{};
    UseQtTexts(false);
    plat::QtBackend::SetScreenArea(QRect());
    pfnLibraryVersion = savedVersion_;
    pfnDiscoverBrowserAddress = nullptr;
    pfnItemChecked = nullptr;
    if (hOpen) plat::InternetCloseHandle(hOpen);
    hOpen = nullptr;
    delete[] fBuf;
    fBuf = nullptr;
    testsupport::ResetEngineGlobals();
    if (!cwd_.empty()) {
      EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    }
  }

 public:
  // Creates the dialog with `proc` and lets it show.
  plat::HWND Open(const char* templateName = kTemplateEnglish, plat::DLGPROC proc = DlgCheck) {
    dlg_ = plat::CreateDialogParam(nullptr, templateName, nullptr, proc, 0);
    Settle();
    return dlg_;
  }

  QWidget* Window() const { return plat::QtBackend::WindowOf(dlg_); }
  QWidget* Widget(int id) const { return plat::QtBackend::WidgetOf(plat::GetDlgItem(dlg_, id)); }
  template <class T>
  T* W(int id) const {
    return qobject_cast<T*>(Widget(id));
  }
  void Click(int id) {
    auto* b = W<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
  }
  std::string LayerText(int id) const {
    char text[512];
    plat::GetDlgItemText(dlg_, id, text, sizeof text);
    return text;
  }
  void Setting(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(plat::WritePrivateProfileString(section, key, value.c_str(), szIni));
  }

  testsupport::TempDir dir_;
  testsupport::SavedEnv savedXdg_{"XDG_CONFIG_HOME"};
  std::string ini_;
  std::string cwd_;
  RecordingQtBackend* backend_ = nullptr;
  plat::HWND dlg_ = nullptr;
  void (*savedVersion_)(int*, int*) = nullptr;
};

}  // namespace qttest
