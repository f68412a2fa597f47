// The table of run options and the loops over it.
#include "engine/options.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/controls.h"
#include "engine/rules.h"
#include "engine/scanahead.h"
#include "engine/site.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "state/globals.h"

using namespace plat;

int bSaveOptions = 1;
// Null means not given, so CaptureCacheOptions reads the stored key; an empty text counts as given
// and is saved.
const char* pszCacheGiven = nullptr;
const char* pszCacheSizeGiven = nullptr;
const char* pszCacheMaxAgeGiven = nullptr;
const char* pszCacheMaxAgeInsideGiven = nullptr;
int bCacheInConfigFolder = 0;

namespace {

// -1 means not given; 0 or more replaces the stored value at the next CaptureRunOptions. The two
// text options keep a mark here, 1 once given, and their text in the buffers below.
int nConnectionsGiven = -1;
int bCleanUrlsGiven = -1;
int szRootDirGiven = -1;
int szSiteUrlGiven = -1;
char g_rootDirGiven[kRunTextCap];
char g_siteUrlGiven[kRunTextCap];
int bStrictGiven = -1;
int bSoft404Given = -1;
int bCheckCssGiven = -1;
int bCheckFragmentsGiven = -1;
int nMaxQueueGiven = -1;
int nJobsGiven = -1;

// What a row fills in decides its handling: a dialog id means a button holds the value, two ids a
// radio pair, id 0 a given or stored value, a text buffer no number at all. A second key supplies
// the default: with bCLL not stored, bRLS is used, and 1 when neither is.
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
    // The site of a local run: the dialog has no room for them.
    {0, 0, nullptr, "RootDir", "--root-dir", nullptr, 0, nullptr, kMsgHelpRootDir, 0, 0, &szRootDirGiven, szRootDir,
     g_rootDirGiven, "DIR"},
    {0, 0, nullptr, "SiteUrl", "--site-url", nullptr, 0, nullptr, kMsgHelpSiteUrl, 0, 0, &szSiteUrlGiven, szSiteUrl,
     g_siteUrlGiven, "URL"},
    {0, 0, &bCleanUrls, "CleanUrls", "--clean-urls", "--no-clean-urls", 0, nullptr, kMsgHelpCleanUrls, 0, 1,
     &bCleanUrlsGiven},
    {0, 0, &bStrict, "bStrict", "--strict", "--no-strict", 0, nullptr, kMsgHelpStrict, 0, 1, &bStrictGiven},
    {0, 0, &bSoft404, "bSoft404", "--soft-404", "--no-soft-404", 0, nullptr, kMsgHelpSoft404, 0, 1, &bSoft404Given},
    // The dialog's Options box has no room left: these are the settings
    // file's and the command line's.
    {0, 0, &bCheckCss, "CheckCss", "--css", "--no-css", 1, nullptr, kMsgHelpCheckCss, 0, 1, &bCheckCssGiven},
    {0, 0, &bCheckFragments, "CheckFragments", "--fragments", "--no-fragments", 0, nullptr, kMsgHelpFragments, 0, 1,
     &bCheckFragmentsGiven},
    {0, 0, &nMaxQueue, "MaxQueue", "--max-queue", nullptr, kDefaultMaxQueue, nullptr, kMsgHelpMaxQueue, 1,
     kMaxQueueCap, &nMaxQueueGiven},
    // The threads a local run reads and scans pages on: 0 (what the settings
    // hold when they hold no number in range) is the default.
    {0, 0, &nJobs, "Jobs", "--jobs", nullptr, 0, nullptr, kMsgHelpJobs, 1, kMaxJobs, &nJobsGiven},
};

// The key names the numbered settings entries and also picks the handling, since Is compares it,
// so a key changed here must change in those comparisons too. LoadRunRules adds the lists in this
// order.
const RunList kRunLists[] = {
    {"--accept", "Accept", "LIST", kMsgHelpAccept},
    {"--warn", "Warn", "KINDS", kMsgHelpWarn},
    {"--exclude", "Exclude", "REGEX", kMsgHelpExclude},
    {"--include", "Include", "REGEX", kMsgHelpInclude},
    {"--remap", "Remap", "'REGEX REPLACEMENT'", kMsgHelpRemap},
    {"--header", "Header", "'HOST: NAME: $VAR'", kMsgHelpHeader},
    {"--rules", "File", "FILE", kMsgHelpRules},
};

