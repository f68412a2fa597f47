// The run options: every check box and radio pair of the main dialog that a
// run reads, with the global it sets, the settings key it is saved under and
// the command-line flags that turn it on and off. One row per option drives
// the dialog start, the run start's capture and save, and lintrove-cli's
// parsing and help text.
#pragma once

#include <cstddef>
#include <span>

#include "platform/dialog.h"

/// One run option. A check box has `offId` 0; a radio pair has the button
/// that means 1 as `id` and the one that means 0 as `offId`. A number that
/// only the settings file holds has no control (`id` 0): its flag takes the
/// value (`noFlag` is nullptr), from `low` to `high`.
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
  int* given = nullptr;    // a number: the value given for the next run, -1 for none
};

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

// Sets the option's control to `on`, as a click would.
void SetRunOption(plat::HWND hdlg, const RunOption& option, bool on);

// A number's value for the next run, in place of the settings' one (which
// the run then saves). REQUIRES: option.given; low <= value <= high.
void SetRunValue(const RunOption& option, int value);

// The row whose --x or --no-x is `arg`, with *on telling which; nullptr when
// `arg` is neither flag of any row.
const RunOption* FindRunFlag(const char* arg, bool* on);
