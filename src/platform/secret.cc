// The stored password. The settings file holds "enc1:" and the base64 of a
// random nonce followed by the secretbox (XSalsa20-Poly1305) ciphertext, under
// a random key of the user's own in $XDG_CONFIG_HOME/lintrove/secret.key (else
// ~/.config/lintrove/secret.key), so the clear text never reaches the disk.
//
// The key file is made by ProtectSecret on first use, readable by the user
// only; reading a value never creates it. A value that cannot be opened reads
// as the empty text, never as garbage.
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/winapi.h"

namespace plat {

namespace {

constexpr char kPrefix[] = "enc1:";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The directory that holds the key: $XDG_CONFIG_HOME/lintrove, where only an
// absolute $XDG_CONFIG_HOME counts, else $HOME/.config/lintrove, else the
// password database's home.
bool KeyDir(std::string* dir) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    *dir = std::string(xdg) + "/lintrove";
    return true;
  }
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (home == nullptr || home[0] != '/') {
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return false;
    }
    fromPasswd = found->pw_dir;
    home = fromPasswd.c_str();
  }
  *dir = std::string(home) + "/.config/lintrove";
  return true;
}

// Creates `dir` and any missing parents with mode 0700.
bool MakeDirs(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the key. Returns false when the file is missing, unreadable, or not
// exactly one key long.
bool ReadKey(const std::string& file, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == static_cast<off_t>(sizeof key);
  size_t got = 0;
  while (ok && got < sizeof key) {
    ssize_t n = ::read(fd, key + got, sizeof key - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) sodium_memzero(key, sizeof key);
  return ok;
}

// Writes a new random key to `file`, which must not exist yet. The key is
// written to a private temporary file and linked into place, so no other
// process ever sees a partly written key; when another process got there
// first its key is the one used. On filesystems without hard links the key
// file is created directly with O_EXCL.
bool CreateKey(const std::string& file, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  randombytes_buf(key, sizeof key);
  auto writeAll = [&](int fd) {
    size_t done = 0;
    while (done < sizeof key) {
      ssize_t n = ::write(fd, key + done, sizeof key - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
  };

  std::string temp = file + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  bool linked = false;
  bool tryDirect = fd < 0;
  if (fd >= 0) {
    bool written = writeAll(fd);
    written = ::close(fd) == 0 && written;
    if (written) {
      if (::link(temp.c_str(), file.c_str()) == 0) {
        linked = true;
      } else if (errno != EEXIST) {
        tryDirect = true;
      }
    }
    ::unlink(temp.c_str());
  }
  if (linked) return true;
  if (tryDirect) {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool written = writeAll(fd);
      written = ::close(fd) == 0 && written;
      if (written) return true;
      ::unlink(file.c_str());  // a partial key would be unusable for good
      sodium_memzero(key, sizeof key);
      return false;
    }
  }
  sodium_memzero(key, sizeof key);
  return ReadKey(file, key);  // another process made it in the meantime
}

// Loads the user's key, making it first when `create` is set.
bool LoadKey(bool create, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  std::string dir;
  if (!KeyDir(&dir)) return false;
  std::string file = dir + "/secret.key";
  if (ReadKey(file, key)) return true;
  if (!create) return false;
  // A key file that exists but is unusable (wrong size, unreadable) is never
  // replaced: values protected under it would be lost for good.
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0) return false;
  return MakeDirs(dir) && CreateKey(file, key);
}

}  // namespace

bool ProtectSecret(const char* plain, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  if (plain == nullptr || plain[0] == 0) return true;  // an empty setting stays empty
  if (!SodiumReady()) return false;

  size_t plainLen = std::strlen(plain);
  size_t binLen = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plainLen;
  size_t b64Size = sodium_base64_encoded_len(binLen, kVariant);  // with its zero byte
  if (kPrefixLen + b64Size > cap) return false;

  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(true, key)) return false;
  std::vector<unsigned char> bin(binLen);
  randombytes_buf(bin.data(), crypto_secretbox_NONCEBYTES);
  int rc = crypto_secretbox_easy(bin.data() + crypto_secretbox_NONCEBYTES,
                                 reinterpret_cast<const unsigned char*>(plain), plainLen,
                                 bin.data(), key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return false;
  bstr::CopyP(out, cap, kPrefix);
  sodium_bin2base64(out + kPrefixLen, cap - kPrefixLen, bin.data(), bin.size(), kVariant);
  return true;
}

void UnprotectSecret(const char* stored, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return;
  out[0] = 0;
  if (stored == nullptr) return;
  if (std::strncmp(stored, kPrefix, kPrefixLen) != 0) {
    // An older value kept in the clear; a cut password would be a wrong one.
    if (std::strlen(stored) < cap) bstr::CopyP(out, cap, stored);
    return;
  }
  if (!SodiumReady()) return;

  const char* b64 = stored + kPrefixLen;
  size_t b64Len = std::strlen(b64);
  std::vector<unsigned char> bin(b64Len / 4 * 3 + 3);
  size_t binLen = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bin.data(), bin.size(), b64, b64Len, nullptr, &binLen, &end,
                        kVariant) != 0 ||
      end != b64 + b64Len || binLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return;
  }
  size_t plainLen = binLen - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  if (plainLen >= cap) return;

  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(false, key)) return;
  std::vector<unsigned char> plain(plainLen + 1);
  int rc = crypto_secretbox_open_easy(plain.data(), bin.data() + crypto_secretbox_NONCEBYTES,
                                      binLen - crypto_secretbox_NONCEBYTES, bin.data(), key);
  sodium_memzero(key, sizeof key);
  // Clear text with a zero byte inside never came from ProtectSecret.
  if (rc == 0 && std::memchr(plain.data(), 0, plainLen) == nullptr) {
    std::memcpy(out, plain.data(), plainLen);
    out[plainLen] = 0;
  }
  sodium_memzero(plain.data(), plain.size());
}

}  // namespace plat
