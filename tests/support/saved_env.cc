/*
 * Remembers one environment variable on construction and writes it back, or unsets it, on
 * destruction.
 */
#include "support/saved_env.h"

#include <cstdlib>

namespace testsupport {

SavedEnv::SavedEnv(const char* name) : name_(name) {
  const char* v = std::getenv(name);
  if (v) value_ = v, had_ = true;
}

SavedEnv::~SavedEnv() {
  if (had_) ::setenv(name_.c_str(), value_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace testsupport
