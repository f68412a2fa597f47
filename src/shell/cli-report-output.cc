// Text cleaning, URIs, counts and the file replacement behind the CI outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/cli-report-internal.h"

namespace clireport {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of a URI scheme and its ':' at the start of `text`, or 0.
size_t SchemeLength(const std::string& text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i + 1;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

/// Percent-encodes what RFC 3986 does not allow where it stands; '%' stays
/// when it already starts an escape. A file name (`fileName`) is no URI:
/// every '%', '?' and '#' in it is a character of the name, and encoded.
class UriEncoder {
 public:
  explicit UriEncoder(std::string* out, bool fileName = false) : out_(out), fileName_(fileName) {}

  // `authority` keeps '[' and ']' (an IPv6 host); `firstSegment` of a
  // relative reference encodes ':', which would read as a scheme.
  void Put(const std::string& text, size_t from, size_t to, bool authority, bool firstSegment) {
    for (size_t i = from; i < to; ++i) {
      const char c = text[i];
      const auto u = static_cast<unsigned char>(c);
      bool keep = IsAlpha(c) || IsDigit(c) || std::strchr("-._~!$&'()*+,;=@/?", c) != nullptr;
      if (c == ':') keep = !firstSegment;
      if (c == '[' || c == ']') keep = authority;
      if (c == '#') {
        keep = !fragment_;  // only the first one starts the fragment
        fragment_ = true;
      }
      if (c == '%') keep = i + 2 < to && IsHex(text[i + 1]) && IsHex(text[i + 2]);
      if (fileName_ && (c == '%' || c == '?' || c == '#')) keep = false;
      if (c == '/' || (keep && (c == '?' || c == '#'))) firstSegment = false;
      if (u == 0) keep = false;  // strchr finds the terminator
      if (keep) {
        *out_ += c;
      } else {
        char esc[4];
        std::snprintf(esc, sizeof esc, "%%%02X", u);
        *out_ += esc;
      }
    }
  }

 private:
  std::string* out_;
  bool fileName_;
  bool fragment_ = false;
};

}  // namespace

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    if (cp == 0xFFFD && len == 1) {
      AppendUtf8(&out, cp);
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

bool IsDrivePath(const std::string& text) {
  return text.size() >= 3 && IsAlpha(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

std::string UriOf(const std::string& address, const std::string& startDirectory) {
  std::string out;
  if (IsDrivePath(address)) {
    UriEncoder enc(&out, true);
    std::string relative = LocationOf(address, startDirectory);
    if (relative != address) {
      enc.Put(relative, 0, relative.size(), false, true);
      return out;
    }
    std::string path = address;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    out = "file:///";
    out += path.substr(0, 2);  // "Z:"
    enc.Put(path, 2, path.size(), false, false);
    return out;
  }
  UriEncoder enc(&out);
  const size_t scheme = SchemeLength(address);
  if (scheme == 0) {
    enc.Put(address, 0, address.size(), false, true);
    return out;
  }
  out.append(address, 0, scheme);
  size_t at = scheme;
  if (address.compare(at, 2, "//") == 0) {
    size_t end = address.find_first_of("/?#", at + 2);
    if (end == std::string::npos) end = address.size();
    out += "//";
    enc.Put(address, at + 2, end, true, false);
    at = end;
  }
  enc.Put(address, at, address.size(), false, false);
  return out;
}

std::string FileUriOf(const std::string& path) {
  std::string out = "file://";
  UriEncoder(&out, true).Put(path, 0, path.size(), false, false);
  return out;
}

std::string StatusOf(const CheckedLink& link) {
  std::string status;
  if (link.result != 0 && link.kind != LinkKind::kSkipped) status = std::to_string(link.result);
  if (!link.statusText.empty()) status += (status.empty() ? "" : " ") + link.statusText;
  return status;
}

std::string FormatCount(long long n, bool french) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // French sets the groups apart with a narrow no-break space, English with
  // a comma.
  const char* sep = french ? "\xE2\x80\xAF" : ",";
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

std::string Fingerprint(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

namespace {

// The text `id` in the language asked for, or for several (English from two
// on, and for none; French from two on) the text `many` when there is one.
const char* Pick(int one, int many, bool french, long long count) {
  const bool several = french ? count >= 2 : count != 1;
  const int offset = french ? 1000 : 0;
  const char* text = several && many != 0 ? FindMessage(many + offset) : nullptr;
  if (text == nullptr) text = FindMessage(one + offset);
  return text ? text : "";
}

}  // namespace

const char* TextOf(Text id, bool french, long long count) {
  const int one = static_cast<int>(id);
  const bool counted = id == Text::kChecked || id == Text::kNew || id == Text::kKnown || id == Text::kFixed ||
                       id == Text::kNotFailing;
  return Pick(one, counted ? one + 1 : 0, french, count);
}

const char* KindWord(LinkKind kind, long long count, bool french) {
  int i = static_cast<int>(kind);
  if (i < 0 || i >= kLinkKindCount) i = static_cast<int>(LinkKind::kBroken);
  return Pick(kMsgKindOne + i, kMsgKindMany + i, french, count);
}

namespace {

std::string Reason(const char* path, const char* what, int err) {
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(err);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N stands for, or -1. Such a name is the file the shell
// opened for us (`--markdown /dev/stdout >> summary.md`): written through
// the descriptor, as it was opened, it is neither truncated nor replaced.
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

// A device, a pipe, or a link the user made: the text goes to what the name
// stands for, as any program writing a file would. The open does not wait
// for a pipe's reader: a pipe nobody reads is an error, not a hang.
bool WriteThrough(const char* path, const std::string& text, std::string* error) {
  int fd = ::open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path, "write", errno);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = WriteAll(fd, text);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    *error = Reason(path, "write", err);
    errno = err;
  }
  return ok;
}

}  // namespace

bool ReplaceFile(const char* path, const std::string& text, std::string* error) {
  if (path == nullptr || *path == 0) {
    *error = "no file name given";
    errno = ENOENT;
    return false;
  }
  const int fd = DescriptorOf(path);
  if (fd >= 0) {
    if (WriteAll(fd, text)) return true;
    *error = Reason(path, "write", errno);
    return false;
  }
  struct stat st;
  if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
      *error = Reason(path, "write", EISDIR);
      errno = EISDIR;
      return false;
    }
    return WriteThrough(path, text, error);
  }
  // A regular file or a new name: the new file is made beside the old one,
  // so that the rename stays on one file system, and created exclusively
  // with the usual mode (the umask applies).
  const std::string target = path;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned serial = 0;
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".tmp";
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    *error = Reason(path, "write", errno);
    return false;
  }
  bool ok = WriteAll(out, text) && ::fsync(out) == 0;
  int err = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = Reason(path, "write", err);
    errno = err;
  }
  return ok;
}

}  // namespace clireport
