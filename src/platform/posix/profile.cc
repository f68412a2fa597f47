// The settings file: "[section]" lines followed by "key=value" lines, UTF-8.
//
// The file is read whole and kept in memory, parsed and indexed, for as long
// as it stays the same file on disk; a value written is seen by every later
// read. Reads and writes between LockPrivateProfile and UnlockPrivateProfile
// work on that copy alone, under an advisory lock that every process of ours
// takes before it changes the file, and the unlock puts the changes to disk
// in one go: the text is rebuilt line by line, leaving every line it does not
// change as it was (comments, junk, text before the first section), written
// to a temporary file beside the old one, synced and renamed over it. A crash
// leaves either the old settings or the new ones, never a part of either, and
// two processes never lose each other's changes. A write made without the
// lock takes it for itself.
//
// With read-only settings a lock is only counted, never taken on disk, and a
// write changes nothing: the file and its folder stay as they were.
//
// Reading accepts LF and CR LF line ends and any number of leading BOMs;
// writing emits LF, and one BOM when the file began with one. Only the first
// section of a name counts, and within it only the first line of a key.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bstr.h"
#include "platform/posix/replace.h"
#include "platform/winapi.h"

namespace plat {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kBomLen = sizeof kBom - 1;
// A temporary file of a write is named after the settings file and this.
constexpr const char* kTempMark = kReplaceTempMark;
// How long a lock held by another process is waited for.
constexpr int kLockWaitMs = 10000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view inFile, std::string_view wanted) {
  return inFile.size() == wanted.size() && bstr::EqualNoCase(inFile.data(), wanted.data(), wanted.size());
}

/// One line of the file, without its line end, and what it says: a section's
/// name for kSection, a key's name and value for kKey (the value starts past
/// the '=' at `valueAt`). Anything else, comments included, is kOther and never
/// matches. Names and values are kept as offsets into `text`.
struct Line {
  enum Kind { kOther, kSection, kKey };
  std::string text;
  Kind kind = kOther;
  size_t nameAt = 0, nameLen = 0;
  size_t valueAt = 0, valueFrom = 0, valueLen = 0;

  explicit Line(std::string t) : text(std::move(t)) { Classify(); }

  std::string_view name() const { return std::string_view(text).substr(nameAt, nameLen); }
  std::string_view value() const { return std::string_view(text).substr(valueFrom, valueLen); }

  void Classify() {
    kind = kOther;
    nameAt = nameLen = valueAt = valueFrom = valueLen = 0;
    std::string_view all(text);
    std::string_view t = Trim(all);
    if (t.empty() || t.front() == ';' || t.front() == '#') return;
    auto at = [&](std::string_view part) { return static_cast<size_t>(part.data() - all.data()); };
    if (t.front() == '[') {
      size_t close = t.find(']');
      if (close == std::string_view::npos) return;
      kind = kSection;
      std::string_view name = Trim(t.substr(1, close - 1));
      nameAt = at(name);
      nameLen = name.size();
      return;
    }
    size_t eq = all.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = Trim(all.substr(0, eq));
    if (key.empty()) return;
    kind = kKey;
    nameAt = at(key);
    nameLen = key.size();
    valueAt = eq + 1;
    std::string_view value = Trim(all.substr(eq + 1));
    // A value is C text: an embedded zero byte ends it.
    size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    valueFrom = value.empty() ? valueAt : at(value);
    valueLen = value.size();
  }
};

/// The file as this process knows it, for one path at a time.
struct Doc {
  std::string path;  // POSIX path of the file itself (a link's target)
  bool loaded = false;
  bool exists = false;
  bool bom = false;
  std::vector<Line> lines;
  // "section\0key", lower-cased, to the line of that key in the first section
  // of the name; "section\0" to that section's header line.
  std::unordered_map<std::string, size_t> index;

  // What the file on disk was when last read or written, to tell a change.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime{};
  mode_t mode = 0600;
  bool ownWrite = false;  // the identity is that of a file we wrote ourselves

