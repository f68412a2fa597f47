// The stored password: protection under a per-user key in a temporary
// configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "support/saved_env.h"
#include "support/tempdir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::SavedEnv;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Protects passwords and opens them again under a key file that the code makes on first use. SetUp
// points XDG_CONFIG_HOME into a temporary directory, so the key belongs to one test and is not the
// user's own. Tests pass values through the two helpers, then change the stored text, the key's
// bytes or its mode, and check that the result is either the whole password or an empty string.
class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config_.c_str(), 1), 0); }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the test goes on with whatever `out` holds.
  std::string Protect(const std::string& plain) {
    char out[512];
    EXPECT_TRUE(plat::ProtectSecret(plain.c_str(), out, std::size(out))) << plain;
    return out;
  }
  // Drops the state the call returns and hands back the text alone. `cap` is the size the call is
  // told, so a test can offer a buffer that is just too small.
  std::string Unprotect(const std::string& stored, size_t cap = 512) {
    std::vector<char> out(cap, '#');
    plat::UnprotectSecret(stored.c_str(), out.data(), cap);
    return std::string(out.data());
  }

  TempDir dir_;
  SavedEnv xdg_{"XDG_CONFIG_HOME"};
  SavedEnv home_{"HOME"};
  std::string config_ = dir_.File("config");  // not there yet: made on first use
  // Depends on config_, which depends on dir_, so the three must stay declared in this order.
  std::string keyFile_ = config_ + "/lintrove/secret.key";
};

TEST_F(SecretTest, RoundTrip) {
  // One password holds characters that mean something in a settings file and bytes beyond ASCII.
  // The longest, 300 characters, becomes 340 bytes with nonce and tag, 456 in base64, and 462 with
  // prefix and terminator, which still fits Protect's 512.
  const std::string passwords[] = {"a", "hunter2", "p\xC3\xA4ss w=rd;[x]", std::string(300, 'z')};
  for (const std::string& plain : passwords) {
    SCOPED_TRACE(plain);
    std::string stored = Protect(plain);
    EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
    if (plain.size() > 4) {  // a letter or two may turn up in base64 by chance
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(Unprotect(stored), plain);
  }
}

TEST_F(SecretTest, EmptyStaysEmptyAndMakesNoKey) {
  EXPECT_EQ(Protect(""), "");
  EXPECT_EQ(Unprotect(""), "");
  // An empty password needs no protection, so neither call may leave a key file behind.
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
}

TEST_F(SecretTest, KeyFileIsPrivateAndNoncesDiffer) {
  std::string first = Protect("same");
  std::string second = Protect("same");
  // Each call draws a fresh nonce, so equal passwords cannot be recognised by equal stored text.
  EXPECT_NE(first, second);
  EXPECT_EQ(Unprotect(first), "same");
  EXPECT_EQ(Unprotect(second), "same");

  struct stat st{};
  ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat((config_ + "/lintrove").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Nothing but the key is left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(config_ + "/lintrove")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"secret.key"});
}

TEST_F(SecretTest, PlainValuesPassThrough) {
  EXPECT_EQ(Unprotect("hunter2"), "hunter2");
  // The prefix counts only in lower case; "ENC1:" is an ordinary password and comes back
  // unchanged.
  EXPECT_EQ(Unprotect("ENC1:abc"), "ENC1:abc");
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
}

TEST_F(SecretTest, ValuesThatCannotBeOpenedReadEmpty) {
  std::string stored = Protect("hunter2");
  std::string flipped = stored;
  // Index 10 lies behind the five characters of "enc1:", inside the base64 text. Choosing between
  // 'A' and 'B' makes sure that the character really changes.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // Any of these must give an empty string, not a partly decoded password. "enc1:AAAA" decodes to
  // 3 bytes, while nonce and tag alone take 40.
  const std::string damaged[] = {
      flipped,
      stored.substr(0, stored.size() - 4),  // cut short
      stored.substr(0, stored.size() - 1),  // padding gone
      stored + "AAAA",                      // trailing data
      "enc1:",
      "enc1:AAAA",  // valid base64, too short for a nonce and tag
      "enc1:!!!!not base64",
      "enc1:" + stored.substr(5) + " ",
  };
  for (const std::string& value : damaged) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Unprotect(value), "");
  }
}

TEST_F(SecretTest, AnotherOrMissingKeyReadsEmpty) {
  std::string stored = Protect("hunter2");
  std::string key = ReadWholeFile(keyFile_);
  ASSERT_EQ(key.size(), 32u);

  std::string other = key;
  // One bit of difference is enough to make it another key.
  other[0] = static_cast<char>(other[0] ^ 1);
  ASSERT_TRUE(WriteWholeFile(keyFile_, other));
  EXPECT_EQ(Unprotect(stored), "");

  // A key file of the wrong size is unusable and never replaced.
  ASSERT_TRUE(WriteWholeFile(keyFile_, key.substr(0, 31)));
  EXPECT_EQ(Unprotect(stored), "");
  char out[256];
  EXPECT_FALSE(plat::ProtectSecret("x", out, std::size(out)));
  // The unusable file is kept as it is: replacing it would make a key that cannot open the values
  // stored before.
  EXPECT_EQ(ReadWholeFile(keyFile_), key.substr(0, 31));

  // Reading never makes a key; protecting again makes a new one.
  ASSERT_TRUE(std::filesystem::remove(keyFile_));
  EXPECT_EQ(Unprotect(stored), "");
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
  std::string again = Protect("hunter2");
  EXPECT_NE(ReadWholeFile(keyFile_), key);
  // The password was the same, but the old text was made under the removed key and stays closed
  // under the new one.
  EXPECT_EQ(Unprotect(stored), "");
  EXPECT_EQ(Unprotect(again), "hunter2");
}

