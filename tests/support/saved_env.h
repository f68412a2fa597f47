// An environment variable put back as it was when a test ends.
#pragma once

#include <string>

namespace testsupport {

/// Restores an environment variable to what it was when the object was made:
/// its value, or unset.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name);
  ~SavedEnv();
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  std::string name_;
  std::string value_;
  bool had_ = false;
};

}  // namespace testsupport
