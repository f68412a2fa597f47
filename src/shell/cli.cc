// lintrove-cli: the same check run as the desktop program, through the
// headless dialog. The tool fills the controls, presses Start and waits.
#include "shell/cli.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "base/bstr.h"
#include "engine/cache.h"
#include "engine/checkrun.h"
#include "engine/fragments.h"
#include "engine/globals.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "inputs/listimport.h"
#include "platform/dialog.h"
#include "platform/dialog/dialog-headless.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/cli-items.h"
#include "shell/cli-json.h"
#include "shell/cli-merge.h"
#include "shell/cli-shard.h"
#include "shell/cli-report-internal.h"
#include "shell/cli-report.h"
#include "shell/lintrove.h"
#include "shell/maindlg.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "version.h"

using namespace plat;

namespace {

// Posted by the signal thread: suspend the run as the Suspend button does.
constexpr UINT WM_CLI_INTERRUPT = 0x7F00;

struct Options {
  // The run options' flags in the order given; an option not named stays as
  // the settings say.
  std::vector<std::pair<const RunOption*, bool>> runFlags;
  std::vector<std::pair<const RunOption*, int>> runValues;
  std::vector<std::pair<const RunOption*, std::string>> runTexts;
  // The run lists' values given for this run, in the order given.
  std::vector<std::pair<const RunList*, std::string>> lists;
  const char* timeout = nullptr;
  const char* user = nullptr;
  long maxLevel = -1;
  const char* settings = nullptr;
  bool save = false, readOnlySettings = false;
  bool print = false, quiet = false;
  // The CI outputs, each to its file, and the earlier run to compare with.
  const char* json = nullptr;
  bool jsonImages = false;
  const char* sarif = nullptr;
  const char* junit = nullptr;
  const char* markdown = nullptr;
  const char* baseline = nullptr;
  // The cache of answers: its file, limits and ages for this run (saved
  // with --save), or none at all.
  const char* cache = nullptr;
  const char* cacheSize = nullptr;
  const char* cacheMaxAge = nullptr;
  const char* cacheMaxAgeInside = nullptr;
  bool noCache = false;
  const char* address = nullptr;
  // A start list in place of the address, and the part of it this run checks.
  const char* startList = nullptr;
  Shard shard;  // count 0: the whole list
};

std::atomic<int> g_signal{0};  // written by the signal thread
// The servers whose Retry-After waits reached the run's limit, and the limit.
std::vector<std::string> g_waitLimits;
DWORD g_waitLimitSeconds = 0;
bool g_interruptPending = false;
bool g_reportCutStopped = false;  // the run was ended because the report could not be written
bool g_printReport = false;
int g_stdoutError = 0;           // errno of the first failed write to standard output
bool g_progressLine = false;
CliRecord g_record;            // what was checked, per queue item and image check
StartListTaken g_taken;        // where a list run's start items stand in the list
std::string g_startAddress;     // the start address as the run was given it
std::string g_reportShown;      // the report the run would have had opened

void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// Standard output, checked: a closed pipe (SIGPIPE is ignored) or a full
// disk is an error of the tool, never a silent loss.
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

// The tool's dialog procedure: DlgCheck, with the interrupt applied as soon as
// the run is running, and the progress line kept.
LRESULT CliProc(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLI_INTERRUPT) {
    g_interruptPending = true;
  } else {
    LRESULT r = DlgCheck(hdlg, msg, wParam, lParam);
    if (msg == WM_COMMAND && wParam == static_cast<WPARAM>(CMD_SET_GAUGE)) ShowProgress();
    if (msg == WM_INITDIALOG) return r;
  }
  // A report that can no longer be written ends the run: its result would
  // be unknown anyway.
  if (dwReportWriteError != 0 && CheckStatus == kRunning && fhLog != nullptr) {
    g_reportCutStopped = true;
    g_interruptPending = true;
  }
  if (g_interruptPending && CheckStatus == kRunning) {
    g_interruptPending = false;
    // The run may have started since the signal: its waits stop as well.
    if (g_signal != 0) InternetStopWaits(InternetStop::kAll);
    DlgCheck(hdlg, WM_COMMAND, IDOK, 0);  // Suspend
  }
  return 0;
}

