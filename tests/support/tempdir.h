// A temporary directory for tests that work on real files.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

/// A fresh directory under $TMPDIR (else /tmp), made with mkdtemp and removed
/// with everything in it when the object goes away. Throws std::runtime_error
/// when the directory cannot be made, which fails the test that needs it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory; `name` may hold subfolders.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Replaces the file at `path` with `data`. Returns false on any failure.
bool WriteWholeFile(const std::string& path, std::string_view data);

// Reads the whole file at `path` into `out`. Returns false on any failure.
bool ReadWholeFile(const std::string& path, std::string* out);

// The whole file at `path`, or the empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace testsupport
