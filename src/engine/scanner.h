// The link scanner: reads the body of a page the page check decided to
// explore, finds its href=, src= and srcset= references, follows a BASE
// reference, queues new links, sizes images and writes the body dump and
// size lines. It also says in the report what it could not check.
#pragma once

#include <string>

#include <cstddef>
#include <vector>

#include "state/globals.h"

// What a body is read as: a page's markup, a stylesheet, or neither.
enum class ScanKind { kNone, kPage, kStylesheet };

// What the page check hands over. The handles are positioned at the start of
// the body; nothing of it has been read.
struct ScanHandover {
  int bFile;               // a local file (fh) rather than a request (hReq)
  plat::HANDLE fh;
  plat::HINTERNET hReq;
  const char (&szUrl)[kUrlCap];  // the page's address as fetched
  char (&szTmpBHref)[kUrlCap];   // the page directory below the base
  uint64_t CurSize;        // the page's length; counted here when bSize is 0
  int bSize;
  int LBlig;               // the page's own queue index
  ScanKind kind;           // a page or a stylesheet
};

void ScanPage(ScanHandover* page);

// While set, the first kPageCaptureCap bytes of a remote body the scanner
// reads are appended here (the page check's soft-404 fingerprint).
extern std::string* pPageCapture;
constexpr size_t kPageCaptureCap = 256 * 1024;
struct CachedRef;

// A page the cache holds, instead of reading it: its recorded values handed
// on in order, as ScanPage handed them, then its size lines.
void ReplayPage(ScanHandover* page, const std::vector<CachedRef>& refs);

struct CheckOutcome;

/// Where a reference stands in the page that holds it: the line and column
/// of the first character of its address (1-based; the column counts the
/// characters of the line as UTF-8, or its bytes when the line is not valid
/// UTF-8 up to there), and the reference as the page writes it.
struct RefPlace {
  int line;
  int column;
  const char* written;
};

// Called when a reference queues a new item, with the item's index: the
// first reference to an address is the one kept.
extern void (*pfnItemQueued)(int index, const RefPlace& place);

// Called after each image check of a scan, with the queue index of the page
// it is on, the address checked, what the check learnt and where the
// reference stands.
extern void (*pfnImageChecked)(int page, const char* url, const CheckOutcome& outcome, const RefPlace& place);

// Called for each root reference of a local run that climbs above the
// site's root (the report's "Above the site's root" line), with the queue
// index of the page it is on, the reference as the page gives it and where
// it stands.
extern void (*pfnAboveRoot)(int page, const char* reference, const RefPlace& place);

// Called for each reference too long to be checked (the report's "Too
// long, not checked" line, counted in nRefusedReferences), with the queue
// index of the page it is on, the reference as that line shows it (its
// first 100 bytes and "..." when longer) and where it stands.
extern void (*pfnTooLong)(int page, const char* shown, const RefPlace& place);

// Remote pages are read up to dwMaxScanSize bytes (the setting MaxScanSize
// of [Init], read when a run starts or resumes); local files are read whole.
constexpr DWORD kDefaultMaxScanSize = 8u << 20;
extern DWORD dwMaxScanSize;

// The scan limit the settings file gives: MaxScanSize in bytes, the default
// when it is absent, 0 or not a number; a number too large for 32 bits is
// the largest.
DWORD ReadMaxScanSize();

// What the current run could not check, for the command-line summary.
extern unsigned nPartlyScanned;      // remote pages read only up to the limit
extern unsigned nRefusedReferences;  // references too long to be checked
extern unsigned nAboveRoot;          // root references of a local run that climb above its root
extern int bQueueFull;               // a new link found the queue full

// Clears the three counts above and the run's anchors and fragments; a new
// run starts with none.
void ResetScanTotals();

// The counts cleared and the scan limit back to its default.
void ResetScanState();

// The progress text "done / count", with the note of a full queue once the
// queue has refused a link.
void FormatProgress(char (&text)[64], int done, int count);