void RecordItem(int index, const char* url, DWORD result) { RecordCliItem(&g_record, index, url, result); }
void RecordOutcome(int index, const CheckOutcome& outcome) { RecordCliOutcome(&g_record, index, outcome); }
void RecordQueued(int index, const RefPlace& place) { RecordCliQueued(&g_record, index, place); }
void RecordImage(int page, const char* url, const CheckOutcome& outcome, const RefPlace& place) {
  RecordCliImage(&g_record, page, url, outcome, place);
}
void RecordFragment(int page, int target, const char* fragment, const RefPlace& place) {
  RecordCliFragment(&g_record, page, target, fragment, place);
}

// The help text: its head, a line per run option from the table, its end.
std::string UsageText() {
  constexpr size_t kColumn = 41;  // where the descriptions begin
  std::string text = MessageText(kMsgCliUsage);
  for (const RunOption& option : RunOptions()) {
    std::string line = std::string("  ") + option.flag +
                       (option.noFlag ? std::string(", ") + option.noFlag : std::string(" ") + option.metavar);
    line += line.size() + 2 <= kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    text += line + MessageText(option.help) + "\n";
  }
  for (const RunList& list : RunLists()) {
    std::string line = std::string("  ") + list.flag + " " + list.valueName;
    line += line.size() + 2 <= kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    text += line + MessageText(list.help) + "\n";
  }
  return text + MessageText(kMsgHelpShards) + MessageText(kMsgCliUsageEnd) + MessageText(kMsgHelpMerge);
}

bool ParseNumber(const char* option, const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (text[0] == 0 || *end != 0 || errno != 0 || value < 0 || value > max) {
    Err(MessageText(kMsgCliBadNumber), option, text);
    return false;
  }
  *out = value;
  return true;
}

// The file an output name stands for: the real path of an existing regular
// file (through any symbolic link, which is written through), the real
// directory and the name of one not made yet; "" for what is written through
// a descriptor, a device or a pipe, where two outputs follow one another
// and lose nothing.
std::string OutputFileKey(const char* path) {
  const std::string name = path;
  for (const char* stream : {"/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/self/fd/"}) {
    if (name.rfind(stream, 0) == 0) return "";
  }
  char real[PATH_MAX];
  struct stat st{};
  if (::stat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "";
    return ::realpath(path, real) != nullptr ? std::string(real) : name;
  }
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (::realpath(dir.c_str(), real) == nullptr) return name;
  return std::string(real) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool SameOutputFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  const std::string ka = OutputFileKey(a);
  return !ka.empty() && ka == OutputFileKey(b);
}

// Whether an environment variable's value turns its switch on: 1, yes, true
// or on, in any case.
bool EnvIsOn(const char* value) {
  for (const char* on : {"1", "yes", "true", "on"}) {
    if (strcasecmp(value, on) == 0) return true;
  }
  return false;
}

