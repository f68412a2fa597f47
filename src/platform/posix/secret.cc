// The stored password. The settings file holds "enc1:" and the base64 of a
// random nonce followed by the secretbox (XSalsa20-Poly1305) ciphertext, under
// a random key of the user's own in $XDG_CONFIG_HOME/lintrove/secret.key (else
// ~/.config/lintrove/secret.key), so the clear text never reaches the disk.
//
// The key file is made by ProtectSecret on first use, readable by the user
// only, and refused when anyone else may read it; reading a value never
// creates it. A value that cannot be opened reads as the empty text, never as
// garbage, and the caller is told why.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bstr.h"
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

// The directory that holds the key: lintrove/ in the user's configuration
// directory.
bool KeyDir(std::string* dir) {
  char config[4096];
  if (!ProgramConfigDirectory(config, sizeof config, false)) return false;
  *dir = config;
  return true;
}

// Reads the key. A key file that other users may read or change is refused,
// as ssh refuses such a private key: whoever can read it can open the
// stored password.
SecretState ReadKey(const std::string& file, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? SecretState::kNoKey : SecretState::kKeyUnusable;
  struct stat st{};
  SecretState state = SecretState::kOpened;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof key)) {
    state = SecretState::kKeyUnusable;
  } else if ((st.st_mode & 077) != 0) {
    state = SecretState::kKeyNotPrivate;
  }
  size_t got = 0;
  while (state == SecretState::kOpened && got < sizeof key) {
    ssize_t n = ::read(fd, key + got, sizeof key - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) state = SecretState::kKeyUnusable;
    else got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (state != SecretState::kOpened) sodium_memzero(key, sizeof key);
  return state;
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
  return ReadKey(file, key) == SecretState::kOpened;  // another process made it in the meantime
}

// Loads the user's key, making it first when `create` is set and there is
// none.
SecretState LoadKey(bool create, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  std::string dir;
  if (!KeyDir(&dir)) return SecretState::kNoKey;
  std::string file = dir + "/secret.key";
  SecretState state = ReadKey(file, key);
  if (state != SecretState::kNoKey || !create) return state;
  // A key file that exists but is unusable (wrong size, unreadable) is never
  // replaced: values protected under it would be lost for good.
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0) return SecretState::kKeyUnusable;
  return MakeDirs(dir.c_str()) && CreateKey(file, key) ? SecretState::kOpened : SecretState::kKeyUnusable;
}

SecretState g_lastProtect = SecretState::kOpened;

}  // namespace

bool ProtectSecret(const char* plain, char* out, size_t cap) {
  g_lastProtect = SecretState::kKeyUnusable;
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  if (plain == nullptr || plain[0] == 0) {
    g_lastProtect = SecretState::kOpened;
    return true;  // an empty setting stays empty
  }
  if (!SodiumReady()) return false;

  size_t plainLen = std::strlen(plain);
  size_t binLen = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plainLen;
  size_t b64Size = sodium_base64_encoded_len(binLen, kVariant);  // with its zero byte
  if (kPrefixLen + b64Size > cap) return false;

  unsigned char key[crypto_secretbox_KEYBYTES];
  g_lastProtect = LoadKey(true, key);
  if (g_lastProtect != SecretState::kOpened) return false;
  std::vector<unsigned char> bin(binLen);
  randombytes_buf(bin.data(), crypto_secretbox_NONCEBYTES);
  int rc = crypto_secretbox_easy(bin.data() + crypto_secretbox_NONCEBYTES,
                                 reinterpret_cast<const unsigned char*>(plain), plainLen,
                                 bin.data(), key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) {
    g_lastProtect = SecretState::kKeyUnusable;
    return false;
  }
  bstr::CopyP(out, cap, kPrefix);
  sodium_bin2base64(out + kPrefixLen, cap - kPrefixLen, bin.data(), bin.size(), kVariant);
  return true;
}

SecretState ProtectFailure() { return g_lastProtect; }

bool SecretKeyPath(char* out, size_t cap) {
  std::string dir;
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  return KeyDir(&dir) && bstr::CopyP(out, cap, (dir + "/secret.key").c_str());
}

SecretState UnprotectSecret(const char* stored, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return SecretState::kDamaged;
  out[0] = 0;
  if (stored == nullptr) return SecretState::kOpened;
  if (std::strncmp(stored, kPrefix, kPrefixLen) != 0) {
    // An older value kept in the clear; a cut password would be a wrong one.
    if (std::strlen(stored) >= cap) return SecretState::kDamaged;
    bstr::CopyP(out, cap, stored);
    return SecretState::kOpened;
  }
  if (!SodiumReady()) return SecretState::kKeyUnusable;

  const char* b64 = stored + kPrefixLen;
  size_t b64Len = std::strlen(b64);
  std::vector<unsigned char> bin(b64Len / 4 * 3 + 3);
  size_t binLen = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bin.data(), bin.size(), b64, b64Len, nullptr, &binLen, &end,
                        kVariant) != 0 ||
      end != b64 + b64Len || binLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return SecretState::kDamaged;
  }
  size_t plainLen = binLen - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  if (plainLen >= cap) return SecretState::kDamaged;

  unsigned char key[crypto_secretbox_KEYBYTES];
  SecretState state = LoadKey(false, key);
  if (state != SecretState::kOpened) return state;
  std::vector<unsigned char> plain(plainLen + 1);
  int rc = crypto_secretbox_open_easy(plain.data(), bin.data() + crypto_secretbox_NONCEBYTES,
                                      binLen - crypto_secretbox_NONCEBYTES, bin.data(), key);
  sodium_memzero(key, sizeof key);
  // Clear text with a zero byte inside never came from ProtectSecret.
  if (rc == 0 && std::memchr(plain.data(), 0, plainLen) == nullptr) {
    std::memcpy(out, plain.data(), plainLen);
    out[plainLen] = 0;
  } else {
    state = SecretState::kDamaged;  // another key's value, or a changed one
  }
  sodium_memzero(plain.data(), plain.size());
  return state;
}

}  // namespace plat
