// The queue's rows as something to act on, in the desktop program: a row's
// tooltip, opening its address, and its context menu.
#pragma once

#include <string>

#include "platform/dialog.h"

/// What a row of the queue stands for, read from the queue as it is.
struct QueueRow {
  std::string address;  // the full address, as the report names it
  std::string result;   // "404 Not found", "Ok", "Skipped", "0 <why>"; empty while not checked
  std::string foundOn;  // the full address of the page it was found on; empty for a start item
  bool checked = false;
  bool failed = false;  // checked, neither Ok nor Skipped (nor a 302 when those are excluded)
};

// The row at `index` of the dialog's queue; false for no such row.
bool ReadQueueRow(plat::HWND dlg, int index, QueueRow* row);

// The row's tooltip: its full address, its result and the page it was found
// on, one a line.
std::string QueueRowTip(const QueueRow& row);

// The failures of the queue, one a line: address, result and the page it was
// found on, separated by tabs.
std::string QueueFailures(plat::HWND dlg);

// Opens `address` with the shell's open action: a web address, or a local
// file's path; false (nothing started) for any other kind of address. A
// message says so when no program could take it.
bool OpenQueueAddress(plat::HWND dlg, const std::string& address);

// Puts the tooltip, double-click and Enter (open the row's address) and the
// context menu (Copy address, Open, Open the page it was found on, Copy all
// failures) on the dialog's queue, and keeps the reason each failing item
// gave for the tooltip.
void InstallQueueActions(plat::HWND dlg);
