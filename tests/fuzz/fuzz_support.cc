/*
 * Gives the fuzz targets a private scratch folder, whole-file writes, a fatal check, a list box
 * behind the global LB and an environment whose proxies point at loopback. Setup failures go
 * through Require too, so they end the process just as a broken invariant does.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "engine/listbox.h"
#include "platform/dialog.h"
#include "state/globals.h"

namespace fuzzsupport {

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Depth first, so a directory is already empty when remove() reaches it; links are removed, not
// followed.
void RemoveFolder() { ::nftw(Folder().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

constexpr int kQueueId = 300;
const plat::ControlTemplate kQueueControls[] = {
    {kQueueId, plat::ControlKind::ListBox, plat::LBS_USETABSTOPS, "", 0, 0, 100, 100},
};
const plat::DialogTemplate kQueueDialog = {
    "FUZZ_QUEUE", "queue", 0, 0, 100, 100, "Sans", 8, kQueueControls, std::size(kQueueControls)};

plat::LRESULT QueueProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return 0; }

}  // namespace

const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lintrove-fuzz-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
    return pattern;
  }();
  // Registered after `folder` is built, so at exit the handler runs before that string is
  // destroyed and can still call Folder().
  static const bool removed = [] { return std::atexit(RemoveFolder) == 0; }();
  (void)removed;
  return folder;
}

void WriteBytes(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0, "cannot write an input's file");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; size 0
    // just leaves an empty file.
    ssize_t n = ::write(fd, p, size);
    Require(n > 0, "cannot write an input's file");
    p += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

// abort() skips the atexit handlers, so a failed check leaves the folder and its files on disk.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

void OpenQueue() {
  plat::RegisterDialogTemplate(&kQueueDialog);
  plat::HWND dlg = plat::CreateDialogParam(nullptr, kQueueDialog.name, nullptr, QueueProc, 0);
  Require(dlg != nullptr, "no queue");
  LB = new ListBox(dlg, kQueueId);
}

void NoNetwork() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:1", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
}

}  // namespace fuzzsupport
