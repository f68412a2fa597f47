// What the command-line tool reads back from the queue at the end of a run.
#pragma once

#include <string>
#include <vector>

struct CliSummary {
  int checked = 0;  // fetched (or opened), whatever the result
  int failed = 0;   // checked with a result other than Ok (a 302 is fine with exclude302)
  int skipped = 0;  // not fetched: external links off
};

CliSummary SummarizeQueue(bool exclude302);

// Writes the queue as a JSON array, one object per item in queue order, with
// the keys address, url, referrer, depth and result. `urls` holds the full
// address checked for each item (by index). Returns false with errno set when
// the file cannot be written.
bool WriteQueueJson(const char* path, const std::vector<std::string>& urls);

// `text` as a JSON string literal: quotes, backslashes and control characters
// escaped, invalid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& text);
