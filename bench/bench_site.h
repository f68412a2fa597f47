// Generated sites and a headless run for the benchmarks.
#pragma once

#include <string>

// The body of page `i` of a generated site of `pages` pages: a few hundred
// bytes of text and links to pages 2i+1, 2i+2, i+1 and i-1 (when they exist),
// plus an anchor and a mailto link the scanner drops.
std::string GeneratedPage(int i, int pages);

// Runs a whole crawl from `address` through the headless dialog, with a fresh
// settings file in `dir` (holding `connections`) and the report written
// there. Returns the number of queue items checked.
int RunCrawl(const std::string& dir, const std::string& address, int connections = 8);