  int lockFd = -1;
  int lockDepth = 0;
  bool dirty = false;
  bool cleaned = false;  // stale temporary files looked for
};

Doc g_doc;
bool g_readOnly = false;
// Reads of another file while g_doc is locked go through this one.
Doc g_other;

std::string LowerKey(std::string_view section, std::string_view key) {
  std::string k;
  k.reserve(section.size() + key.size() + 1);
  for (char c : section) k += bstr::Lower(c);
  k += '\0';
  for (char c : key) k += bstr::Lower(c);
  return k;
}

void Reindex(Doc* d) {
  d->index.clear();
  std::string current;
  bool active = false;
  for (size_t i = 0; i < d->lines.size(); ++i) {
    const Line& line = d->lines[i];
    if (line.kind == Line::kSection) {
      current = LowerKey(line.name(), "");
      active = d->index.emplace(current, i).second;  // only the first section of a name
    } else if (line.kind == Line::kKey && active) {
      d->index.emplace(current + LowerKey("", line.name()).substr(1), i);
    }
  }
}

void Parse(Doc* d, std::string_view content) {
  d->bom = false;
  while (content.size() >= kBomLen && content.substr(0, kBomLen) == kBom) {
    content.remove_prefix(kBomLen);
    d->bom = true;
  }
  d->lines.clear();
  while (!content.empty()) {
    size_t lf = content.find('\n');
    std::string_view text = content.substr(0, lf);
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    d->lines.emplace_back(std::string(text));
  }
  Reindex(d);
}

std::string Text(const Doc& d) {
  std::string out;
  size_t total = d.bom ? kBomLen : 0;
  for (const Line& l : d.lines) total += l.text.size() + 1;
  out.reserve(total);
  if (d.bom) out.append(kBom);
  for (const Line& l : d.lines) out.append(l.text).push_back('\n');
  return out;
}

