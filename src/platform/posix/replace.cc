// Whole files: the one replacement (a new file renamed over the old), and the
// rules by which an output of the program reaches the name the user gave.
//
// Every decision about an output is taken on a descriptor of its folder and
// the entry found there without following it: another user who can write to
// the folder cannot swap a link in between the look and the write, and the
// rename replaces whatever stands under the name, never what it points to.
#include "platform/posix/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/winapi.h"

namespace plat {

namespace {

// How many symbolic links an output's name may pass through, as the kernel
// allows for a path.
constexpr int kMaxLinks = 40;

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes `fd` and gives back `ok`, with errno from the close when only that
// failed (a file system may report a lost write there).
bool CloseKeeping(int fd, bool ok) {
  const int err = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = err;
  return ok;
}

// Six letters or digits for a temporary name, as mkstemp makes them.
void RandomSuffix(char (&out)[7]) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock and the process tell names apart
    // well enough, since the name is created exclusively and tried again.
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    static unsigned serial = 0;
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^ (++serial * 0x9E3779B97F4A7C15ull);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(x);
      x = (x >> 8) | (x << 56);
    }
  }
  for (size_t i = 0; i < sizeof bytes; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  out[6] = 0;
}

/// Where an output goes once its name has been looked at: through a
/// descriptor the caller already holds, in place into what the name stands
/// for (a device, the user's own FIFO), or by replacing the entry `name` of
/// the folder `dirFd`.
struct OutputTarget {
  enum Way { kDescriptor, kInPlace, kReplace };
  Way way = kReplace;
  int fd = -1;     // kDescriptor: the descriptor to write to
  int dirFd = -1;  // kInPlace, kReplace: the folder, owned by the target
  std::string name;
  struct stat st{};  // kInPlace: what the name stood for when it was looked at

  OutputTarget() = default;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget() {
    if (dirFd >= 0) ::close(dirFd);
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N
// stands for, or -1. Such a name is a file the shell opened for us
// (`--markdown /dev/stdout >> summary.md`): written through the descriptor,
// as it was opened, it is neither truncated nor replaced.
int DescriptorOf(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (!IsDigit(path[i])) return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// A folder that users other than its owner may add names to: one with the
// sticky bit (as /tmp) or writable by everyone.
bool IsShared(const struct stat& folder) { return (folder.st_mode & (S_ISVTX | S_IWOTH)) != 0; }

// Looks at what `path` names and decides where its output goes. On success
// fills `out`. On failure returns false with errno set; a name that another
// user may have put there fails with EPERM and `risk` saying why.
bool FindOutputTarget(const char* path, OutputTarget* out, OutputNameRisk* risk) {
  *risk = OutputNameRisk::kNone;
  std::string current = path;
  if (const int fd = DescriptorOf(current); fd >= 0) {
    out->way = OutputTarget::kDescriptor;
    out->fd = fd;
    return true;
  }
  const uid_t me = ::geteuid();
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    const size_t slash = current.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
    std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    if (name.empty()) name = ".";  // "out/" names the folder itself
    if (out->dirFd >= 0) ::close(out->dirFd);
    out->dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out->dirFd < 0) return false;
    struct stat dir{}, st{};
    if (::fstat(out->dirFd, &dir) != 0) return false;
    out->name = name;
    if (::fstatat(out->dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      out->way = OutputTarget::kReplace;  // a new name
      return true;
    }
    auto refuse = [risk](OutputNameRisk why) {
      *risk = why;
      errno = EPERM;
      return false;
    };
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != me) return refuse(OutputNameRisk::kLinkOfOtherUser);
      if (IsShared(dir)) return refuse(OutputNameRisk::kLinkInSharedFolder);
      // The user's own link in a folder of their own: what it names gets the
      // output, under the same rules.
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(out->dirFd, name.c_str(), target, sizeof target - 1);
      if (n < 0) return false;
      target[n] = 0;
      current = target[0] == '/' ? std::string(target) : folder + "/" + target;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISFIFO(st.st_mode)) {
      if (st.st_uid != me) return refuse(OutputNameRisk::kFifoOfOtherUser);
      if (IsShared(dir)) return refuse(OutputNameRisk::kFifoInSharedFolder);
    } else if (S_ISREG(st.st_mode)) {
      if (st.st_uid != me && IsShared(dir)) return refuse(OutputNameRisk::kOtherUsersFile);
      out->way = OutputTarget::kReplace;
      return true;
    }
    // A device (only the system makes those), a socket (which cannot be
    // opened) or the user's own FIFO: written in place.
    out->way = OutputTarget::kInPlace;
    out->st = st;
    return true;
  }
  errno = ELOOP;
  return false;
}

