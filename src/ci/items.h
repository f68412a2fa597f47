// What lintrove-cli keeps of each queue item and each image check as the run
// goes, and the checked links the CI outputs are written from.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "ci/ci.h"
#include "platform/winapi.h"

struct CheckOutcome;
struct RefPlace;

/// One queue item: where the reference that queued it stands, and once it
/// is checked, its text in the queue (before the annotation), the full
/// address checked, the result and what the check learnt beside it.
struct CliItem {
  bool checked = false;  // false for an item the run never reached
  std::string address;
  std::string url;
  plat::DWORD result = 0;  // 200, kResultSkipped, another status, or 0 when nothing opened
  plat::DWORD finalStatus = 0;  // see CheckOutcome
  plat::DWORD lastError = 0;
  bool partial = false;
  bool redirectLoop = false, walled = false, rateLimited = false, soft404 = false;  // see CheckOutcome
  std::string opened;   // the address last opened; "" when not known
  std::string rule;     // the exclude rule that left it unchecked; "" for none
  int line = 0;         // of the reference on the page it was found on; 0 for a start item
  int column = 0;
  std::string written;  // the reference as written
};

/// One image check of a page.
struct CliImage {
  int page = 0;  // the queue index of the page
  std::string url;
  plat::DWORD result = 0, finalStatus = 0, lastError = 0;
  bool redirectLoop = false, walled = false, rateLimited = false;
  int line = 0, column = 0;
  std::string written;
};

// Image checks past this many are counted but not kept: as many as the
// queue holds items (nMaxQueue).
size_t MaxKeptImages();

/// A #fragment that names no anchor of its page, found on `page` for the
/// item `target` (both queue indices).
struct CliFragment {
  int page = 0;
  int target = 0;
  std::string fragment;
  int line = 0, column = 0;
  std::string written;
};

/// A reference found on `page` (a queue index) that names no item of the
/// queue: one that climbs above the site's root, as the page gives it, or
/// one too long to be checked, as the report shows it.
struct CliPageRef {
  int page = 0;
  std::string reference;
  int line = 0, column = 0;
  std::string written;
};

/// What the run left of its items and image checks. Items are kept by queue
/// index, so they are as many as the queue holds; the image checks that
/// were not kept are counted by kind.
///
/// A run that writes no CI output and compares with no baseline needs only
/// the verdict: with `keepLinks` false nothing is kept per item or image
/// check, each is counted by kind as it is checked, and `items` and
/// `images` stay empty.
struct CliRecord {
  bool keepLinks = true;
  std::vector<CliItem> items;
  std::vector<CliImage> images;
  std::vector<CliPageRef> aboveRoots;
  std::vector<CliPageRef> tooLongs;
  long long tooLongNotKept = 0;  // without keepLinks
  std::vector<CliFragment> fragments;  // judged at the end of the run
  long long imagesNotKept = 0;
  long long notKeptByKind[kLinkKindCount] = {};
  // Without keepLinks: every check by kind, as the run's policy takes it
  // (a 302 item is a redirect under --exclude-302).
  long long countedByKind[kLinkKindCount] = {};
  int pendingIndex = -1;  // the item checked last, waiting for its outcome
  plat::DWORD pendingResult = 0;
};

// The hooks' records. Each keeps what the engine hands over for the item at
// `index` of the queue or for the image check; `text` is the item's text in
// the queue before it is annotated.
void RecordCliItem(CliRecord* record, int index, const char* url, const char* text, plat::DWORD result);
void RecordCliOutcome(CliRecord* record, int index, const CheckOutcome& outcome);
void RecordCliQueued(CliRecord* record, int index, const RefPlace& place);
void RecordCliImage(CliRecord* record, int page, const char* url, const CheckOutcome& outcome, const RefPlace& place);
void RecordCliFragment(CliRecord* record, int page, int target, const char* fragment, const RefPlace& place);
void RecordCliAboveRoot(CliRecord* record, int page, const char* reference, const RefPlace& place);
void RecordCliTooLong(CliRecord* record, int page, const char* shown, const RefPlace& place);

// The kind of a kept item or image check.
LinkKind KindOfItem(const CliItem& item);
LinkKind KindOfImage(const CliImage& image);

// The result and what was learnt in words, in the current language: the
// status's text ("Not found", "Unknown" for a status without one), why
// nothing opened ("A connection to the server could not be made"), for a
// redirect what its target answered ("Moved temporarily → 404 Not found");
// "" for a result that is fine.
std::string StatusTextOf(plat::DWORD result, plat::DWORD finalStatus, plat::DWORD lastError, LinkKind kind);

/// The checked items of the queue in its order, then the kept image checks
/// in the order they were made, then the references above the site's root
/// and then those too long to be checked, each in the order they were found,
/// then the missing anchors, as the CI outputs take them.
struct CliLinks {
  std::vector<CheckedLink> links;
  std::vector<int> ofItem;  // per queue index, its entry in `links`; -1 for an item not checked
  size_t firstImage = 0;    // links from here on are image checks...
  size_t firstAboveRoot = 0;  // ...from here on references above the root...
  size_t firstTooLong = 0;    // ...from here on references too long to check...
  size_t firstFragment = 0;  // ...and from here on missing anchors
};

/// The queue as the outputs see it at the end of a run, taken from it once:
/// each item's referrer (the index of the page it was found on, kStartItem
/// for none), and the text of each item that was never checked, which only
/// the queue knows.
struct QueueValues {
  std::vector<unsigned> referrers;
  std::unordered_map<int, std::string> uncheckedText;
};

// Builds them from the record and the queue, locations relative to
// `startDirectory` (see RunFacts).
CliLinks LinksOf(const CliRecord& record, const QueueValues& queue, const std::string& startDirectory);