// Returns 0 to go on, else the exit status (-1 for a clean exit after --help).
int ParseArguments(int argc, char** argv, Options* o) {
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Every argument that begins with a dash is an option, up to "--"; an
    // address that begins with one comes after "--".
    if (endOfOptions || a[0] != '-' || a[1] == 0) {
      if (o->address != nullptr) {
        Err(MessageText(kMsgCliExtraAddress), a);
        return 2;
      }
      o->address = a;
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      endOfOptions = true;
      continue;
    }
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        Err(MessageText(kMsgCliMissingArgument), a);
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    bool on = false;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      const std::string usage = UsageText();
      Out(usage.data(), usage.size());
      return -1;
    } else if (std::strcmp(a, "--version") == 0) {
      const std::string version =
          std::string("lintrove-cli ") + LINTROVE_VERSION + "\nlibcurl " + HttpLibraryVersionText() + "\n";
      Out(version.data(), version.size());
      return -1;
    } else if (const RunOption* option = FindRunFlag(a, &on)) {
      if (option->text != nullptr) {
        // A text: --x VALUE; a folder is named by its absolute path, as the
        // settings keep it for later runs from anywhere.
        if (!value(&v)) return 2;
        std::string text = v;
        if (std::strcmp(option->metavar, "DIR") == 0 && v[0] != 0) {
          char real[PATH_MAX];
          struct stat st{};
          text = ::realpath(v, real) != nullptr && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode) ? real : "";
        }
        // A published address is a web site's.
        const bool web = bstr::StartsNoCase(v, "http://") || bstr::StartsNoCase(v, "https://");
        if (std::strcmp(option->metavar, "URL") == 0 && v[0] != 0 && !web) text.clear();
        if (text.size() >= kRunTextCap || (text.empty() && v[0] != 0)) {
          Err(MessageText(kMsgCliBadValue), a, v);
          return 2;
        }
        o->runTexts.emplace_back(option, text);
        continue;
      }
      if (option->noFlag == nullptr) {
        // A number: --x N, within its range.
        if (!value(&v) || !ParseNumber(a, v, option->high, &n)) return 2;
        if (n < option->low) {
          Err(MessageText(kMsgCliBadNumber), a, v);
          return 2;
        }
        o->runValues.emplace_back(option, static_cast<int>(n));
        continue;
      }
      o->runFlags.emplace_back(option, on);
    } else if (const RunList* list = FindRunList(a)) {
      if (!value(&v)) return 2;
      // Refused before anything starts, with why.
      std::string why;
      RunPolicy scratch;
      const bool ok = std::strcmp(list->key, "Accept") == 0 ? AddAccepted(v, &scratch, &why)
                      : std::strcmp(list->key, "Warn") == 0 ? AddWarned(v, &scratch, &why)
                                                            : CheckRunListValue(*list, v, true, &why);
      if (!ok) {
        Err(MessageText(kMsgCliBadRule), a, why.c_str());
        return 2;
      }
      o->lists.emplace_back(list, v);
    } else if (std::strcmp(a, "--timeout") == 0) {
      if (!value(&v) || !ParseNumber(a, v, 86400, &n)) return 2;
      o->timeout = v;
    } else if (std::strcmp(a, "--user") == 0) {
      if (!value(&o->user)) return 2;
    } else if (std::strcmp(a, "--max-level") == 0) {
      if (!value(&v) || !ParseNumber(a, v, INT_MAX, &n)) return 2;
      o->maxLevel = n;
    } else if (std::strcmp(a, "--settings") == 0) {
      if (!value(&o->settings)) return 2;
    } else if (std::strcmp(a, "--save") == 0) {
      o->save = true;
    } else if (std::strcmp(a, "--read-only-settings") == 0) {
      o->readOnlySettings = true;
    } else if (std::strcmp(a, "--print") == 0) {
      o->print = true;
    } else if (std::strcmp(a, "--json") == 0) {
      if (!value(&o->json)) return 2;
    } else if (std::strcmp(a, "--json-images") == 0) {
      o->jsonImages = true;
    } else if (std::strcmp(a, "--sarif") == 0) {
      if (!value(&o->sarif)) return 2;
    } else if (std::strcmp(a, "--junit") == 0) {
      if (!value(&o->junit)) return 2;
    } else if (std::strcmp(a, "--markdown") == 0) {
      if (!value(&o->markdown)) return 2;
    } else if (std::strcmp(a, "--baseline") == 0) {
      if (!value(&o->baseline)) return 2;
    } else if (std::strcmp(a, "--start-list") == 0) {
      if (!value(&o->startList)) return 2;
    } else if (std::strcmp(a, "--shard") == 0) {
      if (!value(&v)) return 2;
      if (!ParseShard(v, &o->shard)) {
        Err(MessageText(kMsgCliBadShard), a, v);
        return 2;
      }
    } else if (std::strcmp(a, "--cache") == 0) {
      if (!value(&o->cache)) return 2;
    } else if (std::strcmp(a, "--no-cache") == 0) {
      o->noCache = true;
    } else if (std::strcmp(a, "--cache-size") == 0) {
      if (!value(&v) || !ParseNumber(a, v, LONG_MAX, &n)) return 2;
      o->cacheSize = v;
    } else if (std::strcmp(a, "--cache-max-age") == 0 || std::strcmp(a, "--cache-max-age-inside") == 0) {
      if (!value(&v)) return 2;
      int64_t age = 0;
      if (!ParseCacheAge(v, &age)) {
        Err(MessageText(kMsgCliBadAge), a, v);
        return 2;
      }
      (a[15] == 0 ? o->cacheMaxAge : o->cacheMaxAgeInside) = v;
    } else if (std::strcmp(a, "--quiet") == 0 || std::strcmp(a, "-q") == 0) {
      o->quiet = true;
    } else {
      Err(MessageText(kMsgCliBadOption), a);
      return 2;
    }
  }
  if (o->startList != nullptr) {
    if (o->address != nullptr) {
      Err(MessageText(kMsgCliListAndAddress), o->address);
      return 2;
    }
    o->address = o->startList;
  }
  if (o->address == nullptr || o->address[0] == 0) {
    Err("%s", MessageText(kMsgCliNoAddress));
    return 2;
  }
  if (o->shard.count > 0 && o->startList == nullptr && std::strchr(o->address, '#') == nullptr) {
    Err("%s", MessageText(kMsgCliShardNoList));
    return 2;
  }
  if (const char* env = std::getenv("LINTROVE_SETTINGS_READONLY"); env != nullptr && EnvIsOn(env)) {
    o->readOnlySettings = true;
  }
  if (o->save && o->readOnlySettings) {
    Err("%s", MessageText(kMsgCliSaveReadOnly));
    return 2;
  }
  if (o->jsonImages && o->json == nullptr) {
    Err("%s", MessageText(kMsgCliJsonImagesAlone));
    return 2;
  }
  // Two outputs in one file: the one written last would replace the other.
  const std::pair<const char*, const char*> outputs[] = {
      {"--json", o->json}, {"--sarif", o->sarif}, {"--junit", o->junit}, {"--markdown", o->markdown}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    for (size_t k = i + 1; k < std::size(outputs); ++k) {
      if (SameOutputFile(outputs[i].second, outputs[k].second)) {
        Err(MessageText(kMsgCliSameOutput), outputs[i].first, outputs[k].first, outputs[k].second);
        return 2;
      }
    }
  }
  // A name another user may have planted for an output is refused before
  // anything is fetched (and again when the output is written).
  const std::pair<const char*, const char*> written[] = {
      {"--json", o->json}, {"--sarif", o->sarif}, {"--junit", o->junit}, {"--markdown", o->markdown},
      {"--cache", o->noCache ? nullptr : o->cache}};
  for (const auto& [option, path] : written) {
    if (path == nullptr || path[0] == 0) continue;
    if (const OutputNameRisk risk = OutputNameRiskOf(path); risk != OutputNameRisk::kNone) {
      Err(MessageText(kMsgCliOutputFailed), clireport::OutputNotWritten(path, risk, EPERM).c_str());
      return 2;
    }
  }
  return 0;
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

