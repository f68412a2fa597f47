// The table of run options and the loops over it.
#include "shell/options.h"

#include <cstring>
#include <iterator>

#include "base/bstr.h"
#include "engine/globals.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "shell/lintrove.h"

using namespace plat;

int bSaveOptions = 1;

namespace {

int nConnectionsGiven = -1;
int nMaxQueueGiven = -1;

const RunOption kRunOptions[] = {
    {IDC_LOCAL_LINKS, 0, &bCLL, "bCLL", "--local-links", "--no-local-links", 1, "bRLS", kMsgHelpLocalLinks},
    {IDC_EXTERNAL_LINKS, 0, &bCEL, "bCEL", "--external-links", "--no-external-links", 0, nullptr,
     kMsgHelpExternalLinks},
    {IDC_IMAGE_SIZE, 0, &bCalcSize, "bCalcSize", "--image-sizes", "--no-image-sizes", 0, nullptr,
     kMsgHelpImageSizes},
    {IDC_EXCLUDE_302, 0, &bEx302, "bEx302", "--exclude-302", "--no-exclude-302", 0, nullptr, kMsgHelpExclude302},
    {IDC_BYPASS_LOCAL_CACHE, 0, &bBLC, "bBLC", "--bypass-local-cache", "--no-bypass-local-cache", 0, nullptr,
     kMsgHelpBypassLocalCache},
    {IDC_BYPASS_PROXY_CACHE, 0, &bBPC, "bBPC", "--bypass-proxy-cache", "--no-bypass-proxy-cache", 0, nullptr,
     kMsgHelpBypassProxyCache},
    {IDC_WRITE_LOCAL_CACHE, 0, &bWLC, "bWLC", "--write-local-cache", "--no-write-local-cache", 0, nullptr,
     kMsgHelpWriteLocalCache},
    {IDC_EVERYTHING, IDC_ONLY_ERRORS, &ReportOpt, "ReportOpt", "--everything", "--only-errors", 0, nullptr,
     kMsgHelpEverything},
    {0, 0, &nConnections, "Connections", "--connections", nullptr, kDefaultConnections, nullptr, kMsgHelpConnections,
     1, static_cast<int>(kMaxConnectionsPerServer), &nConnectionsGiven},
    {0, 0, &nMaxQueue, "MaxQueue", "--max-queue", nullptr, kDefaultMaxQueue, nullptr, kMsgHelpMaxQueue, 1,
     kMaxQueueCap, &nMaxQueueGiven},
};

int StoredValue(const RunOption& o) {
  int def = o.def;
  if (o.defaultKey != nullptr) def = static_cast<int>(GetPrivateProfileInt("Init", o.defaultKey, def, szIni));
  const int value = static_cast<int>(GetPrivateProfileInt("Init", o.key, def, szIni));
  // A number out of its range counts as its default; a switch is kept as
  // stored (a radio pair shows it as neither button).
  if (o.id == 0 && (value < o.low || value > o.high)) return o.def;
  return value;
}

}  // namespace

std::span<const RunOption> RunOptions() { return kRunOptions; }

void SetRunOption(HWND hdlg, const RunOption& o, bool on) {
  if (o.offId == 0) {
    CheckDlgButton(hdlg, o.id, on ? BST_CHECKED : BST_UNCHECKED);
  } else {
    CheckRadioButton(hdlg, o.offId, o.id, on ? o.id : o.offId);
  }
}

void SetRunValue(const RunOption& o, int value) { *o.given = value; }

void LoadRunOptions(HWND hdlg) {
  for (const RunOption& o : kRunOptions) {
    *o.global = StoredValue(o);
    if (o.id == 0) continue;  // the settings file's only
    if (o.offId == 0) {
      CheckDlgButton(hdlg, o.id, *o.global ? BST_CHECKED : BST_UNCHECKED);
    } else {
      // A stored value other than 0 or 1 names no button of the pair, and
      // both stay clear.
      const int value = *o.global;
      CheckRadioButton(hdlg, o.offId, o.id, value == 0 ? o.offId : value == 1 ? o.id : 0);
    }
  }
}

void CaptureRunOptions(HWND hdlg) {
  for (const RunOption& o : kRunOptions) {
    if (o.id == 0) {
      // Read afresh, as the file may have been edited since the dialog start.
      *o.global = o.given != nullptr && *o.given >= 0 ? *o.given : StoredValue(o);
    } else {
      *o.global = IsDlgButtonChecked(hdlg, o.id) == BST_CHECKED ? 1 : 0;
    }
    char text[24];
    bstr::Format(text, "%d", *o.global);
    SaveRunSetting(o.key, text);
  }
}

void SaveRunSetting(const char* key, const char* value) {
  if (bSaveOptions) WritePrivateProfileString("Init", key, value, szIni);
}

const RunOption* FindRunFlag(const char* arg, bool* on) {
  for (const RunOption& o : kRunOptions) {
    if (std::strcmp(arg, o.flag) == 0 || (o.noFlag != nullptr && std::strcmp(arg, o.noFlag) == 0)) {
      *on = std::strcmp(arg, o.flag) == 0;
      return &o;
    }
  }
  return nullptr;
}
