// A local file's name as the program shows it: the path the test's drive
// mapping gives it (C:\site\a.htm is $LINTROVE_DRIVE_C/site/a.htm, Z:\a is
// /a), so that expected report lines are written with the drive forms the
// tests use.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string Shown(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (!drive) return name;
  std::string var = "LINTROVE_DRIVE_";
  var += static_cast<char>(name[0] >= 'a' ? name[0] - 'a' + 'A' : name[0]);
  const char* root = std::getenv(var.c_str());
  std::string out = root ? root : "";
  while (!out.empty() && out.back() == '/') out.pop_back();
  std::string rest = name.substr(2);
  for (char& c : rest) c = c == '\\' ? '/' : c;
  if (rest.empty() || rest[0] != '/') out += '/';
  return out + rest;
}

}  // namespace testsupport
