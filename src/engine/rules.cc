// Address rules: exclude, include and remap patterns matched against whole
// addresses.
#include "engine/rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/bstr.h"

namespace {

// Keeps one process-wide list of compiled address patterns, in the order they were added, and
// answers from it whether an address is excluded or rewritten. A rules file is fed line by line
// through AddRuleLine into AddAddressRule, which compiles a pattern before appending it, so the
// list holds only patterns that compiled. Both lookups walk the list from its front, so order
// decides which exclude is named and which remap applies. Nothing locks the list: adding or
// clearing must not overlap a lookup.
struct Rule {
  RuleKind kind;
  std::string pattern;
  std::string replacement;
  std::regex re;
};

// Held by pointer so that a Rule stays where it is when the vector grows; ExcludingRule hands out
// text from inside one.
std::vector<std::unique_ptr<Rule>> g_rules;

// Where the ECMAScript grammar is first broken in `p` (1-based), with the
// fault in words; 0 when this scan finds nothing (std::regex may still
// refuse the pattern).
size_t FaultOf(const std::string& p, std::string* what) {
  std::vector<size_t> open;  // positions of the '(' not closed yet
  bool atom = false;         // something a quantifier may follow
  bool quantified = false;   // the atom before has its quantifier
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 == p.size()) {
        *what = "a '\\' ends the pattern";
        return i + 1;
      }
      // The escaped character is stepped over, so "\(" or "\*" counts as a plain atom and opens or
      // repeats nothing.
      ++i;
      atom = true;
      quantified = false;
      continue;
    }
    if (c == '[') {
      size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j) {
        if (p[j] == '\\') ++j;
      }
      if (j >= p.size()) {
        *what = "this '[' is never closed";
        return i + 1;
      }
      // Resumes after the ']', so the class is one atom: in "[(*]" neither the '(' nor the '*' is
      // judged.
      i = j;
      atom = true;
      quantified = false;
      continue;
    }
    if (c == '(') {
      open.push_back(i);
      // Steps over a group's prefix, whose '?' would otherwise be faulted as a quantifier with
      // nothing before it. In "(?:a)" i goes from 0 to 2, and the scan goes on at 'a'.
      if (i + 2 < p.size() && p[i + 1] == '?') i += (p[i + 2] == '<' && i + 3 < p.size()) ? 3 : 2;
      atom = false;
      continue;
    }
    if (c == ')') {
      if (open.empty()) {
        *what = "this ')' closes nothing";
        return i + 1;
      }
      open.pop_back();
      atom = true;
      quantified = false;
      continue;
    }
    if (c == '|') {
      atom = false;
      continue;
    }
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      if (c == '?' && quantified) {  // a lazy quantifier
        quantified = false;
        atom = false;
        continue;
      }
      if (!atom || quantified) {
        *what = std::string("this '") + c + "' repeats nothing";
        return i + 1;
      }
      if (c == '{') {
        const size_t close = p.find('}', i);
        if (close == std::string::npos) {
          *what = "this '{' is never closed";
          return i + 1;
        }
        i = close;
      }
      quantified = true;
      continue;
    }
    // '^' and '$' match a position, not text, so "^*" is faulted at character 2.
    atom = c != '^' && c != '$';
    quantified = false;
  }
  if (!open.empty()) {
    *what = "this '(' is never closed";
    // The innermost group still open is the one named.
    return open.back() + 1;
  }
  return 0;
}

// A pattern passes only when std::regex accepts it and FaultOf finds nothing. FaultOf's finding is
// preferred in the message because it has a position; the exception's text serves only when there
// is none.
bool Compile(const std::string& pattern, std::regex* re, std::string* error) {
  std::string what;
  const size_t at = FaultOf(pattern, &what);
  try {
    *re = std::regex(pattern, std::regex::ECMAScript);
    if (at == 0) return true;
  } catch (const std::regex_error& e) {
    if (at == 0) what = e.what();
  }
  *error = "the pattern '" + pattern + "' is not valid";
  if (at > 0) *error += " at character " + std::to_string(at);
  *error += ": " + what;
  return false;
}

// The first word of `text` from `*from` on, blanks around it skipped.
std::string Word(const std::string& text, size_t* from) {
  size_t i = text.find_first_not_of(" \t", *from);
  if (i == std::string::npos) {
    *from = text.size();
    return "";
  }
  size_t end = text.find_first_of(" \t", i);
  if (end == std::string::npos) end = text.size();
  *from = end;
  return text.substr(i, end - i);
}

}  // namespace