// The POSIX path of the settings file named `file` (a program path may be in
// drive form), through a symbolic link to the file it names, so that every
// name of one file shares its copy, its lock and its replacement.
bool ResolvePath(const char* file, std::string* path) {
  char host[PATH_MAX];
  if (file == nullptr || !HostPath(file, host, std::size(host))) {
    SetLastError(ENAMETOOLONG);
    return false;
  }
  if (host[0] == 0) {
    SetLastError(ENOENT);
    return false;
  }
  struct stat lst{};
  char target[PATH_MAX];
  if (::lstat(host, &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(host, target) != nullptr) {
    *path = target;
  } else {
    *path = host;
  }
  return true;
}

// Reads the whole file at `path` into `content`. On success returns true and
// fills `st` with the file's status. On failure returns false with errno set:
// ENOENT for a missing file, EISDIR or EINVAL for a directory or for anything
// else that is not a regular file (a FIFO is opened without blocking and never
// read), EFBIG for a file over the size a settings file may have.
bool ReadWhole(const std::string& path, std::string* content, struct stat* st) {
  content->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size > static_cast<off_t>(kMaxSettingsSize)) {
    int err = S_ISDIR(st->st_mode) ? EISDIR : S_ISREG(st->st_mode) ? EFBIG : EINVAL;
    ::close(fd);
    errno = err;
    return false;
  }
  content->reserve(static_cast<size_t>(st->st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || content->size() + static_cast<size_t>(n) > kMaxSettingsSize) {
      int err = n < 0 ? errno : EFBIG;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    content->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

void Remember(Doc* d, const struct stat& st, bool own) {
  d->dev = st.st_dev;
  d->ino = st.st_ino;
  d->size = st.st_size;
  d->mtime = st.st_mtim;
  d->mode = st.st_mode & 07777;
  d->ownWrite = own;
}

// Whether the copy in memory is still the file on disk. File times advance in
// coarse steps, and a replaced file's inode number may come back at once, so
// a file changed within the last two seconds may still look the same: it is
// read again, except that a file we wrote ourselves is known by its identity
// to plain reads. Under the lock, where a stale copy would lose another
// process's changes, a recent file is always read again.
bool Current(const Doc& d, const std::string& path, bool locking) {
  if (!d.loaded || d.path != path) return false;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return !d.exists && errno == ENOENT;
  if (!d.exists || !S_ISREG(st.st_mode)) return false;
  if (d.dev != st.st_dev || d.ino != st.st_ino || d.size != st.st_size ||
      d.mtime.tv_sec != st.st_mtim.tv_sec || d.mtime.tv_nsec != st.st_mtim.tv_nsec)
    return false;
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_mtim.tv_sec >= 2) return true;
  return d.ownWrite && !locking;
}

// Makes `d` the copy in memory of `path`, read again when the file changed.
// On failure returns false with the last error set and forgets the copy.
bool Load(Doc& d, const std::string& path, bool locking = false) {
  if (Current(d, path, locking)) return true;
  std::string content;
  struct stat st{};
  if (d.path != path) d.cleaned = false;  // another file: its own leftovers are looked for
  d.path = path;
  d.loaded = false;
  d.dirty = false;
  if (!ReadWhole(path, &content, &st)) {
    if (errno != ENOENT) {
      SetLastError(static_cast<DWORD>(errno));
      return false;
    }
    d.exists = false;
    d.mode = 0600;
    d.ownWrite = false;
    Parse(&d, "");
  } else {
    d.exists = true;
    Parse(&d, content);
    Remember(&d, st, false);
  }
  d.loaded = true;
  return true;
}

// The folder of `path`, for the temporary file and the lock.
std::string Folder(const std::string& path) {
  std::vector<char> folder(path.size() + 2);
  ParentDirectory(path.c_str(), folder.data(), folder.size());
  return folder.data();
}

// Removes what a write of ours left behind when its process was killed
// between making its temporary file and renaming it. REQUIRES: the lock is
// held, so no write of ours is under way.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = Folder(path);
  size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTempMark;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    bool random = true;
    for (char c : name.substr(prefix.size())) {
      random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    struct stat st{};
    const std::string full = folder + "/" + std::string(name);
    if (random && ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(full.c_str());
    }
  }
  ::closedir(dir);
}

// Takes the lock on `path`: an flock on PATH.lock, made as needed and removed
// by whoever holds the lock when it lets it go. A lock file that was removed
// while we waited for it is no lock any more, so it is opened again.
// On failure returns -1 with errno set (EWOULDBLOCK when the wait ran out).
int TakeLock(const std::string& path) {
  const std::string name = path + ".lock";
  struct timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat held{}, named{};
      if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return fd;
      ::close(fd);
      continue;
    }
    int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      return -1;
    }
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > kLockWaitMs) {
      errno = EWOULDBLOCK;
      return -1;
    }
    ::usleep(5000);
  }
}

void ReleaseLock(Doc* d) {
  ::unlink((d->path + ".lock").c_str());
  ::close(d->lockFd);  // closing lets the flock go
  d->lockFd = -1;
}

bool Locked(const std::string& path) { return g_doc.lockDepth > 0 && g_doc.path == path; }

// The copy to read `path` from, loaded. nullptr with the last error set when
// the file cannot be read.
Doc* Readable(const std::string& path) {
  if (Locked(path)) return &g_doc;
  Doc& d = g_doc.lockDepth > 0 ? g_other : g_doc;
  return Load(d, path) ? &d : nullptr;
}

// The line range [header, end) of the first section of a name: its header
// line and every line up to the next header; header == end when there is none.
struct Range {
  size_t header = 0;
  size_t end = 0;
  bool found = false;
};

Range FindSection(const Doc& d, const char* section) {
  Range r;
  auto it = d.index.find(LowerKey(section, ""));
  if (it == d.index.end()) return r;
  r.found = true;
  r.header = it->second;
  r.end = d.lines.size();
  for (size_t i = r.header + 1; i < d.lines.size(); ++i) {
    if (d.lines[i].kind == Line::kSection) {
      r.end = i;
      break;
    }
  }
  return r;
}