// StoredText and CaptureRunOptions write these buffers with kRunTextCap as their size; a smaller
// one would be overrun.
static_assert(kRunTextCap == sizeof szRootDir && kRunTextCap == sizeof szSiteUrl);

// Tries the option's own key, then its second key if it has one, then the table's default.
// Connections stored as 0 lies below its low of 1 and gives kDefaultConnections.
int StoredValue(const RunOption& o) {
  int def = o.def;
  if (o.defaultKey != nullptr) def = static_cast<int>(GetPrivateProfileInt("Init", o.defaultKey, def, szIni));
  const int value = static_cast<int>(GetPrivateProfileInt("Init", o.key, def, szIni));
  // A number out of its range counts as its default; a switch is kept as
  // stored (a radio pair shows it as neither button).
  if (o.id == 0 && (value < o.low || value > o.high)) return o.def;
  return value;
}

// A text as the settings hold it; one too long for the option is none, never
// a cut folder or address.
void StoredText(const RunOption& o) {
  // A cut text comes back with length kRunTextCap - 1, so a text that exactly fills the buffer
  // cannot be told from it and is dropped too.
  if (GetPrivateProfileString("Init", o.key, "", o.text, kRunTextCap, szIni) >= kRunTextCap - 1) o.text[0] = 0;
}

}  // namespace

std::span<const RunOption> RunOptions() { return kRunOptions; }

// An option with a button lives in the dialog until CaptureRunOptions reads it, so call this after
// LoadRunOptions, which sets the button to the stored value.
void SetRunOption(HWND hdlg, const RunOption& o, bool on) {
  if (o.id == 0) {
    *o.given = on ? 1 : 0;  // a switch the dialog does not show: for the next run
  } else if (o.offId == 0) {
    CheckDlgButton(hdlg, o.id, on ? BST_CHECKED : BST_UNCHECKED);
  } else {
    CheckRadioButton(hdlg, o.offId, o.id, on ? o.id : o.offId);
  }
}

// Only for rows with a given variable. The caller keeps the value between low and high, as
// CaptureRunOptions takes 0 or more unchecked and treats a negative value as not given.
void SetRunValue(const RunOption& o, int value) { *o.given = value; }

bool SetRunText(const RunOption& o, const char* value) {
  if (!bstr::CopyP(o.givenText, kRunTextCap, value)) return false;
  *o.given = 1;
  return true;
}

