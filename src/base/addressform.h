// The two forms of an address every layer tells apart: absolute or relative,
// and a local file's drive form ("Z:\home\me\a.htm"). Plain predicates on the
// text, with no state.
#pragma once

// True when `adr` is absolute: a drive letter (second character ':'), or a
// URI scheme (a letter, then letters, digits, '+', '-' or '.') followed by ':'
// with no '/', '?' or '#' before that ':'. Everything else is relative.
inline bool IsAbsoluteAddress(const char* adr) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (adr[0] == 0) return false;
  if (adr[1] == ':') return true;
  if (!alpha(adr[0])) return false;
  const char* p = adr + 1;
  while (alpha(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.') ++p;
  return *p == ':';
}

// True when `s` begins with a drive letter and its ':', as a local file's
// address does.
inline bool IsDriveForm(const char* s) {
  return ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':';
}
