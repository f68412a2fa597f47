// lintrove-cli's terminal: standard error and output, the progress line, the
// password prompt and the report printed as it is closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bstr.h"
#include "ci/ci-internal.h"
#include "cli/cli-internal.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/site.h"
#include "platform/dialog.h"
#include "report/messages.h"
#include "state/globals.h"

using namespace plat;

namespace cli {

bool g_printReport = false;
int g_stdoutError = 0;
bool g_progressLine = false;

void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void Out(const void* data, size_t n) {
  if (n == 0 || g_stdoutError != 0) return;
  if (std::fwrite(data, 1, n, stdout) != n) g_stdoutError = errno ? errno : EIO;
}

bool FlushOut() {
  if (std::fflush(stdout) != 0 && g_stdoutError == 0) g_stdoutError = errno ? errno : EIO;
  return g_stdoutError == 0;
}

void ClearProgressLine() {
  if (g_progressLine) std::fputs("\r\033[K", stderr);
}

// Addresses and texts come from pages: what a terminal would act on
// (clireport::IsControl: an escape, a C1 CSI or OSC, a bidirectional
// override) is shown as '?', and so is a byte 0x80..0x9F that is no part of a
// UTF-8 character, which a terminal in an 8-bit mode takes for a C1 control.
// So a page can neither send the terminal commands of its own (a title, a
// colour, a cursor move) nor turn a line round. Tabs and line ends may be
// kept for the report; every other byte passes as it is.
std::string ForTerminal(const char* text, size_t n, bool keepLines) {
  const std::string in(text, n);
  std::string out;
  out.reserve(n);
  clireport::ForEachCodePoint(in, [&](char32_t cp, size_t at, size_t len) {
    const auto first = static_cast<unsigned char>(in[at]);
    const bool layout = cp == '\t' || cp == '\r' || cp == '\n';
    bool mask = clireport::IsControl(cp) && !(keepLines && layout);
    if (cp == 0xFFFD && len == 1) mask = first >= 0x80 && first <= 0x9F;
    if (mask) {
      out += '?';
    } else {
      out.append(in, at, len);
    }
  });
  return out;
}

// How much of `text` is whole UTF-8 characters: all of it, but for the lead
// of a character cut at its end, which the next piece completes.
size_t WholeCharacters(const char* text, size_t n) {
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    return c <= 0xF4 && need > back ? n - back : n;
  }
  return n;
}

void ShowProgress() {
  if (!g_progressLine || LB == nullptr) return;
  char line[400];
  // While the run waits for a server, that is said before the address.
  char url[kShownCap];
  char shown[sizeof szWaitNote + kShownCap + 2];
  bstr::Format(shown, "%s%s%s", szWaitNote, szWaitNote[0] ? "  " : "", ShownAddress(szCurUrl, url));
  bstr::Format(line, MessageText(kMsgCliProgress), curlig, LB->GetCount(), JgCur, shown);
  // One terminal line; the report has the whole address. The cut backs up
  // to the start of a UTF-8 character, so none is shown half.
  if (std::strlen(line) > 120) {
    size_t cut = 120;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line[cut] = 0;
  }
  std::fprintf(stderr, "\r\033[K%s", ForTerminal(line, std::strlen(line), false).c_str());
}

// The password asked for on the terminal, without echo. Ctrl-C or a
// termination request (blocked, and so read from a signal descriptor) ends
// the prompt at once and is kept in g_signal; nothing has started then.
std::string AskPassword(const char* user, const sigset_t& interrupts) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::string();
  const int sig = ::signalfd(-1, &interrupts, SFD_CLOEXEC);
  ::dprintf(tty, MessageText(kMsgCliPasswordPrompt), user);
  termios old{};
  const bool restore = tcgetattr(tty, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  char line[256] = {};
  size_t len = 0;
  for (;;) {
    pollfd wait[2] = {{tty, POLLIN, 0}, {sig, POLLIN, 0}};
    if (::poll(wait, sig >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (sig >= 0 && (wait[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(sig, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        g_signal = static_cast<int>(info.ssi_signo);
        len = 0;
        break;
      }
    }
    if ((wait[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::read(tty, line + len, sizeof line - 1 - len);
      if (got <= 0) break;  // end of input: no password
      len += static_cast<size_t>(got);
      if (std::memchr(line, '\n', len) != nullptr || len == sizeof line - 1) break;
    }
  }
  line[len] = 0;
  if (restore) tcsetattr(tty, TCSAFLUSH, &old);
  const ssize_t ended = ::write(tty, "\n", 1);  // the prompt's line end; a terminal gone by now does not matter
  (void)ended;
  if (sig >= 0) ::close(sig);
  ::close(tty);
  line[std::strcspn(line, "\r\n")] = 0;
  std::string password = line;
  SecureZero(line, sizeof line);
  return password;
}

// The report this run wrote, read back through its own open file as it is
// closed, so that another run's report of the same name can never be shown
// instead; on a terminal with its control characters masked.
void PrintReport(HANDLE report) {
  if (!g_printReport) return;
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  if (SetFilePointer(report, 0, nullptr, FILE_BEGIN) != 0) {
    g_stdoutError = static_cast<int>(GetLastError());
    return;
  }
  char chunk[kReadBlock];
  DWORD n = 0;
  std::string cut;  // on a terminal, a character cut at the end of a read, for the next
  while (ReadFile(report, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    if (!terminal) {
      Out(chunk, n);
      continue;
    }
    cut.append(chunk, n);
    const size_t whole = WholeCharacters(cut.data(), cut.size());
    const std::string shown = ForTerminal(cut.data(), whole, true);
    Out(shown.data(), shown.size());
    cut.erase(0, whole);
  }
  if (!cut.empty()) {
    const std::string shown = ForTerminal(cut.data(), cut.size(), true);
    Out(shown.data(), shown.size());
  }
  FlushOut();
}

}  // namespace cli