void LoadRunOptions(HWND hdlg) {
  for (const RunOption& o : kRunOptions) {
    if (o.text != nullptr) {
      StoredText(o);
      continue;
    }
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

// Fixes the options for a run and writes each back, so a given value becomes the stored one unless
// bSaveOptions is 0. The given marks are not cleared here, so a later run applies them again.
void CaptureRunOptions(HWND hdlg) {
  for (const RunOption& o : kRunOptions) {
    if (o.text != nullptr) {
      // Read afresh, as the file may have been edited since the dialog start.
      if (*o.given == 1) {
        bstr::CopyP(o.text, kRunTextCap, o.givenText);
      } else {
        StoredText(o);
      }
      SaveRunSetting(o.key, o.text);
      continue;
    }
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
    // The marker comes back when the key is missing, which tells a missing Cache from one stored
    // empty.
    GetPrivateProfileString("Init", "Cache", kAbsent, value, sizeof value, szIni);
  }
  if (std::strcmp(value, kAbsent) == 0) {
    // The marker is cleared first, so without a configuration folder the run has no cache file.
    value[0] = 0;
    char dir[4096];
    if (bCacheInConfigFolder && ProgramConfigDirectory(dir, sizeof dir, true)) bstr::Format(value, "%s/answers.cache", dir);
  }
  if (!bstr::Copy(szCacheFile, value)) szCacheFile[0] = 0;
  CacheSetting("CacheSize", pszCacheSizeGiven, value);
  char* end = nullptr;
  const unsigned long long size = std::strtoull(value, &end, 10);
  // strtoull alone would accept leading blanks, a sign or trailing text. Here "500" is taken,
  // while "-1", "10M" and an empty value give the default.
  nCacheSize = value[0] >= '0' && value[0] <= '9' && *end == 0 ? size : kDefaultCacheSize;
  int64_t age = 0;
  CacheSetting("CacheMaxAge", pszCacheMaxAgeGiven, value);
  nCacheMaxAge = ParseCacheAge(value, &age) ? age : kDefaultCacheMaxAge;
  CacheSetting("CacheMaxAgeInside", pszCacheMaxAgeInsideGiven, value);
  nCacheMaxAgeInside = ParseCacheAge(value, &age) ? age : kDefaultCacheMaxAgeInside;
}

// `on` is written only on a match. An option that takes a value has no second flag, hence the null
// test.
const RunOption* FindRunFlag(const char* arg, bool* on) {
  for (const RunOption& o : kRunOptions) {
    if (std::strcmp(arg, o.flag) == 0 || (o.noFlag != nullptr && std::strcmp(arg, o.noFlag) == 0)) {
      *on = std::strcmp(arg, o.flag) == 0;
      return &o;
    }
  }
  return nullptr;
}

std::span<const RunList> RunLists() { return kRunLists; }

// Returns the table's own entry, not a copy, because g_given is keyed by that address.
const RunList* FindRunList(const char* arg) {
  for (const RunList& l : kRunLists) {
    if (std::strcmp(arg, l.flag) == 0) return &l;
  }
  return nullptr;
}

// Entries are numbered from 1 without gaps: with Exclude1 and Exclude3 stored but no Exclude2,
// reading stops after the first and Exclude3 is not seen.
std::vector<std::string> StoredList(const RunList& list) {
  std::vector<std::string> values;
  for (int n = 1; n <= kMaxListEntries; ++n) {
    char key[32];
    char value[kListValueCap];
    bstr::Format(key, "%s%d", list.key, n);
    GetPrivateProfileString(kRulesSection, key, "", value, sizeof value, szIni);
    if (value[0] == 0) break;
    values.emplace_back(value);
  }
  return values;
}

namespace {

// Keyed by the entry's address in kRunLists, so a copied RunList would find nothing.
std::map<const RunList*, std::vector<std::string>> g_given;

bool Is(const RunList& list, const char* key) { return std::strcmp(list.key, key) == 0; }

// "HOST: Name: value" split; a value "$VAR" or "${VAR}" names an
// environment variable, whose value it stands for. False with `error`.
bool ParseHostHeader(const std::string& text, bool given, std::string* host, std::string* header,
                     std::string* error) {
  // The first two colons split the text and later ones stay in the value: "example.com: X-Key:
  // $KEY" gives the host "example.com", the name "X-Key" and the value "$KEY".
  const size_t colon = text.find(':');
  const size_t nameColon = colon == std::string::npos ? colon : text.find(':', colon + 1);
  if (colon == std::string::npos || colon == 0 || nameColon == std::string::npos) {
    *error = "'" + text.substr(0, text.find(':')) + "...' is not of the form 'HOST: Name: value'";
    return false;
  }
  *host = text.substr(0, colon);
  auto trim = [](std::string t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    return t;
  };
  const std::string name = trim(text.substr(colon + 1, nameColon - colon - 1));
  std::string value = trim(text.substr(nameColon + 1));
  // The host is not trimmed, so a blank before or after it is refused here; the name has been, so
  // this catches blanks inside it.
  if (host->find_first_of(" \t/@") != std::string::npos || name.empty() ||
      name.find_first_of(" \t\r\n") != std::string::npos) {
    *error = "the header for '" + *host + "' is not of the form 'HOST: Name: value'";
    return false;
  }
  // "${KEY}" has 6 characters, so substr(2, 3) gives "KEY". "${}" is too short to count as braced,
  // is read as "$" with the name "{}", and fails the character check below. A lone "$" is a plain
  // value.
  const bool braced = value.size() > 3 && value.rfind("${", 0) == 0 && value.back() == '}';
  const bool named = braced || (value.size() > 1 && value[0] == '$');
  if (named) {
    const std::string var = braced ? value.substr(2, value.size() - 3) : value.substr(1);
    if (var.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      *error = "the header " + name + " for " + *host + " names no environment variable";
      return false;
    }
    // A variable that is set but empty passes and gives an empty value; only an unset one is an
    // error.
    const char* from = std::getenv(var.c_str());
    if (from == nullptr) {
      *error = "the header " + name + " for " + *host + " takes its value from " + var + ", which is not set";
      return false;
    }
    value = from;
  } else if (given) {
    // A value on the command line is seen by every user of the machine.
    *error = "the header " + name + " for " + *host +
             " takes its value from an environment variable ($NAME), never from the command line";
    return false;
  }
  // A line break would end the header and start another line in the request. The test comes after
  // the variable is looked up, so it covers the variable's contents as well.
  if (value.find_first_of("\r\n") != std::string::npos) {
    *error = "the value of the header " + name + " for " + *host + " holds a line break";
    return false;
  }
  *header = name + ": " + value;
  return true;
}

// The value as a rule: "REGEX", or for a remap "REGEX REPLACEMENT".
bool AddRuleOf(const RunList& list, const std::string& value, std::string* error) {
  if (Is(list, "Exclude")) return AddAddressRule(RuleKind::kExclude, value, "", error);
  if (Is(list, "Include")) return AddAddressRule(RuleKind::kInclude, value, "", error);
  if (Is(list, "Remap")) {
    // Splitting at the last blank lets the pattern hold blanks, but not the replacement: "a b c"
    // gives the pattern "a b" and the replacement "c".
    const size_t blank = value.find_last_of(" \t");
    if (blank == std::string::npos || blank == 0) {
      *error = "'" + value + "' is not of the form 'REGEX REPLACEMENT'";
      return false;
    }
    // Several blanks may separate the two parts; those left at the pattern's end would otherwise
    // become part of the expression.
    std::string pattern = value.substr(0, blank);
    while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.pop_back();
    return AddAddressRule(RuleKind::kRemap, pattern, value.substr(blank + 1), error);
  }
  if (Is(list, "File")) return AddRulesFile(value.c_str(), error);
  return true;
}

}  // namespace

// Replaces what was given for the list before, so the caller passes all its values at once.
void SetRunListGiven(const RunList& list, std::vector<std::string> values) { g_given[&list] = std::move(values); }

// Stored values come first and given ones after; LoadRunRules relies on this order to tell them
// apart by index.
std::vector<std::string> RunListValues(const RunList& list) {
  std::vector<std::string> values = StoredList(list);
  auto given = g_given.find(&list);
  if (given != g_given.end()) values.insert(values.end(), given->second.begin(), given->second.end());
  return values;
}

// Checking an address rule empties the rules in force, so do this before LoadRunRules, not between
// it and the end of a run.
bool CheckRunListValue(const RunList& list, const std::string& value, bool given, std::string* error) {
  if (Is(list, "Header")) {
    std::string host, header;
    const bool ok = ParseHostHeader(value, given, &host, &header, error);
    // The header may hold a secret taken from the environment, so its text is wiped before the
    // string is freed.
    SecureZero(header.data(), header.size());
    return ok;
  }
  if (Is(list, "Exclude") || Is(list, "Include") || Is(list, "Remap") || Is(list, "File")) {
    // Tried on rules of their own, which are then forgotten again.
    ClearAddressRules();
    const bool ok = AddRuleOf(list, value, error);
    ClearAddressRules();
    return ok;
  }
  return true;  // --accept and --warn are lintrove-cli's own to check
}

// All or nothing: the first value that fails stops the load, clears the rules and headers already
// added, and is named in `error`.
bool LoadRunRules(std::string* error) {
  ClearAddressRules();
  // A null host and header drop the headers of an earlier load, which would otherwise add up from
  // run to run.
  InternetAddHostHeader(hOpen, nullptr, nullptr);
  for (const RunList& list : kRunLists) {
    // Indices below this count come from the settings file. With two stored and one given, index 1
    // is reported as entry 2 of its key, while index 2 is reported by its flag and, for a header,
    // must name a variable.
    const size_t stored = StoredList(list).size();
    const std::vector<std::string> values = RunListValues(list);
    for (size_t i = 0; i < values.size(); ++i) {
      std::string why;
      bool ok = true;
      if (Is(list, "Header")) {
        std::string host, header;
        // The && keeps a header that failed to parse from being added.
        ok = ParseHostHeader(values[i], i >= stored, &host, &header, &why) &&
             InternetAddHostHeader(hOpen, host.c_str(), header.c_str());
        SecureZero(header.data(), header.size());
      } else {
        ok = AddRuleOf(list, values[i], &why);
      }
      if (!ok) {
        *error = i >= stored ? std::string(list.flag) + ": " + why
                             : std::string("[") + kRulesSection + "] " + list.key + std::to_string(i + 1) + ": " + why;
        ClearAddressRules();
        InternetAddHostHeader(hOpen, nullptr, nullptr);
        return false;
      }
    }
  }
  return true;
}
