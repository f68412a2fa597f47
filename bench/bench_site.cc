/*
 * Generates page text with a fixed link pattern, and drives a full crawl by creating the dialog,
 * filling in its address and sending it IDOK. The run works through process-wide state (szIni, LB,
 * hDlg, the working directory), so runs must follow one another, not overlap.
 */
#include "bench_site.h"

#include <unistd.h>

#include <cstdio>

#include "base/bstr.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "platform/dialog.h"
#include "shell/maindlg.h"
#include "shell/startup.h"
#include "state/globals.h"

std::string GeneratedPage(int i, int pages) {
  std::string body = "<html><head><title>Page " + std::to_string(i) +
                     "</title></head><body>\n<h1>Generated page</h1>\n<p>Some words about nothing in "
                     "particular, long enough to look like a page of text.</p>\n<ul>\n";
  // Page 3 links to 7, 8, 4 and 2; page 0 links to 1 twice, and its -1 is dropped.
  for (int target : {2 * i + 1, 2 * i + 2, i + 1, i - 1}) {
    if (target >= 0 && target < pages) {
      body += "<li><a href=\"p" + std::to_string(target) + ".htm\">page " + std::to_string(target) +
              "</a></li>\n";
    }
  }
  body += "</ul>\n<p><a href=\"#top\">top</a> <a href=\"mailto:someone@example.org\">mail</a></p>\n"
          "</body></html>\n";
  return body;
}

int RunCrawl(const std::string& dir, const std::string& address, int connections) {
  StartupInit();
  bstr::Copy(szIni, (dir + "/LINTROVE.INI").c_str());
  if (hOpen == nullptr) OpenSession();
  RegisterLintroveTemplates();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  if (chdir(dir.c_str()) != 0) return 0;
  // Both writes go to the file szIni names, so it must be set first.
  plat::WritePrivateProfileString("Init", "URL", "", szIni);
  plat::WritePrivateProfileString("Init", "Connections", std::to_string(connections).c_str(), szIni);
  plat::HWND hdlg = plat::CreateDialogParam(nullptr, kTemplateEnglish, nullptr, DlgCheck, 0);
  plat::SetDlgItemText(hdlg, IDC_ADDRESS, address.c_str());
  // SendMessage returns once the command is handled, so curlig is read after the crawl.
  plat::SendMessage(hdlg, plat::WM_COMMAND, IDOK, 0);
  int checked = curlig;
  plat::DestroyWindow(hdlg);
  delete LB;
  LB = nullptr;
  hDlg = nullptr;
  if (cwd[0] && chdir(cwd) != 0) std::perror("chdir");
  return checked;
}