bool AddAddressRule(RuleKind kind, const std::string& pattern, const std::string& replacement, std::string* error) {
  if (pattern.empty()) {
    *error = "a rule needs a pattern";
    return false;
  }
  auto rule = std::make_unique<Rule>();
  if (!Compile(pattern, &rule->re, error)) return false;
  rule->kind = kind;
  rule->pattern = pattern;
  rule->replacement = replacement;
  g_rules.push_back(std::move(rule));
  return true;
}

bool AddRuleLine(const std::string& line, std::string* error) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  size_t at = 0;
  const std::string verb = Word(text, &at);
  if (verb.empty() || verb[0] == '#') return true;
  // A word that begins with '#' after the verb starts a comment.
  auto next = [&]() {
    std::string word = Word(text, &at);
    if (!word.empty() && word[0] == '#') {
      // Moving to the end makes the later calls return empty words too, so "exclude x # a b" has
      // just one pattern. A '#' inside a word stays part of it.
      at = text.size();
      word.clear();
    }
    return word;
  };
  const std::string pattern = next();
  const std::string replacement = next();
  const std::string more = next();
  RuleKind kind;
  if (verb == "exclude") {
    kind = RuleKind::kExclude;
  } else if (verb == "include") {
    kind = RuleKind::kInclude;
  } else if (verb == "remap") {
    kind = RuleKind::kRemap;
  } else {
    *error = "'" + verb + "' is no rule (exclude, include or remap)";
    return false;
  }
  const bool remap = kind == RuleKind::kRemap;
  if (pattern.empty() || (remap && replacement.empty()) || (!remap && !replacement.empty()) || !more.empty()) {
    *error = remap ? "remap takes a pattern and a replacement" : verb + " takes one pattern";
    return false;
  }
  return AddAddressRule(kind, pattern, replacement, error);
}

bool AddRulesFile(const char* path, std::string* error) {
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) {
    *error = std::string("cannot read the rules file ") + path + ": " + std::strerror(errno);
    return false;
  }
  // Rules are only appended while the file is read, so cutting the list back to this size removes
  // exactly the file's own.
  const size_t before = g_rules.size();
  std::string line;
  int number = 0;
  bool ok = true;
  // `c` outlives each round: a last line without a newline is still handled before EOF ends the
  // loop, while a final newline adds no extra line.
  for (int c = 0; ok && c != EOF;) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++number;
    std::string why;
    if (!AddRuleLine(line, &why)) {
      *error = std::string(path) + ", line " + std::to_string(number) + ": " + why;
      ok = false;
    }
  }
  if (ok && std::ferror(f)) {
    *error = std::string("cannot read the rules file ") + path + ": " + std::strerror(errno);
    ok = false;
  }
  // Closed only after the messages above have used errno, which fclose may change.
  std::fclose(f);
  if (!ok) g_rules.resize(before);
  return ok;
}

void ClearAddressRules() { g_rules.clear(); }

// An include wins wherever it stands in the list, so the walk can't stop at the first exclude that
// matches; it remembers that one and goes on.
const char* ExcludingRule(const char* url) {
  const Rule* excluding = nullptr;
  for (const auto& rule : g_rules) {
    if (rule->kind == RuleKind::kRemap || !std::regex_match(url, rule->re)) continue;
    if (rule->kind == RuleKind::kInclude) return nullptr;
    if (excluding == nullptr) excluding = rule.get();
  }
  return excluding ? excluding->pattern.c_str() : nullptr;
}

bool RemapAddress(const char* url, char (&out)[kUrlCap]) {
  for (const auto& rule : g_rules) {
    if (rule->kind != RuleKind::kRemap) continue;
    std::cmatch m;
    if (!std::regex_match(url, m, rule->re)) continue;
    // The replacement may use groups: "old/(.*)" with "new/$1" turns "old/x" into "new/x". The
    // result isn't matched against further rules.
    const std::string to = m.format(rule->replacement);
    if (!bstr::Copy(out, to.c_str())) {
      bstr::Copy(out, url);
      bTooLong = 1;
      return false;
    }
    return true;
  }
  // No remap matched, and `out` has not been written.
  return false;
}
