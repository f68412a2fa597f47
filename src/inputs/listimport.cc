// The list import.
#include "inputs/listimport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/bstr.h"
#include "engine/listbox.h"
#include "platform/dialog.h"
#include "state/globals.h"

bool (*pfnTakeStartItem)(const char* address) = nullptr;

namespace {

FILE* OpenList(const char* szFile) {
  FILE* f = plat::OpenTextFile(szFile);
  if (f == nullptr) {
    int err = errno;
    char text[200];
    bstr::Copy(szBuf, strerror_r(err, text, sizeof text));
    plat::MessageBox(nullptr, szFile, szBuf, plat::MB_OK);
  }
  return f;
}

// Queues one address of a list as a start item, unless it cannot be queued
// or the filter passes it over.
void QueueStart(const char* field) {
  // A field too long to be queued with its annotation is passed over, never
  // cut; so is one holding a tab, which would read as an annotation, or a
  // line end, which would break the report's and the JSON's lines.
  if (std::strlen(field) > kMaxQueuedText || std::strpbrk(field, "\t\r\n") != nullptr || LB == nullptr ||
      LB->GetCount() >= nMaxQueue) {
    return;
  }
  if (pfnTakeStartItem != nullptr && !pfnTakeStartItem(field)) return;
  int index = LB->AddString(field);
  LB->SetItemData(index, PackData(kStartItem, false));
}

}  // namespace

int ImportList(const char* szFile, int pos) {
  FILE* f = OpenList(szFile);
  if (f == nullptr) return -1;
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
    QueueStart(p + 1);
  }
  std::fclose(f);
  return 0;
}

int ImportLines(const char* szFile) {
  FILE* f = OpenList(szFile);
  if (f == nullptr) return -1;
  bool whole = true;  // the read begins a line
  bool first = true;
  while (std::fgets(fBuf, static_cast<int>(kReadBlock), f) != nullptr) {
    const size_t n = std::strlen(fBuf);
    const bool ends = n > 0 && fBuf[n - 1] == '\n';
    const bool begins = whole;
    whole = ends;
    // The rest of a line longer than a read is no address of its own, and
    // the line it belongs to is too long to be queued.
    if (!begins || !ends) {
      if (!(begins && std::feof(f))) continue;  // a last line without its line end is whole
    }
    char* p = fBuf;
    if (first && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // a byte order mark
    first = false;
    while (*p == ' ' || *p == '\t') ++p;
    char* e = fBuf + n;
    while (e > p && (e[-1] == '\n' || e[-1] == '\r' || e[-1] == ' ' || e[-1] == '\t')) --e;
    *e = 0;
    if (*p == 0 || *p == '#') continue;
    QueueStart(p);
  }
  std::fclose(f);
  return 0;
}
