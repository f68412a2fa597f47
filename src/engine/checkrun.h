// The check run: the program's main loop, driven by the dialog's Start
// (also Suspend and Resume), Clear and Quit commands.
#pragma once

#include "address/address.h"     // PosixToDriveForm
#include "engine/password.h"    // LoadStoredPassword
#include "platform/dialog.h"
#include "report/reportfile.h"  // pfnReportClosing
#include "state/globals.h"

struct CheckOutcome;

void RunStart(plat::HWND hdlg);
void RunClear(plat::HWND hdlg);
void RunQuit(plat::HWND hdlg);

// The full address of an item's address text into `out`, resolved against
// the run's base; 1 when the text is relative to the base. "/" is the base
// itself, as the empty text is, also on a local run, where a root reference
// would name the root of the drive. The run and every view of the queue
// resolve items through it.
int ItemAddress(const char* text, char (&out)[kUrlCap], bool* fits);

// A MaxLevel for this process instead of the settings value (the command
// line's --max-level); negative means none.
extern int nMaxLevelOverride;

// The result of an item that was not fetched (external links off).
constexpr DWORD kResultSkipped = 100;

// Called after each item is checked, with its index, the full address checked
// and the result (kResultSkipped for Skipped); for front ends that keep their
// own record.
extern void (*pfnItemChecked)(int index, const char* url, DWORD result);

// Reads the list a start address with a '#' names ("links.csv#2", or "#"
// for the built-in pair) into the queue: the list import's ImportList, set
// at start-up by the programs above it. Null: such an address starts no run.
extern int (*pfnImportList)(const char* file, int column);
// The same for a start list, one address a line: the list import's
// ImportLines.
extern int (*pfnImportLines)(const char* file);

// When set, a run reads its start items from this file (pfnImportLines)
// rather than from the address it was given, as a list import does.
extern const char* pszStartList;

// Called right after pfnItemChecked with what the item's check learnt beside
// its result (a skipped item's result is kResultSkipped); for front ends that
// tell failures apart.
extern void (*pfnItemOutcome)(int index, const CheckOutcome& outcome);

// Number of runs whose report was created (a run that could start).
extern unsigned nRunsStarted;

// Why the last run's report could not be created (an errno code), 0 when it
// was.
extern DWORD dwReportCreateError;



// The run's own state back to that of a process that has run nothing: no
// level, no referrer, no set-up or loop under way, no stored password kept,
// no run counted. The front end's hooks and the level override stay.
void ResetRunState();

// True while a run's loop has not returned (running, or suspended in the
// middle of an item).
bool RunLoopActive();
