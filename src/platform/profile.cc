// The settings file: "[section]" lines followed by "key=value" lines, UTF-8.
//
// A read parses the whole file, and keeps it parsed only while the file stays
// the same one, so a value written is seen by every later read. A write rebuilds the text line by line, leaving
// every line it does not change as it was (comments, junk, text before the
// first section), writes it to a temporary file beside the old one, syncs it
// and renames it over the old file: a crash leaves either the old settings or
// the new ones, never a part of either.
//
// Reading accepts LF and CR LF line ends and ignores a leading BOM; writing
// emits LF and no BOM. Only the first section of a name counts, and within it
// only the first line of a key.
#include <fcntl.h>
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

#include "platform/bstr.h"
#include "platform/winapi.h"

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view inFile, const char* wanted) {
  size_t n = std::strlen(wanted);
  return inFile.size() == n && bstr::EqualNoCase(inFile.data(), wanted, n);
}

/// What one line of the file says. `name` is a section's name for kSection and
/// a key's for kKey; `value` and `valueAt` (the offset just past the '=') only
/// for kKey. Anything else, comments included, is kOther and never matches.
struct Line {
  enum Kind { kOther, kSection, kKey };
  std::string_view text;  // without its line end
  Kind kind = kOther;
  std::string_view name;
  std::string_view value;
  size_t valueAt = 0;
};

Line Classify(std::string_view text) {
  Line line;
  line.text = text;
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';' || t.front() == '#') return line;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close == std::string_view::npos) return line;
    line.kind = Line::kSection;
    line.name = Trim(t.substr(1, close - 1));
    return line;
  }
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = Trim(text.substr(0, eq));
  if (key.empty()) return line;
  line.kind = Line::kKey;
  line.name = key;
  line.valueAt = eq + 1;
  line.value = Trim(text.substr(eq + 1));
  // A value is C text: an embedded zero byte ends it.
  size_t nul = line.value.find('\0');
  if (nul != std::string_view::npos) line.value = line.value.substr(0, nul);
  return line;
}

std::vector<Line> SplitLines(std::string_view content) {
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  std::vector<Line> lines;
  while (!content.empty()) {
    size_t lf = content.find('\n');
    std::string_view text = content.substr(0, lf);
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back(Classify(text));
  }
  return lines;
}

/// The line range [header, end) of a section: its header line and every line
/// up to the next header.
struct Range {
  size_t header = 0;
  size_t end = 0;
  bool found = false;
};

Range FindSection(const std::vector<Line>& lines, const char* section, size_t from = 0) {
  Range r;
  for (size_t i = from; i < lines.size(); ++i) {
    if (!r.found) {
      if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) {
        r.found = true;
        r.header = i;
        r.end = lines.size();
      }
    } else if (lines[i].kind == Line::kSection) {
      r.end = i;
      break;
    }
  }
  return r;
}

size_t FindKey(const std::vector<Line>& lines, const Range& r, const char* key) {
  for (size_t i = r.header + 1; i < r.end; ++i) {
    if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return i;
  }
  return std::string::npos;
}

// The settings file's POSIX path. Program paths may still be in drive form.
bool ResolvePath(const char* file, char (&path)[PATH_MAX]) {
  if (!HostPath(file, path, std::size(path))) {
    SetLastError(ENAMETOOLONG);
    return false;
  }
  return true;
}

// Reads the whole file at `path` into `content`. On success returns true and
// fills `st` with the file's status. On failure returns false with errno set:
// ENOENT for a missing file, EISDIR or EINVAL for a directory or for anything
// else that is not a regular file (a FIFO is opened without blocking and never
// read).
bool ReadWhole(const char* path, std::string* content, struct stat* st) {
  content->clear();
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    int err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return false;
  }
  content->reserve(static_cast<size_t>(st->st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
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

// The file last read, parsed, for as long as the file stays the same one
// (device, inode, size and modification time): the dialog start reads a
// thousand keys, and a large file must not be parsed a thousand times. Every
// write replaces the file by a rename, so a write is always seen.
struct ParsedFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime{};
  std::string content;
  std::vector<Line> lines;
  // "section\0key", lower-cased, to the line of that key in the first section
  // of the name (its first line), so that a lookup does not walk the file.
  std::unordered_map<std::string, size_t> keys;
};

std::string LowerKey(std::string_view section, std::string_view key) {
  std::string k;
  k.reserve(section.size() + key.size() + 1);
  for (char c : section) k += bstr::Lower(c);
  k += '\0';
  for (char c : key) k += bstr::Lower(c);
  return k;
}

void IndexKeys(ParsedFile* f) {
  f->keys.clear();
  std::unordered_map<std::string, bool> sections;
  std::string_view current;
  bool active = false;
  for (size_t i = 0; i < f->lines.size(); ++i) {
    const Line& line = f->lines[i];
    if (line.kind == Line::kSection) {
      current = line.name;
      std::string name = LowerKey(line.name, "");
      active = sections.emplace(name, true).second;  // only the first section of a name
    } else if (line.kind == Line::kKey && active) {
      f->keys.emplace(LowerKey(current, line.name), i);
    }
  }
}

bool SameFile(const ParsedFile& f, const std::string& path, const struct stat& st) {
  // File times advance in coarse steps, so a file changed in place within the
  // last two seconds may still show its old time: it is read again.
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_mtim.tv_sec < 2) return false;
  return f.size >= 0 && f.path == path && f.dev == st.st_dev && f.ino == st.st_ino &&
         f.size == st.st_size && f.mtime.tv_sec == st.st_mtim.tv_sec &&
         f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The parsed file at `path`, read again only when it changed; nullptr with
// errno set when it cannot be read.
const ParsedFile* Parsed(const char* path) {
  static ParsedFile cache;
  struct stat st{};
  if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && SameFile(cache, path, st)) return &cache;
  cache.size = -1;
  if (!ReadWhole(path, &cache.content, &st)) return nullptr;
  cache.lines = SplitLines(cache.content);
  IndexKeys(&cache);
  cache.path = path;
  cache.dev = st.st_dev;
  cache.ino = st.st_ino;
  cache.size = st.st_size;
  cache.mtime = st.st_mtim;
  return &cache;
}

