// An address as the user is shown it.
#include "report/shown.h"

#include "base/addressform.h"
#include "base/bstr.h"
#include "platform/winapi.h"

const char* ShownAddress(const char* address, char* out, size_t cap) {
  if (IsDriveForm(address)) {
    if (!plat::HostPath(address, out, cap)) bTooLong = 1;
    return out;
  }
  if (!bstr::CopyP(out, cap, address)) bTooLong = 1;
  // A local run's base is a drive path: its relative texts name files.
  if (IsDriveForm(szBaseDom) && !IsAbsoluteAddress(address)) {
    for (char* p = out; *p; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
  return out;
}
