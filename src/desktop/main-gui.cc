// lintrove: the desktop program. Settings file, the command-line address,
// the HTTP session, the language, then the main dialog until Quit.
#include <cstdio>
#include <cstring>

#include "base/bstr.h"
#include "desktop/desktop-qt.h"
#include "engine/controls.h"
#include "inputs/browser.h"
#include "report/messages.h"
#include "shell/maindlg.h"
#include "engine/options.h"
#include "shell/startup.h"
#include "state/globals.h"

int main(int argc, char** argv) {
  // Qt takes the options meant for it out of argv here.
  QtDesktop desktop(argc, argv);

  StartupInit();
  bCacheInConfigFolder = 1;  // the answers are kept beside the settings unless told otherwise
  if (!ChooseSettingsPath(szIni, sizeof szIni)) {
    std::fprintf(stderr, "lintrove: no place for the settings file LINTROVE.INI "
                         "(neither beside the program nor in $XDG_CONFIG_HOME or $HOME)\n");
  }
  // A settings file that cannot be used is said at once; every Start then
  // says it again and checks nothing, so no report is written over the last.
  const int settingsError = SettingsFileUsable(szIni);
  WriteCommandLineTail(argc, argv);
  if (!OpenSession()) return StartupShutdown();

  bFrench = LocaleIsFrench();
  RegisterLintroveTemplates();
  desktop.Install();
  pfnDiscoverBrowserAddress = DiscoverBrowserAddress;
  if (settingsError != 0) {
    char text[sizeof szIni + 400];
    bstr::Format(text, MessageText(kMsgSettingsUnusable), szIni, std::strerror(settingsError));
    plat::MessageBox(nullptr, text, TitreMb, plat::MB_OK);
  }

  plat::DialogBoxParam(nullptr, bFrench ? kTemplateFrench : kTemplateEnglish, nullptr, DlgCheck, 0);

  return StartupShutdown();
}
