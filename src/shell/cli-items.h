// What lintrove-cli keeps of each queue item as the run checks it, and the
// summary it gives from that.
#pragma once

#include <string>
#include <vector>

#include "platform/winapi.h"

/// One checked item, kept when its check returns: its text in the queue
/// (before the annotation), the full address checked and the result.
struct CliItem {
  bool checked = false;  // false for an item the run never reached
  std::string address;
  std::string url;
  plat::DWORD result = 0;  // 200, kResultSkipped, another status, or 0 when nothing opened
};

// Keeps the item at `index` of the queue (LB) as checked with `result`.
// REQUIRES: called before the item is annotated.
void RecordCliItem(std::vector<CliItem>* items, int index, const char* url, plat::DWORD result);

struct CliSummary {
  int checked = 0;  // fetched (or opened), whatever the result
  int failed = 0;   // checked with a result other than Ok (a 302 is fine with exclude302)
  int skipped = 0;  // not fetched: external links off
};

CliSummary Summarize(const std::vector<CliItem>& items, bool exclude302);