// Changes the copy in memory: key == nullptr deletes every section of the
// name, value == nullptr deletes the key from the section, anything else sets
// [section] key to `value`. Returns whether anything changed.
bool Apply(Doc* d, const char* section, const char* key, const char* value) {
  std::vector<Line>& lines = d->lines;
  if (key == nullptr) {
    size_t before = lines.size();
    std::vector<Line> kept;
    kept.reserve(lines.size());
    bool dropping = false;
    for (Line& l : lines) {
      if (l.kind == Line::kSection) dropping = SameName(l.name(), section);
      if (!dropping) kept.push_back(std::move(l));
    }
    lines = std::move(kept);
    Reindex(d);
    return lines.size() != before;
  }
  Range r = FindSection(*d, section);
  if (value == nullptr) {
    // Every line of the key goes, so that a duplicate cannot take its place.
    if (!r.found) return false;
    size_t before = lines.size();
    for (size_t i = r.end; i-- > r.header + 1;) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name(), key)) lines.erase(lines.begin() + static_cast<long>(i));
    }
    if (lines.size() == before) return false;
    Reindex(d);
    return true;
  }
  const std::string assignment = std::string(key) + "=" + value;
  if (!r.found) {
    // A new section at the end: its header and its key join the index.
    lines.emplace_back("[" + std::string(section) + "]");
    d->index.emplace(LowerKey(section, ""), lines.size() - 1);
    lines.emplace_back(assignment);
    d->index.emplace(LowerKey(section, key), lines.size() - 1);
    return true;
  }
  auto it = d->index.find(LowerKey(section, key));
  if (it != d->index.end()) {
    // Keep the key as spelled in the file; only the value changes.
    Line& l = lines[it->second];
    std::string text = l.text.substr(0, l.valueAt) + value;
    if (text == l.text) return false;
    l.text = std::move(text);
    l.Classify();
    return true;
  }
  // A new key goes after the last key of the section (after its header when
  // it has none), so comments that lead into the next section stay there.
  size_t insertAfter = r.header;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    if (lines[i].kind == Line::kKey) insertAfter = i;
  }
  const size_t at = insertAfter + 1;
  lines.insert(lines.begin() + static_cast<long>(at), Line(assignment));
  // The lines after it moved down by one; a large file is not indexed anew.
  for (auto& entry : d->index) {
    if (entry.second >= at) ++entry.second;
  }
  d->index.emplace(LowerKey(section, key), at);
  return true;
}

// Finds the value of [section] key. On success points `value` at it (valid
// until the next call) and returns true.
bool Lookup(const char* section, const char* key, const char* file, std::string_view* value) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  std::string path;
  if (!ResolvePath(file, &path)) return false;
  const Doc* doc = Readable(path);
  if (doc == nullptr) return false;
  auto it = doc->index.find(LowerKey(section, key));
  if (it == doc->index.end()) return false;
  *value = doc->lines[it->second].value();
  return true;
}

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// Whether a section and a key (nullptr: none) would read back as themselves
// once written: no line break, no ']' in a section name nor '=' in a key, no
// blank around either (reading trims them), and a key that does not open a
// comment or a section header.
bool Readable(const char* section, const char* key) {
  auto trimmed = [](const char* name) {
    const size_t n = std::strlen(name);
    return n == 0 || (!IsBlank(name[0]) && !IsBlank(name[n - 1]));
  };
  if (std::strpbrk(section, "]\r\n") || !trimmed(section)) return false;
  if (key == nullptr) return true;
  return *key != 0 && !std::strpbrk(key, "=\r\n") && trimmed(key) && std::strchr(";#[", key[0]) == nullptr;
}

}  // namespace

void SetPrivateProfileReadOnly(bool readOnly) { g_readOnly = readOnly; }

bool PrivateProfileReadOnly() { return g_readOnly; }

