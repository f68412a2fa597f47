// Files. Program paths keep their drive form (C:\site\index.htm); here a
// drive path X:\a\b maps to /a/b, or below $LINTROVE_DRIVE_X when that names a
// directory. Only regular files are opened, so a path can never make a check
// block on a FIFO or read a device forever.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/bstr.h"
#include "platform/winapi.h"

namespace plat {

namespace {

// Whole seconds are widened before the multiplication, so 2 s and 5 ns give 2000000005.
// Nanoseconds since 1970 fit a signed 64-bit value until the year 2262.
long long Nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The shift by one keeps descriptor 0 from becoming a null handle: 0 travels as 1, 3 as 4. ToFd
// takes the one off again.
HANDLE FromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

// Null and INVALID_HANDLE_VALUE both come back as -1, which callers test for or let the system
// call refuse with EBADF.
int ToFd(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(h) - 1);
}

// errno for a path that names something other than a regular file or a
// directory (a FIFO, a device).
constexpr int ENOTREG = ENODEV;

// Opens `path` with `flags` (which carry O_NONBLOCK, so a FIFO never blocks
// the open) and keeps it only when it is a regular file; then the descriptor
// blocks again. On failure returns -1 with errno set (EISDIR for a directory,
// ENOTREG for anything else that is not a regular file).
int OpenRegular(const char* path, int flags) {
  int fd = ::open(path, flags, 0644);
  if (fd < 0) return -1;
  struct stat st{};
  // The check is made on the open descriptor, not on the name, so the file tested is the file used
  // even if the path is replaced meanwhile. When fstat itself fails, `st` is still zeroed and the
  // error becomes ENOTREG.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : ENOTREG;
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = err;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool IsDrivePath(const char* name) {
  char c = name[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':';
}

}  // namespace

// REQUIRES: `cap` is at least 1. With LINTROVE_DRIVE_C set to /srv/web/, c:\site\a.htm becomes
// /srv/web/site/a.htm; with it unset, /site/a.htm. A name without a drive is copied as it is,
// backslashes included. On false the result did not fit and must not be used as a path.
bool HostPath(const char* name, char* out, size_t cap) {
  if (!IsDrivePath(name)) return bstr::CopyP(out, cap, name);
  char letter = name[0] >= 'a' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
  char var[] = "LINTROVE_DRIVE_X";
  // The last character before the terminating zero, the X, gives way to the upper-cased drive
  // letter.
  var[sizeof var - 2] = letter;
  const char* root = std::getenv(var);
  if (root == nullptr) root = "";
  out[0] = 0;
  bool ok = bstr::CopyP(out, cap, root);
  size_t len = std::strlen(out);
  while (len > 0 && out[len - 1] == '/') out[--len] = 0;  // the rest brings its own separator
  const char* rest = name + 2;
  // C:a.htm has no separator of its own and is taken from the drive's root, as is a bare C:, which
  // becomes "/" when no root is set.
  if (*rest != '\\' && *rest != '/') ok = bstr::AppendP(out, cap, "/") && ok;
  size_t at = std::strlen(out);
  for (; *rest && ok; ++rest) {
    // One byte stays free for the terminator: a `cap` of 8 holds at most 7 characters.
    if (at + 1 >= cap) {
      ok = false;
      break;
    }
    out[at++] = (*rest == '\\') ? '/' : *rest;
  }
  out[at < cap ? at : cap - 1] = 0;
  return ok;
}

// Works on the text alone: "." and ".." stay and links are not followed. Returns the length, or 0
// with an empty `out` when the path does not fit; the size needed is not reported.
DWORD GetFullPathName(const char* name, DWORD cap, char* out) {
  if (cap == 0) return 0;
  out[0] = 0;
  char host[4096];
  if (!HostPath(name, host, sizeof host)) return 0;
  bool fits;
  if (host[0] == '/') {
    fits = bstr::CopyP(out, cap, host);
  } else {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 0;
    // The separator is left out when the working directory is "/", which would otherwise give
    // "//a.htm".
    fits = bstr::FormatP(out, cap, "%s%s%s", cwd, cwd[std::strlen(cwd) - 1] == '/' ? "" : "/", host);
  }
  if (!fits) {
    out[0] = 0;
    return 0;
  }
  return static_cast<DWORD>(std::strlen(out));
}

DWORD GetFileAttributes(const char* name) {
  char path[4096];
  if (!HostPath(name, path, sizeof path)) {
    SetLastError(ENAMETOOLONG);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st{};
  // Follows links, so a link to a folder counts as a folder and a dangling one as missing. A FIFO
  // or device reports as normal here, though CreateFile refuses it.
  if (::stat(path, &st) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

HANDLE CreateFile(const char* name, DWORD access, DWORD /*share*/, void* /*security*/,
                  DWORD disposition, DWORD /*attributes*/, HANDLE /*templ*/) {
  char path[4096];
  if (!HostPath(name, path, sizeof path)) {
    SetLastError(ENAMETOOLONG);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | O_NONBLOCK;
  // Used by the two creating dispositions, which need write access whatever `access` says; it only
  // decides whether reading is possible too.
  const int mode = (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  if (disposition == CREATE_NEW) {
    // An existing name, even a dangling link, fails with EEXIST, so one of two racing creators
    // wins.
    flags |= mode | O_CREAT | O_EXCL | O_NOFOLLOW;
  } else if (disposition == CREATE_ALWAYS) {
    flags |= mode | O_CREAT | O_TRUNC;
  } else if (access & GENERIC_WRITE) {
    // Every other disposition opens an existing file and never creates one. Writing asks for read
    // permission as well.
    flags |= O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  int fd = OpenRegular(path, flags);
  if (fd < 0) {
    // A directory, FIFO or device is not a file we read: it fails as a missing one.
    SetLastError(errno == EISDIR || errno == ENOTREG ? ENOENT : static_cast<DWORD>(errno));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(0);
  return FromFd(fd);
}

FILE* OpenTextFile(const char* name) {
  char path[4096];
  if (!HostPath(name, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = OpenRegular(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EISDIR is passed on here, where CreateFile turns it into ENOENT. Errors of this function are
    // in errno, not in the last error.
    if (errno == ENOTREG) errno = ENOENT;
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return f;
}

// Makes one read, which may return fewer bytes than asked for. The end of the file is TRUE with
// `*read` at 0.
BOOL ReadFile(HANDLE h, void* buf, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  if (read) *read = 0;
  int fd = ToFd(h);
  if (fd < 0) {
    SetLastError(EBADF);
    return FALSE;
  }
  ssize_t n;
  do {
    n = ::read(fd, buf, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buf, DWORD toWrite, DWORD* written, void* /*overlapped*/) {
  if (written) *written = 0;
  int fd = ToFd(h);
  if (fd < 0) {
    SetLastError(EBADF);
    return FALSE;
  }
  const char* p = static_cast<const char*>(buf);
  DWORD done = 0;
  // A short write goes on where it stopped: if 4 of 10 bytes were taken, the next call offers the
  // other 6. On failure `*written` tells how many got through.
  while (done < toWrite) {
    ssize_t n = ::write(fd, p + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of no bytes counts as EIO, since repeating it could loop forever.
    if (n <= 0) {
      SetLastError(static_cast<DWORD>(n < 0 ? errno : EIO));
      if (written) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
  struct stat st{};
  int fd = ToFd(h);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(fd < 0 ? EBADF : static_cast<DWORD>(errno));
    if (high) *high = 0;
    return 0xFFFFFFFFu;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file of 5 GiB (0x140000000) gives a high half of 1 and returns 0x40000000.
  if (high) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE h, long distance, long* high, DWORD method) {
  int fd = ToFd(h);
  off_t offset = static_cast<off_t>(distance);
  // The halves are added, so a high of 1 and a distance of 0x40000000 seek to 5 GiB.
  if (high) offset += static_cast<off_t>(*high) << 32;
  if (fd < 0 || method != FILE_BEGIN) {
    SetLastError(fd < 0 ? EBADF : EINVAL);
    return 0xFFFFFFFFu;
  }
  off_t at = ::lseek(fd, offset, SEEK_SET);
  if (at < 0) {
    SetLastError(static_cast<DWORD>(errno));
    return 0xFFFFFFFFu;
  }
  if (high) *high = static_cast<long>(static_cast<uint64_t>(at) >> 32);
  return static_cast<DWORD>(at);
}

BOOL FlushFileBuffers(HANDLE h) {
  int fd = ToFd(h);
  if (fd < 0 || ::fsync(fd) != 0) {
    SetLastError(fd < 0 ? EBADF : static_cast<DWORD>(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  int fd = ToFd(h);
  // Not repeated on EINTR as reads are: Linux has freed the number by then, and another thread may
  // already own it.
  if (fd < 0 || ::close(fd) != 0) {
    SetLastError(fd < 0 ? EBADF : static_cast<DWORD>(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFile(const char* name) {
  char path[4096];
  if (!HostPath(name, path, sizeof path)) {
    SetLastError(ENAMETOOLONG);
    return FALSE;
  }
  // Removes a link itself, not its target. Handles already open on the file keep working.
  if (::unlink(path) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileIdentity(HANDLE h, FileIdentity* out) {
  struct stat st{};
  if (::fstat(ToFd(h), &st) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->number = static_cast<unsigned long long>(st.st_ino);
  out->size = static_cast<unsigned long long>(st.st_size);
  out->written = Nanoseconds(st.st_mtim);
  out->changed = Nanoseconds(st.st_ctim);
  return TRUE;
}

unsigned ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this thread may run on: 2 when it is bound to 2
  // of 16. The online count is the fallback, and the result is never 0.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void NameThisThread(const char* name) {
  // Linux takes thread names of at most 15 bytes and a zero, and refuses longer ones instead of
  // cutting them.
  char kept[16];
  bstr::CopyN(kept, name, sizeof kept - 1);
  ::pthread_setname_np(::pthread_self(), kept);
}

// Same epoch and unit as the times from GetFileWriteTime and GetFileIdentity, so they can be
// compared. It may jump when the system clock is set.
long long FileClockNow() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

BOOL GetFileWriteTime(const char* name, long long* nanoseconds) {
  char path[4096];
  if (!HostPath(name, path, sizeof path)) {
    SetLastError(ENAMETOOLONG);
    return FALSE;
  }
  struct stat st{};
  // A link gives its own time, not its target's.
  if (::lstat(path, &st) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  *nanoseconds = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return TRUE;
}

namespace {
// The one folder lock of the process, -1 when none is held. A plain int, so locking and unlocking
// belong to one thread at a time.
int g_folderLock = -1;
}

BOOL LockFolder(const char* dir) {
  // Refused even for the same folder: a second open has its own flock and would wait for the first
  // forever.
  if (g_folderLock >= 0) {
    SetLastError(EDEADLK);
    return FALSE;
  }
  char path[4096];
  if (!HostPath(dir, path, sizeof path)) {
    SetLastError(ENAMETOOLONG);
    return FALSE;
  }
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(errno));
    return FALSE;
  }
  // Waits without a time limit while another process holds the folder.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks still lets the name be picked; the
    // exclusive creation keeps two runs from one file.
    break;
  }
  g_folderLock = fd;
  return TRUE;
}

void UnlockFolder() {
  if (g_folderLock < 0) return;
  ::close(g_folderLock);  // closing lets the flock go
  g_folderLock = -1;
}

}  // namespace plat
