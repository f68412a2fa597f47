// An address as the user is shown it, in the report, the outputs and the
// window alike.
#pragma once

#include <cstddef>

#include "state/globals.h"

// An address or queue text as the user is shown it: a local file as the
// system names it (Z:\home\me\a.htm is /home/me/a.htm, through the drive
// mapping), a text of a local run relative to its base with '/' between its
// names (sub\page.htm is sub/page.htm); anything else as it is. Returns `out`
// (capacity `cap`, which must be at least 1); a name too long to show is cut.
const char* ShownAddress(const char* address, char* out, size_t cap);

// Room for any address shown: the longest address and a drive's folder.
constexpr size_t kShownCap = kUrlCap + 4096;

template <size_t N>
const char* ShownAddress(const char* address, char (&out)[N]) {
  return ShownAddress(address, out, N);
}
