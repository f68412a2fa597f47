// The queue's rows to act on: each row's result in words and its kind
// (from what the item's check learnt), its tooltip, the failures to copy,
// opening an address and saying when nothing could. The view over the rows
// is results-qt.cc. Everything here only reads the queue and the run's
// globals, and writes into buffers of its own, so it is safe while a check is
// waiting in the middle of a run.
#include "desktop/queue-qt.h"

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "address/address.h"
#include "base/bstr.h"
#include "ci/items.h"
#include "engine/checkrun.h"
#include "engine/controls.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/site.h"
#include "platform/qt/dialog-qt.h"
#include "report/messages.h"
#include "report/report.h"
#include "state/globals.h"

using namespace plat;

namespace {

// What each checked item's check gave, by index: the code of its failure,
// what its outcome said, and the item's text then, which tells a later
// run's item at that index apart.
struct Reason {
  std::string text;
  DWORD code = 0;         // the failure's code when the result was 0
  bool outcome = false;   // the fields below were given
  DWORD finalStatus = 0;  // what a redirect's target answered
  DWORD lastError = 0;
  bool partial = false;
};
std::vector<Reason> g_reasons;
void (*g_nextItemChecked)(int index, const char* url, DWORD result) = nullptr;
void (*g_nextItemOutcome)(int index, const CheckOutcome& outcome) = nullptr;

Reason* ReasonAt(int index) {
  if (index < 0) return nullptr;
  if (g_reasons.size() <= static_cast<size_t>(index)) g_reasons.resize(static_cast<size_t>(index) + 1);
  return &g_reasons[static_cast<size_t>(index)];
}

void NoteItemChecked(int index, const char* url, DWORD result) {
  if (index >= 0 && hDlg != nullptr) {
    *ReasonAt(index) = Reason{ListItemText(GetDlgItem(hDlg, IDC_LINKS), index), result == 0 ? dwLastFailure : 0};
  }
  dwLastFailure = 0;
  if (g_nextItemChecked) g_nextItemChecked(index, url, result);
}

void NoteItemOutcome(int index, const CheckOutcome& outcome) {
  if (Reason* r = index >= 0 && hDlg != nullptr ? ReasonAt(index) : nullptr) {
    // Kept also when another front end's hook took the place of ours for
    // the result.
    const char* text = ListItemText(GetDlgItem(hDlg, IDC_LINKS), index);
    if (r->text != text) *r = Reason{text};
    r->outcome = true;
    r->finalStatus = outcome.finalStatus;
    r->lastError = outcome.lastError;
    r->partial = outcome.partial;
  }
  if (g_nextItemOutcome) g_nextItemOutcome(index, outcome);
}

std::string Printf(int id, const std::string& value) {
  std::vector<char> out(value.size() + std::strlen(MessageText(id)) + 1);
  bstr::FormatP(out.data(), out.size(), MessageText(id), value.c_str());
  return out.data();
}

// A text as the user reads it: a local file as the system names it.
std::string Shown(const std::string& text) {
  std::vector<char> out(text.size() + 4096);
  return ShownAddress(text.c_str(), out.data(), out.size());
}

// The full address of an item's address text, resolved as the run does, as
// the user reads it.
std::string FullAddress(const std::string& text) {
  char out[kUrlCap];
  bool fits = false;
  ItemAddress(text.c_str(), out, &fits);
  return Shown(fits ? std::string(out) : text);
}


// An item's address, and its annotation once it has one (checked items end
// with a tab and their result; the address may hold tabs of its own).
void Split(HWND list, int index, std::string* address, std::string* note) {
  const std::string text = ListItemText(list, index);
  const size_t end = AddressLength(text.c_str(), index < curlig);
  *address = text.substr(0, end);
  *note = end < text.size() ? text.substr(end + 1) : std::string();
}

// "404 Not found": a status with its words.
std::string StatusWords(long code) {
  return std::to_string(code) + " " + StatusTextOf(static_cast<DWORD>(code), 0, 0, LinkKind::kBroken);
}

// Why nothing opened, in words ("A connection to the server could not be
// made"); "" for no code.
std::string Why(DWORD code) { return StatusTextOf(0, 0, code, LinkKind::kBroken); }

bool IsSkippedNote(const std::string& note) { return note == MessageText(kMsgSkipped) + 1; }

// The result in words and the kind of a checked item, from its annotation
// and what its check learnt (`reason`, nullptr when nothing was kept).
void Judge(const std::string& note, const Reason* reason, QueueRow* row) {
  CheckFacts facts;
  char* end = nullptr;
  const long code = std::strtol(note.c_str(), &end, 10);
  const bool number = end != note.c_str() && *end == 0;
  if (note == "Ok") {
    facts.result = 200;
  } else if (IsSkippedNote(note)) {
    facts.skipped = true;
  } else if (number) {
    facts.result = code;
  } else {
    facts.result = 200;  // an annotation of no kind we know: shown as it is
  }
  if (reason != nullptr && reason->outcome) {
    facts.finalStatus = static_cast<long>(reason->finalStatus);
    facts.lastError = reason->lastError;
    facts.partial = reason->partial;
  }
  if (reason != nullptr && facts.result == 0 && facts.lastError == 0) facts.lastError = reason->code;
  // A 3xx the check followed: its target answered, or could not be opened.
  row->redirect = number && code >= 300 && code <= 399 &&
                  (reason == nullptr || !reason->outcome || facts.finalStatus != 0 || facts.lastError != 0);
  if (row->redirect && (reason == nullptr || !reason->outcome)) {
    // What the target answered is not known: a redirect, as it was shown.
    row->kind = LinkKind::kRedirect;
  } else {
    row->kind = ClassifyCheck(facts);
  }
  // "Exclude error 302 and 0" leaves a 302 and its target out of the report.
  row->failed = KindIsFailure(row->kind) && !(bEx302 && facts.result == 302);

  // The words.
  if (!number) {
    row->result = note;
  } else if (code == 0) {
    const DWORD why = reason != nullptr ? (reason->code ? reason->code : reason->lastError) : 0;
    row->result = why != 0 ? note + " " + Why(why) : note;
  } else if (row->redirect && row->kind != LinkKind::kRedirect && row->kind != LinkKind::kPartial) {
    // Judged by its target: "301 → 404 Not found", "301 → 0 <why>".
    const std::string target = facts.finalStatus != 0 ? StatusWords(facts.finalStatus) : "0 " + Why(facts.lastError);
    row->result = note + " → " + target;
  } else if (code >= 100 && code <= 999) {
    row->result = StatusWords(code);
  } else {
    row->result = note;
  }
}

// A field of a tab-separated line: its own tabs and line ends as blanks.
std::string TsvField(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

bool IsLocalFile(const std::string& a) { return (a.size() > 1 && a[1] == ':') || (a.size() > 1 && a[0] == '/'); }

std::string LastReportPath() {
  if (szLog[0] == 0) return {};
  char path[4096];
  if (GetFullPathName(szLog, sizeof path, path) == 0) return {};
  return QFileInfo::exists(QString::fromUtf8(path)) ? std::string(path) : std::string();
}

bool ReadQueueRow(HWND dlg, int index, QueueRow* row) {
  HWND list = GetDlgItem(dlg, IDC_LINKS);
  const int count = ListItemCount(list);
  if (list == nullptr || index < 0 || index >= count) return false;
  *row = QueueRow{};
  std::string address, note;
  Split(list, index, &address, &note);
  row->address = FullAddress(address);
  row->checked = !note.empty();
  if (row->checked) {
    const Reason* reason = static_cast<size_t>(index) < g_reasons.size() ? &g_reasons[static_cast<size_t>(index)] : nullptr;
    if (reason != nullptr && reason->text != address) reason = nullptr;
    Judge(note, reason, row);
  }
  const unsigned ref = ReferrerOf(static_cast<uint32_t>(
      SendDlgItemMessageA(dlg, IDC_LINKS, LB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
  if (ref != kStartItem && static_cast<int>(ref) < count) {
    std::string refAddress, refNote;
    Split(list, static_cast<int>(ref), &refAddress, &refNote);
    row->foundOn = FullAddress(refAddress);
  }
  return true;
}

std::string QueueRowTip(const QueueRow& row) {
  std::string tip = row.address + "\n" + (row.checked ? row.result : std::string(MessageText(kMsgNotChecked)));
  if (!row.foundOn.empty()) tip += "\n" + Printf(kMsgFoundOn, row.foundOn);
  return tip;
}

std::string QueueFailures(HWND dlg) {
  std::string lines;
  QueueRow row;
  for (int i = 0, n = ListItemCount(GetDlgItem(dlg, IDC_LINKS)); i < n; ++i) {
    if (!ReadQueueRow(dlg, i, &row) || !row.failed) continue;
    lines += TsvField(row.address) + "\t" + TsvField(row.result) + "\t" + TsvField(row.foundOn) + "\n";
  }
  return lines;
}

void SayNotOpened(HWND dlg, const char* target) {
  const std::string what = target ? target : "";
  SetMessageBoxCopyText(what.c_str());
  if (bstr::StartsNoCase(what.c_str(), "mailto:")) {
    SetMessageBoxCopyText(what.substr(7).c_str());
    MessageBox(dlg, Printf(kMsgMailNotStarted, what.substr(7)).c_str(), TitreMb, MB_OK);
  } else if (!what.empty() && what == LastReportPath()) {
    MessageBox(dlg, Printf(kMsgReportNotShown, what).c_str(), TitreMb, MB_OK);
  } else {
    MessageBox(dlg, Printf(kMsgNotOpened, what).c_str(), TitreMb, MB_OK);
  }
}

bool OpenQueueAddress(HWND dlg, const std::string& address) {
  // Only what a browser or the desktop shows: a web address, or a local
  // file of a local run. Any other scheme a page named is not handed over.
  std::string target;
  if (bstr::StartsNoCase(address.c_str(), "http://") || bstr::StartsNoCase(address.c_str(), "https://")) {
    target = address;
  } else if (IsLocalFile(address)) {
    char path[4096];
    if (!HostPath(address.c_str(), path, sizeof path)) return false;
    target = path;
  } else {
    return false;
  }
  if (ShellExecute(dlg, "open", target.c_str(), nullptr, nullptr, SW_SHOW) > 32) return true;
  SetMessageBoxCopyText(target.c_str());
  MessageBox(dlg, Printf(kMsgNotOpened, target).c_str(), TitreMb, MB_OK);
  return false;
}

void InstallQueueActions(HWND dlg) {
  if (QtBackend::ListModelOf(GetDlgItem(dlg, IDC_LINKS)) == nullptr) return;
  QtBackend::SetRowText(GetDlgItem(dlg, IDC_LINKS), Shown);
  g_reasons.clear();
  if (pfnItemChecked != NoteItemChecked) {
    g_nextItemChecked = pfnItemChecked;
    pfnItemChecked = NoteItemChecked;
  }
  if (pfnItemOutcome != NoteItemOutcome) {
    g_nextItemOutcome = pfnItemOutcome;
    pfnItemOutcome = NoteItemOutcome;
  }
  InstallResultsView(dlg);
}
