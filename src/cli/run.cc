// lintrove-cli's run: the same check run as the desktop program, through the
// headless dialog. The tool fills the controls, presses Start and waits; then
// the CI outputs, the summary and the exit status.
#include "cli/cli.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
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
#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/items.h"
#include "ci/queue-json.h"
#include "cli/cli-internal.h"
#include "cli/merge.h"
#include "cli/shard.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/fragments.h"
#include "engine/listbox.h"
#include "engine/options.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "engine/site.h"
#include "inputs/listimport.h"
#include "platform/dialog.h"
#include "platform/dialog/dialog-headless.h"
#include "report/messages.h"
#include "report/report.h"
#include "shell/maindlg.h"
#include "shell/startup.h"
#include "state/globals.h"
#include "version.h"

using namespace plat;

namespace cli {

// The servers whose Retry-After waits reached the run's limit, and the limit.
std::vector<std::string> g_waitLimits;
DWORD g_waitLimitSeconds = 0;
bool g_interruptPending = false;
bool g_reportCutStopped = false;  // the run was ended because the report could not be written
CliRecord g_record;            // what was checked, per queue item and image check
StartListTaken g_taken;        // where a list run's start items stand in the list
RunPolicy g_policy;  // the run's verdict beyond the kinds, from the run lists and the options
std::string g_startAddress;     // the start address as the run was given it
std::string g_reportShown;      // the report the run would have had opened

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

// The text of queue item `index` as the queue holds it.
std::string ItemText(int index) {
  const int len = LB != nullptr ? LB->GetStringLength(index) : 0;
  if (len <= 0) return std::string();
  std::string text(static_cast<size_t>(len) + 1, '\0');
  LB->GetString(text.data(), index);
  text.resize(static_cast<size_t>(len));
  return text;
}

// The queue as the outputs take it at the end: every item's referrer, and
// with `texts` the text of each item never checked.
QueueValues QueueOf(bool texts) {
  QueueValues queue;
  const int n = LB != nullptr ? LB->GetCount() : 0;
  queue.referrers.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    queue.referrers.push_back(ReferrerOf(LB->GetItemData(i)));
    const size_t at = static_cast<size_t>(i);
    const bool checked = at < g_record.items.size() && g_record.items[at].checked;
    if (texts && !checked) queue.uncheckedText[i] = ItemText(i);
  }
  return queue;
}

void RecordItem(int index, const char* url, DWORD result) {
  if (!g_record.keepLinks) {
    RecordCliItem(&g_record, index, url, "", result);
    return;
  }
  RecordCliItem(&g_record, index, url, ItemText(index).c_str(), result);
}
void RecordOutcome(int index, const CheckOutcome& outcome) { RecordCliOutcome(&g_record, index, outcome); }
void RecordQueued(int index, const RefPlace& place) { RecordCliQueued(&g_record, index, place); }
void RecordImage(int page, const char* url, const CheckOutcome& outcome, const RefPlace& place) {
  RecordCliImage(&g_record, page, url, outcome, place);
}
void RecordFragment(int page, int target, const char* fragment, const RefPlace& place) {
  RecordCliFragment(&g_record, page, target, fragment, place);
}
void RecordAboveRoot(int page, const char* reference, const RefPlace& place) {
  RecordCliAboveRoot(&g_record, page, reference, place);
}
void RecordTooLong(int page, const char* shown, const RefPlace& place) {
  RecordCliTooLong(&g_record, page, shown, place);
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
  pfnAboveRoot = RecordAboveRoot;
  pfnTooLong = RecordTooLong;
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
bool WriteOutputs(const Options& o, const CliLinks& links, const QueueValues& queue, const RunFacts& run,
                  const Baseline* baseline, const BaselineCompare* compared) {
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
    wrote(WriteShardJson(o.json, facts, QueueJson(g_record, links, queue, true, "  "), &error));
  } else if (o.json) {
    wrote(WriteQueueJson(o.json, g_record, links, queue, o.jsonImages, &error));
  }
  if (o.sarif) wrote(WriteSarif(o.sarif, links.links, run, baseline, compared, &error));
  if (o.junit) wrote(WriteJUnit(o.junit, links.links, run, baseline, compared, &error));
  if (o.markdown) wrote(WriteMarkdown(o.markdown, links.links, run, baseline, compared, &error));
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
  const QueueValues queue = QueueOf(o.json != nullptr);
  CliLinks links = LinksOf(g_record, queue, run.startDirectory);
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
  // The run's links paired with the baseline once, for every output and the
  // verdict.
  BaselineCompare compare;
  if (baseline != nullptr) compare = CompareWithBaseline(links.links, *baseline, run);
  if (!WriteOutputs(o, links, queue, run, baseline, baseline != nullptr ? &compare : nullptr)) lost = true;
  if (g_stdoutError != 0) {
    Err(MessageText(kMsgCliStdoutFailed), std::strerror(g_stdoutError));
    lost = true;
  }

  long long counts[kLinkKindCount] = {};
  long long forgiven = 0;
  // A reference above the site's root or too long to be checked is a link of
  // its own (RecordAboveRoot, RecordTooLong), judged with the others; one too
  // long is said on a line of its own rather than among the links checked.
  bool failed = g_record.tooLongNotKept > 0;
  for (const CheckedLink& link : links.links) {
    if (!link.tooLong) ++counts[static_cast<int>(link.kind)];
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

}  // namespace cli

using namespace cli;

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