BOOL LockPrivateProfile(const char* file) {
  std::string path;
  if (!ResolvePath(file, &path)) return FALSE;
  Doc& d = g_doc;
  if (Locked(path)) {
    ++d.lockDepth;
    return TRUE;
  }
  if (d.lockDepth > 0) return Fail(EDEADLK);  // one settings file at a time
  if (g_readOnly) {
    if (!Load(d, path)) return FALSE;
    d.lockFd = -1;
    d.lockDepth = 1;
    d.dirty = false;
    return TRUE;
  }
  int fd = TakeLock(path);
  if (fd < 0) return Fail(static_cast<DWORD>(errno));
  if (!Load(d, path, true)) {
    DWORD err = GetLastError();
    d.path = path;
    d.lockFd = fd;
    ReleaseLock(&d);
    return Fail(err);
  }
  d.lockFd = fd;
  d.lockDepth = 1;
  d.dirty = false;
  if (!d.cleaned) {
    RemoveStaleTemporaries(path);
    d.cleaned = true;
  }
  return TRUE;
}

BOOL UnlockPrivateProfile(const char* file) {
  std::string path;
  if (!ResolvePath(file, &path)) return FALSE;
  Doc& d = g_doc;
  if (!Locked(path)) return Fail(EINVAL);
  if (--d.lockDepth > 0) return TRUE;
  if (g_readOnly && d.lockFd < 0) return TRUE;
  bool ok = true;
  DWORD err = 0;
  if (d.dirty) {
    const std::string text = Text(d);
    struct stat st{};
    if (text.size() > kMaxSettingsSize) {
      ok = false;
      err = EFBIG;
    } else if (!ReplaceWholeFile(path.c_str(), text, static_cast<int>(d.exists ? d.mode : 0600), &st)) {
      ok = false;
      err = static_cast<DWORD>(errno);
    } else {
      d.exists = true;
      Remember(&d, st, true);
    }
    d.dirty = false;
    // What could not be written is not what the file holds: read it again.
    if (!ok) d.loaded = false;
  }
  ReleaseLock(&d);
  if (!ok) return Fail(err);
  return TRUE;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def,
                              char* buf, DWORD size, const char* file) {
  if (size == 0 || buf == nullptr) return 0;
  std::string_view value;
  if (!Lookup(section, key, file, &value)) value = def ? def : "";
  bstr::CopyNP(buf, size, value.data(), value.size());
  return static_cast<DWORD>(std::strlen(buf));
}

unsigned GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
  std::string_view value;
  if (!Lookup(section, key, file, &value)) return static_cast<unsigned>(def);
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  // Accumulate as a negative number so that INT_MIN fits; saturate at the ends.
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 - (value[i] - '0');
    if (n < static_cast<long long>(INT_MIN)) n = static_cast<long long>(INT_MIN) - 1;
  }
  if (negative) {
    if (n < INT_MIN) n = INT_MIN;
  } else {
    n = -n;
    if (n > INT_MAX) n = INT_MAX;
  }
  return static_cast<unsigned>(static_cast<int>(n));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr && key == nullptr && value == nullptr) return TRUE;  // nothing cached
  if (section == nullptr || file == nullptr) return Fail(EINVAL);
  if (!Readable(section, key)) return Fail(EINVAL);
  std::string path;
  if (!ResolvePath(file, &path)) return FALSE;
  if (g_readOnly) return TRUE;
  const bool own = !Locked(path);
  if (own && !LockPrivateProfile(file)) return FALSE;

  // A value is one line: a line break in it would start new keys or sections.
  std::string v = value ? value : "";
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // Deleting from a file that is not there does not create it.
  const bool deleting = key == nullptr || value == nullptr;
  if (!(deleting && !g_doc.exists) && Apply(&g_doc, section, key, value ? v.c_str() : nullptr)) {
    g_doc.dirty = true;
  }
  if (own) return UnlockPrivateProfile(file);
  return TRUE;
}

}  // namespace plat
