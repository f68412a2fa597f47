// What the files of lintrove-cli share: the options of the command line,
// the terminal's state and the signals that end a run.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/shard.h"
#include "engine/options.h"
#include "platform/dialog.h"

namespace cli {

// Posted by the signal thread: suspend the run as the Suspend button does.
constexpr plat::UINT WM_CLI_INTERRUPT = 0x7F00;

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

// args.cc: the command line read into `o`. Returns 0 to go on, else the exit
// status (-1 for a clean exit after --help or --version).
int ParseArguments(int argc, char** argv, Options* o);

// terminal.cc: standard error and output, the progress line, the password
// prompt and the printed report.
extern bool g_printReport;  // --print: the report is printed as it is closed
extern int g_stdoutError;   // errno of the first failed write to standard output
extern bool g_progressLine; // the progress line is shown on standard error
void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard output, checked: a closed pipe (SIGPIPE is ignored) or a full
// disk is an error of the tool, never a silent loss.
void Out(const void* data, size_t n);
bool FlushOut();
void ClearProgressLine();
// A text from a page or a file as a terminal may be given it: what it would
// act on is shown as '?'; tabs and line ends stay when `keepLines`.
std::string ForTerminal(const char* text, size_t n, bool keepLines);
// The progress line: the item, the queue, the level and the address.
void ShowProgress();
// The password for `user`, asked for on the terminal without echo; "" when
// there is none or one of `interrupts` came first (kept in g_signal).
std::string AskPassword(const char* user, const sigset_t& interrupts);
// With --print, the report closing as `report` on standard output.
void PrintReport(plat::HANDLE report);

// signals.cc: the signal that ends the run, and the thread that waits for it.
extern std::atomic<int> g_signal;  // written by the signal thread
void BlockSignals(sigset_t* interrupts, sigset_t* set);
void WatchSignals(plat::HWND hdlg, sigset_t set);

}  // namespace cli
