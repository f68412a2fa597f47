// lintrove-cli's signals: SIGINT, SIGTERM and SIGHUP suspend the run from
// the dialog's own thread, and every wait ends at once.
#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "cli/cli-internal.h"
#include "platform/dialog.h"
#include "platform/winapi.h"

using namespace plat;

namespace cli {

std::atomic<int> g_signal{0};

// Signals are blocked before any thread starts, so only the watcher gets
// them. A hang-up (the terminal went away) ends the run as a termination
// request does; a closed output pipe (SIGPIPE is ignored from the start)
// shows as a failed write instead. *interrupts gets the three that end a
// run, *set those and the watcher's own end.
void BlockSignals(sigset_t* interrupts, sigset_t* set) {
  sigemptyset(interrupts);
  sigaddset(interrupts, SIGINT);
  sigaddset(interrupts, SIGTERM);
  sigaddset(interrupts, SIGHUP);
  *set = *interrupts;
  sigaddset(set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, set, nullptr);
}

// The signal thread: SIGINT and SIGTERM are blocked everywhere else and
// waited for here, so the run is suspended from the dialog's own thread.
void WatchSignals(HWND hdlg, sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGUSR2) return;  // the tool is done
    g_signal = sig;
    PostMessage(hdlg, WM_CLI_INTERRUPT, 0, 0);
    // Then every wait ends (a transfer, a Retry-After, a pause, the
    // look-ahead), so the run stops within moments with what it checked:
    // the interrupt is queued before any item can end cut short.
    InternetStopWaits(InternetStop::kAll);
  }
}

}  // namespace cli