// An address naming an existing file or directory becomes its absolute path,
// a directory with its trailing separator; the run turns it into the drive
// form. Anything else is passed as typed.
std::string StartAddress(const char* address) {
  struct stat st{};
  if (std::strchr(address, '#') != nullptr || ::stat(address, &st) != 0) return address;
  char real[PATH_MAX];
  if (::realpath(address, real) == nullptr) return address;
  std::string path = real;
  if (S_ISDIR(st.st_mode) && path.back() != '/') path += '/';
  return path;
}

void ApplyOptions(HWND hdlg, const Options& o, const sigset_t& interrupts) {
  for (const auto& [option, on] : o.runFlags) SetRunOption(hdlg, *option, on);
  for (const auto& [option, n] : o.runValues) SetRunValue(*option, n);
  for (const auto& [option, text] : o.runTexts) SetRunText(*option, text.c_str());
  if (o.timeout) SetDlgItemText(hdlg, IDC_TIMEOUT, o.timeout);
  const char* env = std::getenv("LINTROVE_PASSWORD");
  if (o.user) {
    char saved[kTextCap];
    GetDlgItemText(hdlg, IDC_USER, saved, sizeof saved);
    SetDlgItemText(hdlg, IDC_USER, o.user);
    if (env == nullptr && isatty(STDIN_FILENO)) {
      std::string password = AskPassword(o.user, interrupts);
      SetDlgItemText(hdlg, IDC_PASSWORD, password.c_str());
      SecureZero(password.data(), password.size());
    } else if (env == nullptr && std::strcmp(saved, o.user) != 0) {
      // The saved password belongs to the saved user name, never to another.
      SetDlgItemText(hdlg, IDC_PASSWORD, "");
    }
  }
  if (env) SetDlgItemText(hdlg, IDC_PASSWORD, env);
  g_startAddress = StartAddress(o.address);
  SetDlgItemText(hdlg, IDC_ADDRESS, g_startAddress.c_str());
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


// The settings file: the one named with --settings, else the program's
// choice. False (after saying why) when it is missing or cannot be used.
// The options are saved only with --save; read-only settings are read and
// never written, nor is their folder made.
bool PickSettingsFile(const Options& o) {
  bSaveOptions = o.save ? 1 : 0;
  SetPrivateProfileReadOnly(o.readOnlySettings);
  if (o.settings) {
    if (!bstr::Copy(szIni, o.settings)) {
      Err(MessageText(kMsgCliNoSettings), o.settings, std::strerror(ENAMETOOLONG));
      return false;
    }
    // A settings file named to be read only must be there: a misspelt name
    // would give another run's verdict without a word.
    struct stat st{};
    if (o.readOnlySettings && ::stat(o.settings, &st) != 0) {
      Err(MessageText(kMsgCliNoSettings), o.settings, std::strerror(errno));
      return false;
    }
  } else if (!ChooseSettingsPath(szIni, sizeof szIni, !o.readOnlySettings)) {
    Err(MessageText(kMsgCliNoSettings), "LINTROVE.INI", std::strerror(ENOENT));
    return false;
  }
  // A settings file that cannot be read or written would lose the report
  // number and the history at every run: refused before anything starts
  // (read-only settings need only be readable).
  if (int err = SettingsFileUsable(szIni); err != 0) {
    Err(MessageText(kMsgCliNoSettings), szIni, std::strerror(err));
    return false;
  }
  return true;
}

RunPolicy g_policy;  // the run's verdict beyond the kinds, from the run lists and the options

// The run's hooks for the tool: each item kept as it is checked, the report
// printed as it is closed, message boxes on standard error, and the report's
// name kept where the desktop would open it.
void InstallCliHooks(const Options& o) {
  nMaxLevelOverride = o.maxLevel >= 0 ? static_cast<int>(o.maxLevel) : -1;
  // The per-item records are kept only for what needs them: a CI output, a
  // baseline, or a policy that judges a link by its host.
  g_record.keepLinks = o.json || o.sarif || o.junit || o.markdown || o.baseline || !g_policy.accept.empty() ||
                       !g_policy.warn.empty();
  // A list run: the start list read in place of the address, and the
  // addresses of other shards passed over.
  if (o.startList != nullptr) pszStartList = o.startList;
  if (o.startList != nullptr || std::strchr(o.address, '#') != nullptr) InstallShardFilter(o.shard, &g_taken);
  // The cache is named as the file it is, so that a saved name holds from any
  // working folder.
  static char cacheFull[4096];
  pszCacheGiven = o.cache;
  if (o.cache != nullptr && o.cache[0] != 0 && o.cache[0] != '/' &&
      GetFullPathName(o.cache, sizeof cacheFull, cacheFull) != 0)
    pszCacheGiven = cacheFull;
  pszCacheSizeGiven = o.cacheSize;
  pszCacheMaxAgeGiven = o.cacheMaxAge;
  pszCacheMaxAgeInsideGiven = o.cacheMaxAgeInside;
  bNoCache = o.noCache ? 1 : 0;
  pfnItemChecked = RecordItem;
  pfnItemOutcome = RecordOutcome;
  pfnItemQueued = RecordQueued;
  pfnImageChecked = RecordImage;
  pfnFragmentMissing = RecordFragment;
  g_printReport = o.print;
  pfnReportClosing = PrintReport;
  pfnWaitLimitReached = [](const char* host, DWORD seconds) {
    g_waitLimits.push_back(host);
    g_waitLimitSeconds = seconds;
  };
  g_progressLine = !o.quiet && isatty(STDERR_FILENO);

  HeadlessBackend& backend = DefaultHeadlessBackend();
  backend.printMessageBoxes = true;
  backend.shellHook = [](const char*, const char* file) -> intptr_t {
    g_reportShown = file;
    return 42;  // no viewer is started: the name is printed instead
  };
}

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

/// When the run started, for the outputs.
struct Started {
  std::string utc;  // "2026-03-01T09:07:03Z"
  std::chrono::steady_clock::time_point at;
};

Started Now() {
  Started now;
  now.at = std::chrono::steady_clock::now();
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  char text[32];
  if (gmtime_r(&t, &tm) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) now.utc = text;
  return now;
}

// The working directory with its separator ("/work/"), or "" when it cannot
// be told.
std::string WorkingDirectory() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  return out;
}

