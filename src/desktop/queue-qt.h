// The queue's rows as a results view, in the desktop program: columns that
// sort, a filter and a find box, next and previous failure, a line of counts,
// a row's tooltip, opening its address, copying and exporting. The rows and
// what is done with them are queue-qt.cc; the view is results-qt.cc.
#pragma once

#include <string>

#include "ci/ci.h"
#include "platform/dialog.h"

class QTreeView;

/// What a row of the queue stands for, read from the queue as it is.
struct QueueRow {
  std::string address;  // the full address, as the report names it
  // "404 Not found", "Ok", "Skipped", "0 <why>", "301 → 404 Not found" (a
  // redirect judged by its target); empty while not checked
  std::string result;
  std::string foundOn;  // the full address of the page it was found on; empty for a start item
  bool checked = false;
  // Checked with a failure kind (a redirect whose target fails included;
  // never a 302 when those are excluded).
  bool failed = false;
  bool redirect = false;  // a followed redirect, whatever its target answered
  LinkKind kind = LinkKind::kOk;  // once checked
};

// The row at `index` of the dialog's queue (the queue's own order); false
// for no such row.
bool ReadQueueRow(plat::HWND dlg, int index, QueueRow* row);

// The row's tooltip: its full address, its result and the page it was found
// on, one a line.
std::string QueueRowTip(const QueueRow& row);

// The failures of the queue in its order, one a line: address, result and
// the page it was found on, separated by tabs (a tab or line end inside a
// field becomes a blank), so that the lines paste into a spreadsheet.
std::string QueueFailures(plat::HWND dlg);

// The rows the view shows, in the order it shows them, as CSV (RFC 4180:
// a header row, fields quoted where they hold a comma, a quote or a line
// end, lines ended by CR LF; UTF-8 without a byte order mark).
std::string QueueViewCsv(plat::HWND dlg);

// Writes QueueViewCsv to `path`, replacing it whole once complete; false
// with `error` saying why.
bool ExportQueueView(plat::HWND dlg, const std::string& path, std::string* error);

// Opens `address` with the shell's open action: a web address, or a local
// file's path; false (nothing started) for any other kind of address. A
// message says so when no program could take it.
bool OpenQueueAddress(plat::HWND dlg, const std::string& address);

// Says that no program could open `target` (a path or an address), with a
// Copy button for it. The report and the author's address get their own
// texts.
void SayNotOpened(plat::HWND dlg, const char* target);

// The full path of the last report; "" when there is none on disk.
std::string LastReportPath();

// True for a local file's address as the queue shows it: a drive form
// ("C:\\...") or a POSIX path.
bool IsLocalFile(const std::string& address);

// The view that shows the queue; nullptr before InstallQueueActions.
QTreeView* ResultsViewOf(plat::HWND dlg);

// The line of counts under the list ("12 checked: 9 ok, 3 broken").
std::string QueueCountsText(plat::HWND dlg);

// Puts the results view in the list's place (see InstallQueueActions).
void InstallResultsView(plat::HWND dlg);

// Shows the dialog's queue as the results view: the list's place holds
// the bar (filter, find, previous and next failure, Export), the view with
// its columns and the counts line. Puts the tooltip, double-click and Enter
// (open the row's address), F8 and Shift+F8, and the context menu on it,
// and keeps what each item's check learnt for its result and kind.
void InstallQueueActions(plat::HWND dlg);
