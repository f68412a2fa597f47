// The report file's life: created under the first free number (or, with
// read-only settings, the first free name), closed, and opened for the user.
// What goes into it is report.h's.
#pragma once

#include "platform/dialog.h"
#include "platform/winapi.h"

// Called with the open report (readable, at any position) as a run's report
// is about to be closed, after its last line; for front ends that show it.
extern void (*pfnReportClosing)(plat::HANDLE report);

// The report number the settings hold, brought into 0..99 whatever they hold.
unsigned StoredLogNumber();

// Creates the report under the first free number from `n` on, into szLog:
// an old report of the name is removed first, then the new file is created
// exclusively, never through a link. A name that another run claimed in
// between goes to that run, and the next number is tried; a name that cannot
// be removed (another user's file or link in a shared folder, a directory)
// stops the run. On success sets *used; on failure returns
// INVALID_HANDLE_VALUE with the last error set.
plat::HANDLE CreateReport(unsigned n, unsigned* used);

// With read-only settings the report takes the first name from lintrv00.LOG
// that is not in the working folder, and when all hundred are, the oldest of
// them is replaced. The folder's lock keeps runs side by side from picking one
// name; the exclusive creation keeps a report of another kind of run whole.
// On success sets *used; on failure returns INVALID_HANDLE_VALUE with the
// last error set.
plat::HANDLE CreateReportInFreeName(unsigned* used);

// The report closed and opened for the user (a viewer, else an editor, else
// a message saying where it is). A report that did not reach the disk whole
// is said to be cut.
void CloseReport(plat::HWND hdlg);

// The system's text for an errno code, without a line end.
const char* ErrorText(plat::DWORD code, char (&text)[200]);