// The run as the outputs describe it.
RunFacts FactsOfRun(const Options& o, const Started& started) {
  RunFacts run;
  run.startAddress = g_startAddress;
  // A local run's addresses are placed relative to its base directory.
  if (szBaseDom[0] != 0 && szBaseDom[1] == ':') {
    char shown[PATH_MAX];
    run.startDirectory = ShownAddress(szBaseDom, shown);
  }
  const std::vector<CliItem>& items = g_record.items;
  if (!items.empty() && items[0].checked && LB != nullptr && ReferrerOf(LB->GetItemData(0)) == kStartItem) {
    run.startUrl = items[0].url;
  }
  // SARIF places local files relative to the working directory when the
  // site lies below it: a CI job runs at the root of its checkout, where a
  // code host resolves relative paths.
  const std::string cwd = WorkingDirectory();
  if (!run.startDirectory.empty() && !cwd.empty() && run.startDirectory.rfind(cwd, 0) == 0) run.sourceRoot = cwd;
  run.hostPath = [](const std::string& address) {
    char path[PATH_MAX];
    return HostPath(address.c_str(), path, sizeof path) ? std::string(path) : std::string();
  };
  run.toolVersion = LINTROVE_VERSION;
  run.startTimeUtc = started.utc;
  run.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started.at).count();
  run.french = bFrench != 0;
  if (o.shard.count > 0) run.shard = ShardText(o.shard);
  return run;
}

