// A small strict JSON reader (RFC 8259) for the files the tool reads back:
// an earlier run's --json or --sarif output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clireport {

struct JsonMember;

/// One parsed value. Strings are UTF-8: escapes are decoded (a lone
/// surrogate becomes U+FFFD), and so is any byte that is not valid UTF-8.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in file order

  bool IsString() const { return type == Type::kString; }
  bool IsNumber() const { return type == Type::kNumber; }
  bool IsObject() const { return type == Type::kObject; }
  bool IsArray() const { return type == Type::kArray; }
  // The first member called `key`, or nullptr (also when this is no object).
  const JsonValue* Find(std::string_view key) const;
  // The member `key` when it is a string, else `fallback`.
  std::string StringOr(std::string_view key, const std::string& fallback) const;
  // The member `key` when it is a whole number that fits a long, else
  // `fallback`.
  long IntegerOr(std::string_view key, long fallback) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Values nest at most this deep; deeper ones are refused, not recursed into.
constexpr int kJsonMaxDepth = 64;

// Parses `text` as one JSON value with nothing but white space around it. On
// failure returns false with `error` saying where (line and column, 1-based)
// and what was wrong; `out` is then unspecified.
bool ParseJson(std::string_view text, JsonValue* out, std::string* error);

}  // namespace clireport
