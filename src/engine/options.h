// The run options: every check box and radio pair of the main dialog that a
// run reads, and the numbers, switches and texts that only the settings file
// holds, with the global it sets, the settings key it is saved under and the
// command-line flags that set it or turn it on and off. One row per option drives
// the dialog start, the run start's capture and save, and lintrove-cli's
// parsing and help text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/dialog.h"

/// One run option. A check box has `offId` 0; a radio pair has the button
/// that means 1 as `id` and the one that means 0 as `offId`. An option that
/// only the settings file and the command line hold has no control (`id` 0):
/// a switch has both flags and the value given for the next run in `given`;
/// a number's flag takes the value (`noFlag` is nullptr), from `low` to
/// `high`; a text (`text` set, `global` nullptr) is held in `text` and its
/// flag takes it too, given for the next run in `givenText` (both of kUrlCap).
struct RunOption {
  int id;
  int offId;
  int* global;             // 0 or 1 (a number: its value) while a run holds it
  const char* key;         // in [Init]
  const char* flag;        // --x: turns the option on (a number: --x N sets it)
  const char* noFlag;      // --no-x: turns it off
  int def;                 // when the settings hold no value...
  const char* defaultKey;  // ...or the value of this key, when given and present
  int help;                // message id of the option's line in the help text
  int low = 0;             // a number's range; a value outside it counts as `def`
  int high = 1;
  int* given = nullptr;    // a number or switch: the value given for the next run, -1 for none
  char* text = nullptr;       // a text: its value while a run holds it
  char* givenText = nullptr;  // a text: the value given for the next run (when *given is 1)
  const char* metavar = "N";  // what the flag takes, in the help text
};

// The capacity of a text option's buffers.
constexpr size_t kRunTextCap = 260;

// The rows, in the order the run start saves them.
std::span<const RunOption> RunOptions();

// The dialog start: each option read from the settings file into its global
// and shown on its control. A radio pair whose stored value is neither 0 nor
// 1 shows both buttons clear.
void LoadRunOptions(plat::HWND hdlg);

// Whether the run start saves the options it runs with (1: the desktop
// program, and lintrove-cli with --save) or uses them for that run alone (0).
// What the program keeps as state rather than as a choice (the report number,
// the address history, a stored login) is recorded either way.
extern int bSaveOptions;

// The run start: each option taken from its control into its global and,
// while bSaveOptions, written to the settings file, in the rows' order.
void CaptureRunOptions(plat::HWND hdlg);

// Saves one run setting that has no row (the time-out) as the rows are
// saved: written only while bSaveOptions.
void SaveRunSetting(const char* key, const char* value);

// The cache's options for the next run, given on the command line in place
// of the settings' (nullptr: none given). Saved like the rows.
extern const char* pszCacheGiven;
extern const char* pszCacheSizeGiven;
extern const char* pszCacheMaxAgeGiven;
extern const char* pszCacheMaxAgeInsideGiven;
// Whether a run without a stored or given cache file uses the one in the
// program's configuration folder (the desktop program).
extern int bCacheInConfigFolder;

// The run start: the cache's options (Cache, CacheSize, CacheMaxAge and
// CacheMaxAgeInside of [Init]) into the cache's globals, each given one
// saved while bSaveOptions. A stored value that is no number or age counts
// as its default.
void CaptureCacheOptions();

// Sets the option's control to `on`, as a click would; one without a
// control is set for the next run, in place of the settings' value.
void SetRunOption(plat::HWND hdlg, const RunOption& option, bool on);

// A number's value for the next run, in place of the settings' one (which
// the run then saves). REQUIRES: option.given; low <= value <= high.
void SetRunValue(const RunOption& option, int value);

// A text's value for the next run, in place of the settings' one (which the
// run then saves). False when it is longer than the option holds.
// REQUIRES: option.text.
bool SetRunText(const RunOption& option, const char* value);

// The row whose --x or --no-x is `arg`, with *on telling which; nullptr when
// `arg` is neither flag of any row.
const RunOption* FindRunFlag(const char* arg, bool* on);

/// A run list: an option that holds several values, kept in the settings
/// file's [Rules] section under its key numbered from 1 (Exclude1=,
/// Exclude2=, ...; the list ends at the first number missing). Its flag adds
/// one value for one run: what the command line gives applies to that run
/// only, beside the settings' list.
struct RunList {
  const char* flag;       // --x VALUE
  const char* key;        // "Exclude" for Exclude1, Exclude2, ...
  const char* valueName;  // the value's name in the help text
  int help;               // message id of the option's line in the help text
};

constexpr char kRulesSection[] = "Rules";
constexpr int kMaxListEntries = 1000;
constexpr size_t kListValueCap = 1024;

// The rows, in the order the help text names them.
std::span<const RunList> RunLists();

// The row whose flag is `arg`; nullptr when none is.
const RunList* FindRunList(const char* arg);

// The list's values in the settings file (szIni), in order.
std::vector<std::string> StoredList(const RunList& list);

// Values of the list for the next run beside the settings' (lintrove-cli's
// command line); they are never saved.
void SetRunListGiven(const RunList& list, std::vector<std::string> values);

// The settings' values of the list, then those given for the run.
std::vector<std::string> RunListValues(const RunList& list);

// Checks one value of a list as the run will take it, a value given on the
// command line (`given`) more strictly than a stored one: a header's value
// must then come from an environment variable. False with `error` saying
// why.
bool CheckRunListValue(const RunList& list, const std::string& value, bool given, std::string* error);

// The run start: the address rules (exclude, include, remap and the rules
// files) and the headers for single hosts, from every list's values. False
// with `error` (the option or key, and why) when one is refused; the run
// then does not start.
bool LoadRunRules(std::string* error);
