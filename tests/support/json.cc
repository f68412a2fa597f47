/*
 * Parses JSON by recursive descent: Value looks at the first character and passes on to the reader
 * for that kind, calling itself for items and members. All readers share the cursor at_, which
 * moves forward past what they accept and does not go back after a failure. The first false is
 * passed straight up, and *out may then hold a partly read value. Results are appended, so *out
 * should start as a fresh Json.
 */
#include "support/json.h"

#include <string>

namespace testsupport {

namespace {

class JsonReader {
 public:
  // Only a reference is kept, so the text must outlive the reader.
  explicit JsonReader(const std::string& s) : s_(s) {}

  // The whole text as one value; false on anything that is not JSON.
  bool Read(Json* out) {
    if (!Value(out, 0)) return false;
    Space();
    return at_ == s_.size();
  }

 private:
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  bool Word(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    // At the end of the text this compares an empty piece and fails, so callers need no bounds
    // check. What follows the word is not looked at: "nullx" passes here and fails at the next
    // separator or in Read's end check.
    if (s_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  // Writes one code point as one to four bytes, the lead byte marking the length: 0x20AC becomes
  // E2 82 AC. String has already joined or refused surrogates.
  static void Utf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Hex4(unsigned* cp) {
    // One check covers all four reads below.
    if (at_ + 4 > s_.size()) return false;
    *cp = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[at_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      *cp = *cp * 16 + static_cast<unsigned>(d);
    }
    return true;
  }
  bool String(std::string* out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size()) {
      // Unsigned, so that bytes from 0x80 up are not taken for control characters; they are copied
      // as they stand.
      unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
      char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            // A high surrogate counts only with a low one right after it. D83D and DE00 give
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (!Word("\\u") || !Hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          Utf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  bool Number(std::string* out) {
    size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    size_t digits = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    // At least one digit is needed, and a leading zero must stand alone: "0" and "-0.5" pass, "01"
    // and "-" do not.
    if (at_ == digits || (s_[digits] == '0' && at_ - digits > 1)) return false;
    if (at_ < s_.size() && s_[at_] == '.') {
      size_t frac = ++at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      // A point needs a digit after it, as an exponent does below, so "1." and "1e" fail. The
      // accepted text is stored unconverted: "1.50" stays "1.50".
      if (at_ == frac) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      size_t exp = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      if (at_ == exp) return false;
    }
    *out = s_.substr(start, at_ - start);
    return true;
  }
  bool Value(Json* v, int depth) {
    // The outermost value has depth 0 and each level of array or object adds one. The limit keeps
    // deeply nested input from exhausting the stack.
    if (depth > 32) return false;
    Space();
    if (at_ >= s_.size()) return false;
    char c = s_[at_];
    // The comma's second operand makes the result true; the assignment alone would yield kNull,
    // which is 0 and reads as false.
    if (c == 'n') return Word("null") && (v->kind = Json::kNull, true);
    if (c == 't') return Word("true") && (v->kind = Json::kBool, v->boolean = true, true);
    // boolean is not written here and keeps its default of false.
    if (c == 'f') return Word("false") && (v->kind = Json::kBool, true);
    if (c == '"') return (v->kind = Json::kString, String(&v->text));
    if (c == '[') {
      v->kind = Json::kArray;
      ++at_;
      Space();
      // The empty array is accepted only here. After a comma a value must follow, so "[1,]" fails:
      // the ']' ends up in Number, which finds no digit.
      if (Word("]")) return true;
      for (;;) {
        v->items.emplace_back();
        if (!Value(&v->items.back(), depth + 1)) return false;
        Space();
        if (Word("]")) return true;
        if (!Word(",")) return false;
      }
    }
    if (c == '{') {
      v->kind = Json::kObject;
      ++at_;
      Space();
      if (Word("}")) return true;
      for (;;) {
        Space();
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (!Word(":")) return false;
        // A repeated key is kept as a further member, and Json::Get returns the first.
        v->members.emplace_back(key, Json{});
        if (!Value(&v->members.back().second, depth + 1)) return false;
        Space();
        if (Word("}")) return true;
        if (!Word(",")) return false;
      }
    }
    // Whatever starts with another character is tried as a number, and Number refuses it unless a
    // digit or a minus sign comes first.
    v->kind = Json::kNumber;
    return Number(&v->text);
  }

  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace

bool ReadJson(const std::string& text, Json* out) { return JsonReader(text).Read(out); }

}  // namespace testsupport
