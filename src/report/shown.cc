// An address as the user is shown it.
#include "report/shown.h"

#include "address/address.h"
#include "base/addressform.h"
#include "base/bstr.h"
#include "platform/winapi.h"

const char* ShownAddress(const char* address, char* out, size_t cap) {
  if (IsDriveForm(address)) {
    // A file above the base ("Z:\\site\\docs\\..\\a.css") is shown by its own name.
    char tidied[kUrlCap];
    const bool whole = bstr::Copy(tidied, address);
    if (whole) TidyFileName(tidied);
    if (!plat::HostPath(whole ? tidied : address, out, cap)) bTooLong = 1;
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
