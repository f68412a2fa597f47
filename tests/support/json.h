// A small, strict JSON reader for tests that check a program's JSON output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// One JSON value, with an object's members kept in file order.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number as written
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in file order

  const Json* Get(const std::string& key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// The whole of `text` as one JSON value into *out; false on anything that is
// not JSON (trailing text, bad escapes, lone surrogates, nesting past 32).
bool ReadJson(const std::string& text, Json* out);

}  // namespace testsupport
