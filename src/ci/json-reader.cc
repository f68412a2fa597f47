// The strict JSON reader: recursive descent over the whole text, nesting
// bounded so that a hostile file cannot exhaust the stack.
#include "ci/json-reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ci/ci-internal.h"

namespace clireport {

namespace {

// Walks the text once with one cursor, pos_, filling JsonValues as it goes. Document is the entry
// point: it calls Value, which picks a reader by the first character, and Object and Array call
// Value again with a greater depth. A reader that returns false ends the whole parse, since its
// callers pass the false straight up, so the reason is kept aside for Error. When elements are
// handed on, path_ and at_ follow the position in the document. An instance reads one text once.
class Parser {
 public:
  explicit Parser(std::string_view text, const JsonElements* elements = nullptr)
      : text_(text), elements_(elements) {}

  bool Document(JsonValue* out) {
    SkipSpace();
    if (!Value(out, 0)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("text after the end of the value");
    return true;
  }

  std::string Error() const {
    // Line and column of the failure, the column in bytes of its line.
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < failAt_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(failAt_ - lineStart + 1) + ": " + what_;
  }

 private:
  // The first failure wins: a later call changes neither the message nor the place. It takes the
  // place from pos_, so a caller that wants another one moves pos_ before calling.
  bool Fail(const char* what) {
    if (what_.empty()) {
      what_ = what;
      failAt_ = pos_;
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no character the readers accept, so they can look ahead without a
  // bounds check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Checks the word alone: in "truex" it accepts "true", and the caller then refuses the "x".
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return Fail("not a JSON value");
    pos_ += word.size();
    return true;
  }

  bool Value(JsonValue* out, int depth) {
    if (AtEnd()) return Fail("the text ends where a value should be");
    switch (Peek()) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"':
        out->type = JsonValue::Type::kString;
        return String(&out->text);
      case 't':
        out->type = JsonValue::Type::kBool;
        out->boolean = true;
        return Literal("true");
      case 'f':
        out->type = JsonValue::Type::kBool;
        return Literal("false");
      case 'n':
        out->type = JsonValue::Type::kNull;
        return Literal("null");
      default:
        return Number(out);
    }
  }

  bool Object(JsonValue* out, int depth) {
    // The outermost value has depth 0, so 64 nested containers are read and the 65th is refused.
    // Strings, numbers and literals add no level.
    if (depth >= kJsonMaxDepth) return Fail("values nested too deeply");
    out->type = JsonValue::Type::kObject;
    ++pos_;
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (Peek() != '"') return Fail("expected a member name in quotes");
      JsonMember member;
      if (!String(&member.key)) return false;
      SkipSpace();
      if (Peek() != ':') return Fail("expected ':' after the member name");
      ++pos_;
      SkipSpace();
      const size_t pathLength = path_.size();
      if (elements_ != nullptr) path_ += "/" + member.key;
      const bool ok = Value(&member.value, depth + 1);
      // Cut back before the result is looked at, so that the next member starts from the path of
      // this object and not from its sibling's.
      path_.resize(pathLength);
      if (!ok) return false;
      out->members.push_back(std::move(member));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool Array(JsonValue* out, int depth) {
    if (depth >= kJsonMaxDepth) return Fail("values nested too deeply");
    out->type = JsonValue::Type::kArray;
    ++pos_;
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    // The elements of an array handed on are read one at a time.
    bool handed = false;
    if (elements_ != nullptr) {
      // Compared before "[]" is added. In {"runs":[{"results":[...]}]} the path grows to "/runs",
      // "/runs[]" and then "/runs[]/results", which matches here; the sixth result of the first
      // run is handed on with the indices 0 and 5.
      for (const std::string& path : elements_->paths) handed = handed || path == path_;
    }
    const size_t pathLength = path_.size();
    if (elements_ != nullptr) path_ += "[]";
    at_.push_back(0);
    for (size_t index = 0;; ++index) {
      SkipSpace();
      at_.back() = index;
      JsonValue element;
      // An element handed on lives only for this turn of the loop; any other is read in place
      // inside `items`. The pointer holds because nothing is added to this array until Value
      // returns.
      JsonValue* into = handed ? &element : &out->items.emplace_back();
      // After a comma a value must follow, so "[1,]" fails here on the ']'. path_ and at_ are left
      // as they are, as a failed parse reads no further.
      if (!Value(into, depth + 1)) return false;
      if (handed) elements_->each(std::string_view(path_).substr(0, pathLength), at_, std::move(element));
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        at_.pop_back();
        path_.resize(pathLength);
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool Number(JsonValue* out) {
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    // A leading zero ends the whole part: "012" is read as 0, and the caller refuses the "12".
    if (Peek() == '0') {
      ++pos_;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    } else {
      return Fail("not a JSON value");
    }
    if (Peek() == '.') {
      ++pos_;
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("expected a digit after '.'");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("expected a digit in the exponent");
      while (Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    out->type = JsonValue::Type::kNumber;
    out->text.assign(text_.substr(start, pos_ - start));
    return true;
  }

  // Moves pos_ only on success, so an error points at the first of the four digits.
  bool Hex4(unsigned* value) {
    if (pos_ + 4 > text_.size()) return Fail("a \\u escape needs four hexadecimal digits");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigit(text_[pos_ + static_cast<size_t>(i)]);
      if (digit < 0) return Fail("a \\u escape needs four hexadecimal digits");
      v = (v << 4) | static_cast<unsigned>(digit);
    }
    pos_ += 4;
    *value = v;
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool Escape(std::string* out) {
    // The one-letter escapes and what they stand for.
    static constexpr char kFrom[] = "\"\\/bfnrt";
    static constexpr char kTo[] = "\"\\/\b\f\n\r\t";
    const char c = Peek();
    // strchr would also find the terminating zero of kFrom, so a zero character has to be kept
    // out.
    const char* one = c != 0 ? std::strchr(kFrom, c) : nullptr;
    if (one != nullptr) {
      ++pos_;
      *out += kTo[one - kFrom];
      return true;
    }
    if (c != 'u') return Fail("not a JSON escape");
    ++pos_;
    unsigned unit = 0;
    if (!Hex4(&unit)) return false;
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const size_t back = pos_;
      pos_ += 2;
      unsigned low = 0;
      if (!Hex4(&low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos_ = back;  // the next escape stands on its own
        cp = 0xFFFD;
      }
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
    return true;
  }

  bool String(std::string* out) {
    const size_t start = pos_;
    ++pos_;  // the opening quote
    std::string raw;
    for (;;) {
      if (AtEnd()) {
        pos_ = start;  // said where the string begins
        return Fail("a string is not closed");
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      // Without the cast, bytes from 0x80 up would count as negative where char is signed, and
      // UTF-8 text would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) {
          pos_ = start;
          return Fail("a string is not closed");
        }
        if (!Escape(&raw)) return false;
        continue;
      }
      raw += c;
      ++pos_;
    }
    *out = ValidUtf8(raw);
    return true;
  }

  std::string_view text_;
  const JsonElements* elements_;
  std::string path_;         // of the value being read, while elements are handed on
  std::vector<size_t> at_;   // the indices of the arrays around it
  size_t pos_ = 0;
  std::string what_;
  size_t failAt_ = 0;
};

}  // namespace

// A linear search. The parser keeps duplicate keys, so {"a":1,"a":2} finds 1. The pointer leads
// into `members` and lasts only as long as they stay unchanged.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// A member that is null or a number also gives the fallback, but an empty string is returned as it
// is.
std::string JsonValue::StringOr(std::string_view key, const std::string& fallback) const {
  const JsonValue* v = Find(key);
  return v != nullptr && v->IsString() ? v->text : fallback;
}

long JsonValue::IntegerOr(std::string_view key, long fallback) const {
  const JsonValue* v = Find(key);
  if (v == nullptr || !v->IsNumber()) return fallback;
  // strtol reports overflow through errno and does not clear it on success, so an older error
  // would look like one of its own.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(v->text.c_str(), &end, 10);
  // The whole text must be used up: "12.5" and "1e2" stop early and give the fallback, although
  // the second is a whole number in value.
  if (errno != 0 || end == v->text.c_str() || *end != 0) return fallback;
  return n;
}

bool ParseJson(std::string_view text, JsonValue* out, std::string* error) {
  Parser parser(text);
  if (parser.Document(out)) return true;
  *error = parser.Error();
  return false;
}

bool ParseJson(std::string_view text, JsonValue* out, std::string* error, const JsonElements& elements) {
  Parser parser(text, &elements);
  if (parser.Document(out)) return true;
  *error = parser.Error();
  return false;
}

}  // namespace clireport