TEST_F(SecretTest, WhyAValueCannotBeOpenedIsTold) {
  const std::string stored = Protect("hunter2");
  const std::string key = ReadWholeFile(keyFile_);
  auto state = [&](const std::string& value) {
    char out[64];
    return plat::UnprotectSecret(value.c_str(), out, std::size(out));
  };
  EXPECT_EQ(state(stored), plat::SecretState::kOpened);
  // Plain and empty values count as opened, since there is nothing to decrypt and no key is
  // needed.
  EXPECT_EQ(state("plain"), plat::SecretState::kOpened);
  EXPECT_EQ(state(""), plat::SecretState::kOpened);
  EXPECT_EQ(state("enc1:AAAA"), plat::SecretState::kDamaged);

  // A key other users may read is refused, as ssh refuses such a private key,
  // for opening a value and for storing a new one alike.
  for (mode_t mode : {0640, 0604, 0620}) {
    SCOPED_TRACE(mode);
    // 0640 and 0604 let others read the key. 0620 lets the group write but not read it, and is
    // refused just the same.
    ASSERT_EQ(::chmod(keyFile_.c_str(), mode), 0);
    EXPECT_EQ(state(stored), plat::SecretState::kKeyNotPrivate);
    EXPECT_EQ(Unprotect(stored), "");
    char out[256];
    EXPECT_FALSE(plat::ProtectSecret("x", out, std::size(out)));
    // ProtectSecret itself only says that it failed; the reason is asked for separately.
    EXPECT_EQ(plat::ProtectFailure(), plat::SecretState::kKeyNotPrivate);
  }
  ASSERT_EQ(::chmod(keyFile_.c_str(), 0600), 0);
  EXPECT_EQ(state(stored), plat::SecretState::kOpened);

  ASSERT_TRUE(WriteWholeFile(keyFile_, key.substr(0, 31)));
  EXPECT_EQ(state(stored), plat::SecretState::kKeyUnusable);
  std::string other = key;
  other[3] = static_cast<char>(other[3] ^ 1);
  ASSERT_TRUE(WriteWholeFile(keyFile_, other));
  // A wrong key and altered text both fail the same check of the tag, so they share one state.
  EXPECT_EQ(state(stored), plat::SecretState::kDamaged) << "made under another key";
  ASSERT_TRUE(std::filesystem::remove(keyFile_));
  EXPECT_EQ(state(stored), plat::SecretState::kNoKey);
}

TEST_F(SecretTest, OutputMustFit) {
  const std::string plain = "0123456789";  // 24 + 16 + 10 bytes: 68 base64 characters
  // 50 bytes make 17 groups of three, the last one padded, and so 68 characters; the prefix adds 5
  // and the terminator 1, 74 in all.
  const size_t need = 5 + 68 + 1;
  char out[128];
  std::fill(std::begin(out), std::end(out), '#');
  EXPECT_FALSE(plat::ProtectSecret(plain.c_str(), out, need - 1));
  // The '#' filling shows that the failed call itself put an empty string there.
  EXPECT_STREQ(out, "");
  ASSERT_TRUE(plat::ProtectSecret(plain.c_str(), out, need));
  std::string stored = out;
  EXPECT_EQ(stored.size(), need - 1);

  EXPECT_EQ(Unprotect(stored, plain.size() + 1), plain);
  EXPECT_EQ(Unprotect(stored, plain.size()), "");    // never a cut password
  // Plain values follow the same rule: "hunter2" needs 8 bytes with its terminator and is not cut
  // to fit 7.
  EXPECT_EQ(Unprotect("hunter2", 8), "hunter2");
  EXPECT_EQ(Unprotect("hunter2", 7), "");
}

TEST_F(SecretTest, KeyFolderFromHome) {
  std::string home = dir_.File("home");
  ASSERT_TRUE(std::filesystem::create_directory(home));
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  // XDG_CONFIG_HOME counts only when absolute.
  for (const char* xdg : {"", "relative/config"}) {
    SCOPED_TRACE(xdg);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", xdg, 1), 0);
    std::string stored = Protect("pw");
    EXPECT_EQ(Unprotect(stored), "pw");
    // The first round makes the key below HOME and the second finds it again.
    EXPECT_TRUE(std::filesystem::exists(home + "/.config/lintrove/secret.key"));
  }
  ASSERT_EQ(::unsetenv("XDG_CONFIG_HOME"), 0);
  EXPECT_EQ(Unprotect(Protect("pw2")), "pw2");
  // The folder from SetUp was never used once the variable had been changed.
  EXPECT_FALSE(std::filesystem::exists(keyFile_));
}

TEST_F(SecretTest, StoredInTheSettingsFile) {
  std::string ini = dir_.File("lintrove.ini");
  std::string stored = Protect("s3cret pass");
  ASSERT_TRUE(plat::WritePrivateProfileString("Proxy", "Password", stored.c_str(), ini.c_str()));
  // The file must not show even the beginning of the password.
  EXPECT_EQ(ReadWholeFile(ini).find("s3cret"), std::string::npos);
  char buf[256];
  plat::GetPrivateProfileString("Proxy", "Password", "", buf, std::size(buf), ini.c_str());
  EXPECT_EQ(Unprotect(buf), "s3cret pass");
}

}  // namespace
