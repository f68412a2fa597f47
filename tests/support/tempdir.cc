/*
 * Makes a uniquely named directory for a test and deletes the whole tree on destruction, ignoring
 * errors there since a destructor should not throw. The free functions read and write whole files
 * in binary mode, so bytes and line ends stay as given.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "support/fixture_export.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/lintrove-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so `templ` holds the real name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory from " + templ);
  }
  path_ = templ;
  if (ExportingFixtures()) NoteTempDir(path_, true);
}

TempDir::~TempDir() {
  if (ExportingFixtures()) NoteTempDir(path_, false);
  std::error_code ec;
  // A test may have left a folder without write or search permission; give
  // them back first so that everything below can go (this matters when the
  // tests do not run as root).
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are added before the iterator steps into the folder; symlinks are skipped so
    // that nothing outside the tree is changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  std::string out = path_;
  // "a.htm" and "/a.htm" give the same path, and an empty name gives the directory itself.
  if (!name.empty() && name.front() != '/') out += '/';
  out += name;
  return out;
}

bool WriteWholeFile(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so a late write error shows up in the check after it.
  f.close();
  return !f.fail();
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

std::string ReadWholeFile(const std::string& path) {
  std::string out;
  ReadWholeFile(path, &out);
  return out;
}

}  // namespace testsupport
