// Address rules of a run: addresses that are not checked (exclude, unless an
// include matches too) and addresses checked in another form (remap). Each
// pattern is an ECMAScript regular expression (std::regex) that must match
// the whole address.
#pragma once

#include <string>

#include "state/globals.h"

enum class RuleKind { kExclude, kInclude, kRemap };

// Adds a rule for the next run. On failure returns false with `error` naming
// the pattern, the 1-based position of the fault when it can be told, and
// the fault; nothing is added.
bool AddAddressRule(RuleKind kind, const std::string& pattern, const std::string& replacement, std::string* error);

// One line of a rules file: "exclude REGEX", "include REGEX" or
// "remap REGEX REPLACEMENT"; a blank line or one whose first non-blank is '#'
// adds nothing. False with `error` (as AddAddressRule, or the line's fault).
bool AddRuleLine(const std::string& line, std::string* error);

// Every line of the rules file at `path` (a POSIX path). False with `error`
// naming the file, the line and the fault; then no rule of the file is kept.
bool AddRulesFile(const char* path, std::string* error);

// The rules forgotten.
void ClearAddressRules();

// The pattern of the exclude rule that keeps `url` from being checked (no
// include matches it), or nullptr. The text lives until the rules are cleared.
const char* ExcludingRule(const char* url);

// `url` rewritten by the first remap rule that matches it whole into `out`;
// false when none matches, or when the result does not fit (bTooLong set,
// `out` then holds `url`).
bool RemapAddress(const char* url, char (&out)[kUrlCap]);
