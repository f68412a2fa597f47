// The link scanner over a local page made of the input, through the page
// check as a run makes it: the queue's invariants are checked after each
// input. The input's first byte picks the options (external links, report
// everything, dump the body, size the images, judge fragments, leave CSS
// unread); images named on the page are
// sized through a proxy that refuses at once, so no input waits on the net.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/bstr.h"
#include "engine/fragments.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "state/globals.h"
#include "fuzz_support.h"
#include "platform/dialog.h"
#include "platform/winapi.h"
#include "shell/startup.h"

using fuzzsupport::Require;

namespace {

constexpr char kPage[] = "C:\\site\\page.htm";
std::string g_pagePath;
std::string g_reportPath;

void Setup() {
  fuzzsupport::NoNetwork();
  const std::string drive = fuzzsupport::Folder() + "/c";
  Require(::mkdir(drive.c_str(), 0700) == 0 && ::mkdir((drive + "/site").c_str(), 0700) == 0,
          "cannot make the site folder");
  ::setenv("LINTROVE_DRIVE_C", drive.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fuzzsupport::Folder() + "/config").c_str(), 1);
  g_pagePath = drive + "/site/page.htm";
  g_reportPath = fuzzsupport::Folder() + "/lintrv00.LOG";
  StartupInit();
  bstr::Copy(szIni, (fuzzsupport::Folder() + "/LINTROVE.INI").c_str());
  bstr::Copy(szVersion, "1.23");
  Require(OpenSession(), "no HTTP session");
  fuzzsupport::OpenQueue();
}

std::string Item(int index) {
  const int len = LB->GetStringLength(index);
  std::string text(static_cast<size_t>(len < 0 ? 0 : len) + 1, '\0');
  LB->GetString(text.data(), index);
  text.resize(static_cast<size_t>(len < 0 ? 0 : len));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  fuzzsupport::WriteBytes(g_pagePath, data + 1, size - 1);

  fhLog = plat::CreateFile(g_reportPath.c_str(), plat::GENERIC_WRITE, 0, nullptr, plat::CREATE_ALWAYS,
                           plat::FILE_ATTRIBUTE_NORMAL, nullptr);
  Require(fhLog != plat::INVALID_HANDLE_VALUE, "no report");
  LB->ClearList();
  LB->SetItemData(LB->AddString("page.htm"), PackData(kStartItem, false));
  bstr::Copy(szBaseDom, "C:\\site\\");
  szCurPage[0] = 0;
  szImage[0] = 0;
  UrlSize = 0;
  curlig = 0;
  CheckStatus = kRunning;
  bCLL = 1;
  bCEL = options & 1;
  ReportOpt = (options >> 1) & 1;
  bLogData = (options >> 2) & 1;
  bCalcSize = (options >> 3) & 1;
  bCheckFragments = (options >> 4) & 1;
  bCheckCss = ((options >> 5) & 1) == 0;
  bEx302 = 0;
  bTimeout = 0;
  IOU_Flags = ComputeIouFlags(0, 0, 0);

  bstr::Copy(szCurUrl, kPage);
  ResetFragmentState();
  const uint64_t result = CheckUrl(kPage, 0, 1);
  JudgeFragments();
  plat::CloseHandle(fhLog);
  fhLog = nullptr;

  Require(result == 200, "the page that was written did not open");
  Require(std::strcmp(szCurUrl, kPage) == 0, "szCurUrl does not name the page checked");
  const int count = LB->GetCount();
  Require(count >= 1 && count <= nMaxQueue, "the queue's size");
  Require(Item(0) == "page.htm" && LB->GetItemData(0) == PackData(kStartItem, false), "the page's own item changed");
  for (int i = 1; i < count; ++i) {
    const std::string text = Item(i);
    Require(!text.empty() && text.size() <= kMaxQueuedText, "a queued address too long for its annotation");
    Require(text.find_first_of("\t\r\n") == std::string::npos, "a queued address with a tab or a line end");
    Require(LB->GetItemData(i) == 0, "a queued link not referred by the page, or marked checked");
    Require(LB->FindAddress(text.c_str(), -1) == i, "an address queued twice");
  }
  return 0;
}