// Finds the value of [section] key. On success points `value` at it (valid
// until the next call) and returns true.
bool Lookup(const char* section, const char* key, const char* file, std::string* /*content*/,
            std::string_view* value) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  char path[PATH_MAX];
  if (!ResolvePath(file, path)) return false;
  const ParsedFile* parsed = Parsed(path);
  if (parsed == nullptr) {
    SetLastError(static_cast<DWORD>(errno));
    return false;
  }
  auto it = parsed->keys.find(LowerKey(section, key));
  if (it == parsed->keys.end()) return false;
  *value = parsed->lines[it->second].value;
  return true;
}

// The text of the file after the change: key == nullptr deletes every section
// of the name, value == nullptr deletes the key from the section, anything
// else sets [section] key to `value`.
std::string Rebuild(const std::vector<Line>& lines, const char* section, const char* key,
                    const char* value) {
  std::vector<bool> drop(lines.size(), false);
  size_t replace = std::string::npos;  // the line whose value changes
  size_t insertAfter = std::string::npos;
  bool appendSection = false;

  Range r = FindSection(lines, section);
  if (key == nullptr) {
    for (; r.found; r = FindSection(lines, section, r.end)) {
      for (size_t i = r.header; i < r.end; ++i) drop[i] = true;
    }
  } else if (value == nullptr) {
    // Every line of the key goes, so that a duplicate cannot take its place.
    for (size_t i = r.found ? r.header + 1 : r.end; i < r.end; ++i) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) drop[i] = true;
    }
  } else if (!r.found) {
    appendSection = true;
  } else {
    replace = FindKey(lines, r, key);
    if (replace == std::string::npos) {
      // A new key goes after the last key of the section (after its header when
      // it has none), so comments that lead into the next section stay there.
      insertAfter = r.header;
      for (size_t i = r.header + 1; i < r.end; ++i) {
        if (lines[i].kind == Line::kKey) insertAfter = i;
      }
    }
  }

  std::string out;
  size_t total = 0;
  for (const Line& l : lines) total += l.text.size() + 1;
  out.reserve(total + (value ? std::strlen(value) : 0) + 64);
  auto appendKey = [&] { out.append(key).append("=").append(value).push_back('\n'); };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    if (i == replace) {
      // Keep the key as spelled in the file; only the value changes.
      out.append(lines[i].text.substr(0, lines[i].valueAt)).append(value);
    } else {
      out.append(lines[i].text);
    }
    out.push_back('\n');
    if (i == insertAfter) appendKey();
  }
  if (appendSection) {
    out.append("[").append(section).append("]\n");
    appendKey();
  }
  return out;
}

// Writes `content` to a new file beside `path`, with permissions `mode`, and
// renames it over `path`. On failure returns false with errno set and leaves
// `path` as it was.
bool ReplaceFile(const char* path, const std::string& content, mode_t mode) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = err;
    return false;
  };
  if (::fchmod(fd, mode) != 0) return fail(errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(temp.c_str(), path) != 0) return fail(errno);

  // Make the rename itself durable; the old or the new file is whole either way.
  std::string dir = path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def,
                              char* buf, DWORD size, const char* file) {
  if (size == 0 || buf == nullptr) return 0;
  std::string content;
  std::string_view value;
  if (!Lookup(section, key, file, &content, &value)) value = def ? def : "";
  bstr::CopyNP(buf, size, value.data(), value.size());
  return static_cast<DWORD>(std::strlen(buf));
}

unsigned GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
  std::string content;
  std::string_view value;
  if (!Lookup(section, key, file, &content, &value)) return static_cast<unsigned>(def);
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
  // Names that the file cannot hold would read back as something else.
  if (std::strpbrk(section, "]\r\n") || (key && (std::strpbrk(key, "=\r\n") || !*key))) {
    return Fail(EINVAL);
  }

  char path[PATH_MAX];
  if (!ResolvePath(file, path)) return FALSE;
  // Write through a symbolic link to the file it names, so the link survives.
  struct stat lst{};
  char target[PATH_MAX];
  if (::lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path, target) != nullptr) {
    bstr::Copy(path, target);
  }

  std::string content;
  struct stat st{};
  bool exists = ReadWhole(path, &content, &st);
  if (!exists && errno != ENOENT) return Fail(static_cast<DWORD>(errno));
  if (!exists && (key == nullptr || value == nullptr)) return TRUE;  // nothing to delete

  // A value is one line: a line break in it would start new keys or sections.
  std::string v = value ? value : "";
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::string updated = Rebuild(SplitLines(content), section, key, value ? v.c_str() : nullptr);
  if (exists && updated == content) return TRUE;

  mode_t mode = exists ? (st.st_mode & 07777) : 0600;
  if (!ReplaceFile(path, updated, mode)) return Fail(static_cast<DWORD>(errno));
  return TRUE;
}

}  // namespace plat
