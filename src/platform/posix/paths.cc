// Where the program keeps its own files: the user's configuration directory,
// the program's folder in it, and the folder of a path.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bstr.h"
#include "platform/winapi.h"

namespace plat {

// Prefers an absolute XDG_CONFIG_HOME, else appends "/.config" to the home directory; a false
// return after the argument check leaves `out` empty.
bool UserConfigDirectory(char* out, size_t cap) {
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored in favour of the home directory, but an absolute one that does not
  // fit fails.
  if (xdg != nullptr && xdg[0] == '/') {
    if (bstr::CopyP(out, cap, xdg)) return true;
    out[0] = 0;
    return false;
  }
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (home == nullptr || home[0] != '/') {
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with `found` null when the user has no entry.
    if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return false;
    }
    // The entry's strings live in `buf`, which dies with this block, so the path is copied out.
    fromPasswd = found->pw_dir;
    home = fromPasswd.c_str();
  }
  if (!bstr::CopyP(out, cap, home) || !bstr::AppendP(out, cap, "/.config")) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool ProgramConfigDirectory(char* out, size_t cap, bool create) {
  if (!UserConfigDirectory(out, cap)) return false;
  if (!bstr::AppendP(out, cap, "/lintrove") || (create && !MakeDirs(out))) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool MakeDirs(const char* dir) {
  const std::string path = dir;
  // Starting at 1 skips the root slash, and running to size() includes the last component: "/a/b"
  // makes "/a", then "/a/b".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool ParentDirectory(const char* path, char* out, size_t cap) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return bstr::CopyP(out, cap, ".");
  // The general case would copy zero characters here, so "/x" gives "/" explicitly.
  if (slash == path) return bstr::CopyP(out, cap, "/");
  return bstr::CopyNP(out, cap, path, static_cast<size_t>(slash - path));
}

}  // namespace plat
