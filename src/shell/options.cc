// The table of run options and the loops over it.
#include "shell/options.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/globals.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "shell/lintrove.h"

using namespace plat;

int bSaveOptions = 1;
const char* pszCacheGiven = nullptr;
const char* pszCacheSizeGiven = nullptr;
const char* pszCacheMaxAgeGiven = nullptr;
const char* pszCacheMaxAgeInsideGiven = nullptr;
int bCacheInConfigFolder = 0;

namespace {

int nConnectionsGiven = -1;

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

namespace {

// One cache option: the given value (saved) or the stored one.
void CacheSetting(const char* key, const char* given, char (&value)[4096]) {
  if (given != nullptr) {
    bstr::Copy(value, given);
    SaveRunSetting(key, value);
    return;
  }
  GetPrivateProfileString("Init", key, "", value, sizeof value, szIni);
}

}  // namespace

void CaptureCacheOptions() {
  char value[4096];
  // The desktop keeps its answers beside its settings unless told otherwise;
  // an empty Cache is none.
  constexpr char kAbsent[] = "\x01";
  if (pszCacheGiven != nullptr) {
    CacheSetting("Cache", pszCacheGiven, value);
  } else {
    GetPrivateProfileString("Init", "Cache", kAbsent, value, sizeof value, szIni);
  }
  if (std::strcmp(value, kAbsent) == 0) {
    value[0] = 0;
    char dir[4096];
    if (bCacheInConfigFolder && ProgramConfigDirectory(dir, sizeof dir, true)) bstr::Format(value, "%s/answers.cache", dir);
  }
  if (!bstr::Copy(szCacheFile, value)) szCacheFile[0] = 0;
  CacheSetting("CacheSize", pszCacheSizeGiven, value);
  char* end = nullptr;
  const unsigned long long size = std::strtoull(value, &end, 10);
  nCacheSize = value[0] >= '0' && value[0] <= '9' && *end == 0 ? size : kDefaultCacheSize;
  int64_t age = 0;
  CacheSetting("CacheMaxAge", pszCacheMaxAgeGiven, value);
  nCacheMaxAge = ParseCacheAge(value, &age) ? age : kDefaultCacheMaxAge;
  CacheSetting("CacheMaxAgeInside", pszCacheMaxAgeInsideGiven, value);
  nCacheMaxAgeInside = ParseCacheAge(value, &age) ? age : kDefaultCacheMaxAgeInside;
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
