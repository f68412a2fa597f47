// A small strict JSON reader (RFC 8259) for the files the tool reads back:
// an earlier run's --json or --sarif output.
#pragma once

#include <functional>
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

/// The arrays whose elements ParseJson hands on one by one instead of keeping
/// them, so that a large document is read in the memory of its largest
/// element. An array is named by its path from the root: "" is the root
/// itself, "/runs[]/results" the "results" member of any element of the
/// root's "runs" member. The array stays in `out`, empty.
struct JsonElements {
  std::vector<std::string> paths;
  // Called with the array's path, the indices of the arrays around the
  // element (outermost first, the element's own last) and the element, as
  // soon as it is read; a later part of the text may still fail the parse.
  std::function<void(std::string_view path, const std::vector<size_t>& at, JsonValue&& element)> each;
};
bool ParseJson(std::string_view text, JsonValue* out, std::string* error, const JsonElements& elements);

}  // namespace clireport
