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
/// that means 1 as `id` and the one that means 0 as `offId`. An option that
/// only the settings file and the command line hold has no control (`id` 0):
/// a number's flag takes the value (`noFlag` is nullptr), from `low` to
/// `high`; a switch has both flags. Either keeps the command line's value in
/// `given`.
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

// The run start: each option taken from its control into its global and
// written to the settings file, in the rows' order.
void CaptureRunOptions(plat::HWND hdlg);

// Sets the option's control to `on`, as a click would; one without a
// control is set for the next run, in place of the settings' value.
void SetRunOption(plat::HWND hdlg, const RunOption& option, bool on);

// A number's value for the next run, in place of the settings' one (which
// the run then saves). REQUIRES: option.given; low <= value <= high.
void SetRunValue(const RunOption& option, int value);

// The row whose --x or --no-x is `arg`, with *on telling which; nullptr when
// `arg` is neither flag of any row.
const RunOption* FindRunFlag(const char* arg, bool* on);