// Writes into what the target's name stands for. The open does not wait for
// a FIFO's reader: a FIFO nobody reads is an error (ENXIO), not a hang.
bool WriteInPlace(const OutputTarget& target, const char* data, size_t size) {
  const int fd = ::openat(target.dirFd, target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_dev != target.st.st_dev || st.st_ino != target.st.st_ino) {
    // Something else took the name since it was looked at.
    ::close(fd);
    errno = EAGAIN;
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return CloseKeeping(fd, WriteAll(fd, data, size));
}

}  // namespace

bool ReplaceWholeFileAt(int dirFd, const char* name, std::string_view data, int mode, struct stat* st) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[7];
    RandomSuffix(suffix);
    temp = std::string(name) + kReplaceTempMark + suffix;
    fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode == kUmaskMode ? 0666 : 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  auto fail = [&] {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlinkat(dirFd, temp.c_str(), 0);
    errno = err;
    return false;
  };
  if (mode != kUmaskMode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail();
  if (!WriteAll(fd, data.data(), data.size())) return fail();
  if (::fsync(fd) != 0) return fail();
  if (st != nullptr && ::fstat(fd, st) != 0) return fail();
  const int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail();
  if (::renameat(dirFd, temp.c_str(), dirFd, name) != 0) return fail();
  // Make the rename itself durable; the old or the new file is whole either way.
  const int sync = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sync >= 0) {
    ::fsync(sync);
    ::close(sync);
  }
  return true;
}

bool ReplaceWholeFile(const char* path, std::string_view data, int mode, struct stat* st) {
  const std::string whole = path;
  const size_t slash = whole.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
  const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (name.empty()) {
    errno = EISDIR;
    return false;
  }
  const int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  const bool ok = ReplaceWholeFileAt(dirFd, name.c_str(), data, mode, st);
  const int err = errno;
  ::close(dirFd);
  errno = err;
  return ok;
}

OutputNameRisk OutputNameRiskOf(const char* path) {
  OutputTarget target;
  OutputNameRisk risk = OutputNameRisk::kNone;
  if (path != nullptr && *path != 0) FindOutputTarget(path, &target, &risk);
  return risk;
}

bool WriteOutputFile(const char* path, const void* data, size_t size, OutputNameRisk* risk) {
  OutputNameRisk ignored;
  if (risk == nullptr) risk = &ignored;
  *risk = OutputNameRisk::kNone;
  if (path == nullptr || *path == 0) {
    errno = ENOENT;
    return false;
  }
  OutputTarget target;
  if (!FindOutputTarget(path, &target, risk)) return false;
  const char* bytes = static_cast<const char*>(data);
  switch (target.way) {
    case OutputTarget::kDescriptor:
      return WriteAll(target.fd, bytes, size);
    case OutputTarget::kInPlace:
      return WriteInPlace(target, bytes, size);
    case OutputTarget::kReplace:
      break;
  }
  return ReplaceWholeFileAt(target.dirFd, target.name.c_str(), std::string_view(bytes, size), kUmaskMode, nullptr);
}

}  // namespace plat
