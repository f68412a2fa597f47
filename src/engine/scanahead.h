// Local pages read and scanned ahead of the run loop, on worker threads.
//
// A worker opens a local page the loop will explore, reads it whole and runs
// the scanner over it, but hands nothing on: what the scan would hand on (its
// references with their places, its anchors, the fragments of the page
// itself, the end of each read) is written in order into an AheadScan. When
// the loop reaches the page it opens the file itself, and when that is the
// file the worker read, unchanged, it replays the AheadScan through the same
// handling a scan uses (ReplayAhead), so everything that depends on the run
// (queue, base, report, images, fragments, the cache) is still decided on the
// loop's thread, in queue order. Any other case (the file changed, removed,
// replaced, a read that failed, a scan not begun yet) is scanned by the loop
// as it always was. Workers touch nothing of the run but the options it
// started with, which stay as they are while the loop runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cache.h"
#include "engine/scanner.h"
#include "platform/winapi.h"

/// One thing a scan hands on, with its texts as offsets into AheadScan::text.
struct AheadEvent {
  enum class Type : uint8_t {
    kRef,           // a value for Dispatch: kind, bSrc, value, fragment, place
    kAnchor,        // an anchor of the page: value
    kSelfFragment,  // a fragment of the page itself: value, place
    kReadEnd,       // one read of the body scanned: the loop looks for a stop here
  };
  Type type;
  CachedRefKind kind;
  uint8_t bSrc;
  int line, column;
  uint32_t value, fragment, written;
};
constexpr uint32_t kNoAheadText = 0xFFFFFFFFu;

/// What the scan of one file made ahead found, and what file it read.
struct AheadScan {
  std::vector<AheadEvent> events;
  std::string text;  // the events' texts, each ended by a zero
  bool whole = false;  // read to its end, unchanged meanwhile
  plat::FileIdentity identity{};
  // Written so shortly before it was read that a change right after might
  // leave its identity as it was: then its bytes are kept, and the loop
  // compares them with what it reads.
  bool racy = false;
  std::string body;

  const char* Text(uint32_t at) const { return at == kNoAheadText ? nullptr : text.data() + at; }
  size_t Bytes() const { return events.capacity() * sizeof(AheadEvent) + text.capacity() + body.capacity(); }
};

// How shortly before its read a file may have been written for its identity
// not to tell a change that follows (the system stamps a write with a clock
// that lags by a tick, and a shared folder's with another machine's): such a
// file is racy. Two seconds; tests set it.
extern long long nAheadRacyNs;
constexpr long long kDefaultAheadRacyNs = 2'000'000'000LL;

void AheadRecord(AheadScan& scan, AheadEvent::Type type, CachedRefKind kind, int bSrc, const RefPlace* place,
                 const char* value, const char* fragment);

// The worker's scan of the local file `url` as `kind` into *out, through
// `block` (kFBufSize bytes of its own). Stops early, leaving out->whole
// false, when `quit` becomes true.
void ScanAheadFile(const char* url, ScanKind kind, AheadScan* out, char* block, const std::atomic<bool>* quit);

// The loop's side: the page handed over replayed from what its scan ahead
// found, as ScanPage would have handled it.
void ReplayAhead(ScanHandover* page, const AheadScan& scan);

// --jobs N, [Init] Jobs: the threads a local run reads and scans pages on,
// the loop's own included; 0 for the default. kMaxJobs bounds what may be
// given; a run uses at most as many as the machine has cores.
extern int nJobs;
constexpr int kMaxJobs = 1024;
constexpr int kDefaultMaxJobs = 8;
// The number of threads a run uses: nJobs (the default: the number of cores,
// at most kDefaultMaxJobs), no more than the cores.
int JobsOfRun();

// The workers of a run: started when its loop starts (none when JobsOfRun
// is 1), stopped and everything pending dropped when it returns.
void ScanAheadStart();
void ScanAheadStop();
bool ScanAheadActive();

// How many more pages may be given to the workers now, the loop being at
// item `index` (what was scanned for the items before it is dropped): the
// window of pages pending and the memory their results hold have room.
size_t ScanAheadRoom(int index);
/// A queue item that is a local file its check will read as `kind`.
struct AheadItem {
  int index;
  const char* url;
  ScanKind kind;
};
// The items given to the workers, to be scanned ahead in their order.
void ScanAheadQueue(const std::vector<AheadItem>& items);

// The scan made ahead of item `index`, when the loop's own open of `url`
// (handle `fh`, positioned at its start) is the file it read, unchanged, as
// `kind`; waits for a worker still scanning it. Null otherwise, with `fh`
// still at the start of the file.
std::unique_ptr<AheadScan> ScanAheadTake(int index, const char* url, ScanKind kind, plat::HANDLE fh);

// For tests: called on the loop's thread right before each item is checked,
// with its index and the address checked.
extern void (*pfnBeforeItemCheck)(int index, const char* url);
// For tests: waits until a worker has scanned item `index`; true when one
// did, read whole.
bool ScanAheadWait(int index);
