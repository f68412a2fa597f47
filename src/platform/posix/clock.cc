// Monotonic tick count and the report header's local time text.
#include <ctime>

#include "base/bstr.h"
#include "platform/winapi.h"

namespace plat {

// 2 s and 500000000 ns give 2500. The count returns to 0 after 4294967296 ms, about 49.7 days, so
// compare ticks by unsigned subtraction, which stays right across one wrap.
DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps like a 32-bit tick counter
}

void FormatLocalTime(char* buf, size_t cap) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The remainders keep the table indexes in range; tm_year counts from 1900, so 100 prints as
  // 2000.
  bstr::FormatP(buf, cap, "%s %s %02d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
}

}  // namespace plat
