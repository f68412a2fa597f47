// Process start-up.
#include "shell/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bstr.h"
#include "engine/checkrun.h"
#include "inputs/listimport.h"
#include "report/report.h"
#include "state/globals.h"

void StartupInit() {
  bTimeout = 0;
  szBuf[kSzBufUsable] = kSentinel;
  if (fBuf == nullptr) fBuf = new char[kFBufSize];
  bstr::Copy(TitreMb, "Lintrove");
  oldJgCur = 0;
  pfnImportList = ImportList;
  pfnImportLines = ImportLines;
}

bool ChooseSettingsPath(char* out, size_t cap, bool create) {
  // A settings file kept beside the program (a portable install, or one an
  // earlier version made there) is used as it is; none is ever made there.
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  char dir[4096];
  if (n > 0) {
    exe[n] = 0;
    char beside[4096 + 16];
    struct stat st{};
    if (std::strchr(exe, '/') != nullptr && plat::ParentDirectory(exe, dir, sizeof dir) &&
        bstr::Format(beside, "%s%sLINTROVE.INI", dir, std::strcmp(dir, "/") == 0 ? "" : "/") &&
        ::stat(beside, &st) == 0 && S_ISREG(st.st_mode)) {
      return bstr::CopyP(out, cap, beside);
    }
  }
  // The same folder as the password's key, by the same rules.
  return plat::ProgramConfigDirectory(dir, sizeof dir, create) && bstr::CopyP(out, cap, dir) &&
         bstr::AppendP(out, cap, "/LINTROVE.INI");
}

int SettingsFileUsable(const char* path) {
  if (path == nullptr || path[0] == 0) return ENOENT;
  // Taking the lock reads the file and makes a file beside it, which is what
  // replacing the file takes too.
  if (!plat::LockPrivateProfile(path)) {
    const int err = static_cast<int>(plat::GetLastError());
    // Zero means usable to the caller, so a failed lock that left no error code is reported as
    // EIO.
    return err != 0 ? err : EIO;
  }
  plat::UnlockPrivateProfile(path);
  return 0;
}

int LocaleIsFrench() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == 0) continue;
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=fr_FR gives
    // 0. "fr" must end there or at a separator, so "fry" is not taken for French.
    return (value[0] == 'f' && value[1] == 'r' &&
            (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == '@' || value[2] == '-'))
               ? 1
               : 0;
  }
  return 0;
}

void WriteCommandLineTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  plat::WritePrivateProfileString("Init", "URL", tail.c_str(), szIni);
}

bool OpenSession() {
  hOpen = plat::InternetOpen(TitreMb, plat::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (hOpen == nullptr) {
    ErrorOut("InternetOpen");
    return false;
  }
  return true;
}

int StartupShutdown() {
  if (hOpen != nullptr && !plat::InternetCloseHandle(hOpen)) ErrorOut("CloseHandle on hOpen");
  hOpen = nullptr;
  delete[] fBuf;
  fBuf = nullptr;
  return CompositionExitCode();
}
