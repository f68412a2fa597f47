// Text cleaning, URIs, counts and the file replacement behind the CI outputs.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ci/ci-internal.h"
#include "platform/winapi.h"

namespace clireport {

namespace {

// These three tests cover ASCII only and ignore the locale, so a byte of a multi-byte UTF-8
// character is never a letter or digit.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of a URI scheme and its ':' at the start of `text`, or 0.
size_t SchemeLength(const std::string& text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i + 1;
    // Any other character before the ':' rules a scheme out: "mailto:x" gives 7, while "a/b:c"
    // stops at the '/' and gives 0.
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
      // This works on bytes, so a non-ASCII character becomes one escape per UTF-8 byte: "é" turns
      // into "%C3%A9".
      bool keep = IsAlpha(c) || IsDigit(c) || std::strchr("-._~!$&'()*+,;=@/?", c) != nullptr;
      if (c == ':') keep = !firstSegment;
      if (c == '[' || c == ']') keep = authority;
      if (c == '#') {
        keep = !fragment_;  // only the first one starts the fragment
        fragment_ = true;
      }
      // Both hex digits must lie before `to`: "%20" stays as it is, but the '%' of "100%" or "%zz"
      // becomes "%25".
      if (c == '%') keep = i + 2 < to && IsHex(text[i + 1]) && IsHex(text[i + 2]);
      // This has to follow the rules above, since it overrides what they decided for '%', '?' and
      // '#'.
      if (fileName_ && (c == '%' || c == '?' || c == '#')) keep = false;
      // Past a '/', or a '?' or '#' that was kept, a ':' can no longer read as a scheme's end and
      // may stand plain.
      if (c == '/' || (keep && (c == '?' || c == '#'))) firstSegment = false;
      if (u == 0) keep = false;  // strchr finds the terminator
      if (keep) {
        *out_ += c;
      } else {
        // Room for '%', two hex digits and the terminator; `u` is unsigned, so it never prints
        // more than two digits.
        char esc[4];
        std::snprintf(esc, sizeof esc, "%%%02X", u);
        *out_ += esc;
      }
    }
  }

 private:
  std::string* out_;
  bool fileName_;
  // Lasts across Put calls, so an address written in several pieces by one encoder still keeps
  // just one '#'.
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
    // A real U+FFFD in the text takes three bytes, so a length of 1 marks a byte that could not be
    // decoded.
    if (cp == 0xFFFD && len == 1) {
      AppendUtf8(&out, cp);
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

// Goes further than ValidUtf8: control characters are replaced too, not just undecodable bytes.
std::string ShownText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    if (IsControl(cp) || (cp == 0xFFFD && len == 1)) {
      AppendUtf8(&out, 0xFFFD);
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

// The slash is required, so "C:" and the drive-relative "C:a.html" do not count.
bool IsDrivePath(const std::string& text) {
  return text.size() >= 3 && IsAlpha(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// A lone "/" and anything starting with "//" are left out of the POSIX form.
bool IsLocalPath(const std::string& text) { return IsDrivePath(text) || (text.size() > 1 && text[0] == '/' && text[1] != '/'); }

// Drops the drive and turns the slashes, "C:\a\b" to "/a/b"; text that is no drive path comes back
// unchanged.
std::string PosixFormOf(const std::string& text) {
  if (!IsDrivePath(text)) return text;
  std::string out = text.substr(2);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Local paths become a relative reference when LocationOf shortens them against the start
// directory, else a file URI. Other addresses keep their scheme and are encoded part by part;
// without a scheme they are treated as a relative reference.
std::string UriOf(const std::string& address, const std::string& startDirectory) {
  std::string out;
  if (IsLocalPath(address) && !IsDrivePath(address)) {
    std::string relative = LocationOf(address, startDirectory);
    if (relative != address) {
      // The ':' of a first segment is encoded here, so a file "a:b.html" gives "a%3Ab.html" rather
      // than a URI with scheme "a".
      UriEncoder(&out, true).Put(relative, 0, relative.size(), false, true);
      return out;
    }
    return FileUriOf(address);
  }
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
  // A skipped link shows its text alone, and a result of 0 is left out as well.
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
    // A separator goes in wherever a multiple of three digits remains: for 1234567 that is before
    // i = 1 and i = 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// Changing the order or constants changes every fingerprint. The result is always 16 lower-case
// hex digits, padded with zeros.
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
  // A French message has the id of its English one plus 1000.
  const int offset = french ? 1000 : 0;
  const char* text = several && many != 0 ? FindMessage(many + offset) : nullptr;
  // Reached for a single count, and also when the plural message does not exist.
  if (text == nullptr) text = FindMessage(one + offset);
  return text ? text : "";
}

}  // namespace

const char* TextOf(Text id, bool french, long long count) {
  const int one = static_cast<int>(id);
  // For these ids the plural form is the message numbered right after the singular, so the two
  // must stay adjacent.
  const bool counted = id == Text::kChecked || id == Text::kNew || id == Text::kKnown || id == Text::kFixed ||
                       id == Text::kNotFailing;
  return Pick(one, counted ? one + 1 : 0, french, count);
}

const char* KindWord(LinkKind kind, long long count, bool french) {
  int i = static_cast<int>(kind);
  // An out-of-range kind is worded as broken, as its offset would otherwise select an unrelated
  // message.
  if (i < 0 || i >= kLinkKindCount) i = static_cast<int>(LinkKind::kBroken);
  return Pick(kMsgKindOne + i, kMsgKindMany + i, french, count);
}

std::string OutputNotWritten(const char* path, plat::OutputNameRisk risk, int err) {
  const char* reason = risk == plat::OutputNameRisk::kNone
                           ? std::strerror(err)
                           : MessageText(kMsgOutputRiskFirst + static_cast<int>(risk) - 1);
  const char* form = MessageText(kMsgOutputNotWritten);
  // The lengths added up are enough because each "%s" of the form disappears when filled in; the
  // resize then trims to what was written.
  std::string text(std::strlen(form) + std::strlen(path) + std::strlen(reason), '\0');
  text.resize(static_cast<size_t>(std::snprintf(text.data(), text.size() + 1, form, path, reason)));
  return text;
}

// On failure `error` gets the message and errno holds the cause; on success `error` is left
// untouched.
bool ReplaceFile(const char* path, const std::string& text, std::string* error) {
  if (path == nullptr || *path == 0) {
    *error = "no file name given";
    errno = ENOENT;
    return false;
  }
  plat::OutputNameRisk risk = plat::OutputNameRisk::kNone;
  if (plat::WriteOutputFile(path, text.data(), text.size(), &risk)) return true;
  // Saved at once, since building the message may itself change errno.
  const int err = errno;
  *error = OutputNotWritten(path, risk, err);
  errno = err;
  return false;
}

}  // namespace clireport
