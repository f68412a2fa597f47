// The list import.
#include "inputs/listimport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/globals.h"
#include "engine/listbox.h"
#include "platform/bstr.h"
#include "platform/dialog.h"

namespace {

// Opens a list file for reading: regular files only, so a FIFO or a device
// named as a list never blocks the start.
FILE* OpenList(const char* name) {
  char path[4096];
  if (!plat::HostPath(name, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

int ReadFile(const char* szFile, int pos) {
  FILE* f = OpenList(szFile);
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
  while (std::fgets(fBuf, 8192, f) != nullptr) {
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
    // cut; so is one holding a tab, which would read as an annotation.
    if (std::strlen(field) > kMaxQueuedText || std::strchr(field, '\t') != nullptr || LB == nullptr || LB->GetCount() >= kMaxQueueItems) {
      continue;
    }
    int index = LB->AddString(field);
    LB->SetItemData(index, 0xFFFF0000u);
  }
  std::fclose(f);
  return 0;
}