// Writes the CI outputs asked for; false when one could not be written (each
// is said).
bool WriteOutputs(const Options& o, const CliLinks& links, const RunFacts& run, const Baseline* baseline) {
  bool ok = true;
  std::string error;  // the file and the reason, in the language of the run
  auto wrote = [&ok, &error](bool written) {
    if (written) return;
    Err(MessageText(kMsgCliOutputFailed), error.c_str());
    ok = false;
  };
  if (o.json && o.shard.count > 0) {
    // A shard's queue with all it holds for the merge: its image checks and
    // what the verdict needs beside the links.
    ShardFacts facts;
    facts.shard = o.shard;
    facts.run = run;
    facts.exclude302 = bEx302 != 0;
    facts.refusedReferences = static_cast<long>(nRefusedReferences);
    facts.partlyScanned = static_cast<long>(nPartlyScanned);
    facts.queueFull = bQueueFull != 0;
    for (int k = 0; k < kLinkKindCount; ++k) facts.notKeptByKind[k] = g_record.notKeptByKind[k];
    facts.startPositions = g_taken.positions;
    wrote(WriteShardJson(o.json, facts, QueueJson(g_record, links, true, "  "), &error));
  } else if (o.json) {
    wrote(WriteQueueJson(o.json, g_record, links, o.jsonImages, &error));
  }
  if (o.sarif) wrote(WriteSarif(o.sarif, links.links, run, baseline, &error));
  if (o.junit) wrote(WriteJUnit(o.junit, links.links, run, baseline, &error));
  if (o.markdown) wrote(WriteMarkdown(o.markdown, links.links, run, baseline, &error));
  return ok;
}


// The run lists given on the command line handed to the run, and the
// policy made of --accept and --warn with the settings' lists. False (after
// saying why) when a stored value is refused.
bool TakeRunLists(const Options& o) {
  for (const RunList& list : RunLists()) {
    std::vector<std::string> given;
    for (const auto& [which, value] : o.lists) {
      if (which == &list) given.push_back(value);
    }
    SetRunListGiven(list, std::move(given));
  }
  g_policy = RunPolicy();
  for (const RunList& list : RunLists()) {
    const bool accept = std::strcmp(list.key, "Accept") == 0;
    if (!accept && std::strcmp(list.key, "Warn") != 0) continue;
    for (const std::string& value : RunListValues(list)) {
      std::string why;
      if (!(accept ? AddAccepted(value, &g_policy, &why) : AddWarned(value, &g_policy, &why))) {
        Err(MessageText(kMsgCliBadRule), list.flag, why.c_str());
        return false;
      }
    }
  }
  return true;
}

