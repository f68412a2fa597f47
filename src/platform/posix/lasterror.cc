// The thread's last error code and the system's text for an OS code.
#include <cerrno>
#include <cstring>

#include "base/bstr.h"
#include "platform/winapi.h"

namespace plat {

namespace {
thread_local DWORD g_lastError = 0;
}  // namespace

void SetLastError(DWORD code) { g_lastError = code; }

DWORD GetLastError() { return g_lastError; }

size_t FormatSystemMessage(DWORD code, char* buf, size_t cap) {
  if (cap == 0) return 0;
  buf[0] = 0;
  char text[256];
  // The GNU strerror_r returns a pointer that may or may not be `text`.
  const char* msg = strerror_r(static_cast<int>(code), text, sizeof text);
  if (msg == nullptr || std::strncmp(msg, "Unknown error", 13) == 0) return 0;
  bstr::FormatP(buf, cap, "%s\r\n", msg);
  return std::strlen(buf);
}

}  // namespace plat
