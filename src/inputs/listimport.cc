// The list import.
#include "inputs/listimport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/bstr.h"
#include "engine/globals.h"
#include "engine/listbox.h"
#include "platform/dialog.h"

int ImportList(const char* szFile, int pos) {
  FILE* f = plat::OpenTextFile(szFile);
  if (f == nullptr) {
    int err = errno;
    char text[200];
    bstr::Copy(szBuf, strerror_r(err, text, sizeof text));
    plat::MessageBox(nullptr, szFile, szBuf, plat::MB_OK);
    return -1;
  }
  if (pos < 0) pos = 0;
  bool bStart = true;
  // Lines of up to 8191 characters are read whole, longer ones in parts.
  while (std::fgets(fBuf, static_cast<int>(kReadBlock), f) != nullptr) {
    if (bStart) {
      if (fBuf[0] != '2') continue;
      bStart = false;
    }
    char* p = fBuf;
    bool found = true;
    for (int k = 0; k < pos; ++k) {
      p = std::strchr(p + 1, ';');
      if (p == nullptr) {
        found = false;
        break;
      }
    }
    if (!found || p[1] == 0 || p[1] == ';') continue;
    char* q = std::strchr(p + 1, ';');
    if (q == nullptr) continue;
    *q = 0;
    const char* field = p + 1;
    // A field too long to be queued with its annotation is passed over, never
    // cut; so is one holding a tab, which would read as an annotation, or a
    // line end, which would break the report's and the JSON's lines.
    if (std::strlen(field) > kMaxQueuedText || std::strpbrk(field, "\t\r\n") != nullptr || LB == nullptr ||
        LB->GetCount() >= nMaxQueue) {
      continue;
    }
    int index = LB->AddString(field);
    LB->SetItemData(index, PackData(kStartItem, false));
  }
  std::fclose(f);
  return 0;
}