// After a run that started: the outputs, the summary and what the run could
// not check. Returns the exit status.
int FinishedRun(const Options& o, const Baseline* baseline, const Started& started) {
  const RunFacts run = FactsOfRun(o, started);
  CliLinks links = LinksOf(g_record, run.startDirectory);
  // One verdict for every output: what does not fail the run is no error
  // anywhere. The switches are as the run captured them.
  g_policy.exclude302 = bEx302 != 0;
  g_policy.strict = bStrict != 0;
  ApplyPolicy(g_policy, &links.links);
  // What the tool could not write leaves the run's result unknown: 2.
  bool lost = dwReportWriteError != 0;
  // A baseline from another origin (the same build served on another port
  // or host) is compared by the paths below each run's start; that is said.
  if (baseline != nullptr && !o.quiet && BasesOf(*baseline, run).acrossOrigins) {
    // The baseline's start is text from a file: shown without its controls.
    const std::string before = ForTerminal(baseline->startUrl.data(), baseline->startUrl.size(), false);
    const std::string now = ForTerminal(run.startUrl.data(), run.startUrl.size(), false);
    Err(MessageText(kMsgCliBaselineOtherOrigin), baseline->path.c_str(), before.c_str(), now.c_str());
  }
  if (!WriteOutputs(o, links, run, baseline)) lost = true;
  if (g_stdoutError != 0) {
    Err(MessageText(kMsgCliStdoutFailed), std::strerror(g_stdoutError));
    lost = true;
  }

  long long counts[kLinkKindCount] = {};
  long long forgiven = 0;
  bool failed = nRefusedReferences > 0 || nAboveRoot > 0;
  for (const CheckedLink& link : links.links) {
    ++counts[static_cast<int>(link.kind)];
    failed = failed || LinkFails(link);
    if (KindIsFailure(link.kind) && !LinkFails(link)) ++forgiven;
  }
  long long failing = 0;  // of the checks only counted
  for (int k = 0; k < kLinkKindCount; ++k) {
    const LinkKind kind = static_cast<LinkKind>(k);
    const long long onlyCounted = g_record.notKeptByKind[k] + g_record.countedByKind[k];
    counts[k] += onlyCounted;
    if (KindFailsUnder(g_policy, kind)) {
      failing += onlyCounted;
    } else if (KindIsFailure(kind)) {
      forgiven += onlyCounted;
    }
  }
  failed = failed || failing > 0;
  std::string compared;
  if (baseline != nullptr) {
    // Only what the baseline did not know of fails the run.
    const BaselineCompare compare = CompareWithBaseline(links.links, *baseline, run);
    failed = false;
    for (size_t i = 0; i < links.links.size(); ++i) {
      failed = failed || compare.states[i] == BaselineState::kNew;
    }
    compared = BaselineSummary(compare, bFrench != 0);
  }

  if (!o.quiet) {
    if (!g_reportShown.empty()) Err(MessageText(kMsgCliReport), g_reportShown.c_str());
    const std::string summary = SummaryByKind(counts, bFrench != 0, forgiven);
    if (compared.empty()) {
      Err(MessageText(kMsgCliSummary), summary.c_str(), szLog);
    } else {
      Err(MessageText(kMsgCliSummaryBaseline), summary.c_str(), compared.c_str(), szLog);
    }
    if (bCacheUsed) {
      long long total = 0;
      for (long long n : counts) total += n;
      Err(MessageText(kMsgCliCacheSummary), clireport::FormatCount(total, bFrench != 0).c_str(),
          clireport::FormatCount(nCacheUnchanged, bFrench != 0).c_str());
    }
    // What the run could not check.
    if (nPartlyScanned > 0) {
      Err(MessageText(nPartlyScanned == 1 ? kMsgCliPartlyScanned : kMsgCliPartlyScannedN), nPartlyScanned);
    }
    if (nRefusedReferences > 0) {
      Err(MessageText(nRefusedReferences == 1 ? kMsgCliTooLong : kMsgCliTooLongN), nRefusedReferences);
    }
    if (nAboveRoot > 0) Err(MessageText(nAboveRoot == 1 ? kMsgCliAboveRoot : kMsgCliAboveRootN), nAboveRoot);
    if (bQueueFull) Err("%s", MessageText(kMsgCliQueueFull));
    for (const std::string& host : g_waitLimits)
      Err(MessageText(kMsgCliWaitLimit), host.c_str(), static_cast<unsigned>(g_waitLimitSeconds));
    if (bAnchorsFull) Err(MessageText(kMsgCliAnchorsFull), static_cast<unsigned>(nAnchorLimit));
    if (g_record.imagesNotKept > 0) {
      Err(MessageText(kMsgCliImagesNotKept), clireport::FormatCount(g_record.imagesNotKept, bFrench != 0).c_str(),
          clireport::FormatCount(static_cast<long long>(MaxKeptImages()), bFrench != 0).c_str());
    }
  }
  if (lost) return 2;
  return failed ? 1 : 0;
}

}  // namespace

int CliMain(int argc, char** argv) {
  bFrench = LocaleIsFrench();
  if (argc > 1 && std::strcmp(argv[1], "merge") == 0) return MergeMain(argc - 1, argv + 1);
  Options o;
  std::signal(SIGPIPE, SIG_IGN);
  int parsed = ParseArguments(argc, argv, &o);
  if (parsed < 0 && !FlushOut()) {
    Err(MessageText(kMsgCliStdoutFailed), std::strerror(g_stdoutError));
    return 2;
  }
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  // The baseline is read before anything starts: one that cannot be used
  // is said, never taken for none.
  Baseline baseline;
  if (o.baseline != nullptr) {
    std::string error;
    if (!LoadBaseline(o.baseline, &baseline, &error)) {
      Err(MessageText(kMsgCliBaselineUnusable), error.c_str());
      return 2;
    }
  }

  StartupInit();
  if (!PickSettingsFile(o) || !TakeRunLists(o)) return 2;
  if (!OpenSession()) {
    Err(MessageText(kMsgCliNoRun), "HTTP");
    return 2;
  }
  InstallCliHooks(o);
  RegisterLintroveTemplates();
  sigset_t interrupts;
  sigset_t set;
  BlockSignals(&interrupts, &set);

  HWND hdlg = CreateDialogParam(nullptr, bFrench ? kTemplateFrench : kTemplateEnglish, nullptr,
                                CliProc, 0);
  if (hdlg == nullptr) {
    Err(MessageText(kMsgCliNoRun), "dialog");
    return 2;
  }
  ApplyOptions(hdlg, o, interrupts);
  const bool interruptedAtPrompt = g_signal != 0;  // then no run at all
  std::thread watcher(WatchSignals, hdlg, set);

  unsigned before = nRunsStarted;
  const Started started = Now();
  if (!interruptedAtPrompt) {
    SendMessage(hdlg, WM_COMMAND, IDOK, 0);
    yield();  // an interrupt that arrived at the very end is applied now
    if (CheckStatus == kSuspended) SendMessage(hdlg, WM_COMMAND, IDCANCEL, 0);  // Quit closes the report
    ClearProgressLine();
  }

  pthread_kill(watcher.native_handle(), SIGUSR2);
  watcher.join();

  int status;
  if (nRunsStarted != before) {
    status = FinishedRun(o, o.baseline != nullptr ? &baseline : nullptr, started);
  } else {
    if (!interruptedAtPrompt && dwReportCreateError != 0) {
      Err(MessageText(kMsgCliNoReport), szLog, std::strerror(static_cast<int>(dwReportCreateError)));
    }
    if (!interruptedAtPrompt) Err(MessageText(kMsgCliNoRun), o.address);
    status = 2;
  }
  if (g_signal != 0) {
    if (!o.quiet) Err("%s", MessageText(interruptedAtPrompt ? kMsgCliInterruptedAtPrompt : kMsgCliInterrupted));
    status = g_signal == SIGINT ? 130 : g_signal == SIGHUP ? 129 : 143;
  }
  DestroyWindow(hdlg);
  delete LB;
  LB = nullptr;
  hDlg = nullptr;
  StartupShutdown();
  return status;
}
