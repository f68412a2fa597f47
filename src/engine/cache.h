// The cache of answers kept between runs: per address its last good answer
// (a page, an image, a redirect), its validators and, for a page, the
// references its scan found in order, so that a page that did not change is
// replayed instead of read again. Read when a run starts, written once when
// its report closes (also after an interrupted run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/globals.h"

/// What a scan handed on, in page order: the replay hands the same values to
/// the same functions, which resolve, filter, queue and size as the scan did.
enum class CachedRefKind : uint8_t {
  kReference,    // an href= or src= value (HandleReference)
  kImage,        // a srcset candidate (HandleImage)
  kBase,         // a BASE reference (HandleBase)
  kTooLong,      // a value too long to check, said in the report
  kBaseTooLong,  // a BASE value too long to follow
};

// The scan kinds a kept page records (CacheEntry::scanKind).
constexpr uint8_t kScanPage = 1;
constexpr uint8_t kScanPageCss = 2;
constexpr uint8_t kScanStylesheet = 3;

/// One reference of a cached page, with where it stands.
struct CachedRef {
  CachedRefKind kind;
  int bSrc;
  int line;
  int column;
  std::string value;    // the decoded value as the scan handed it on
  std::string written;  // the reference as the page writes it
};

/// The last good answer of one address, as it came for the address itself
/// (a redirect's target has an entry of its own).
struct CacheEntry {
  int64_t asked = 0;         // when it was asked (or revalidated), seconds since the epoch
  DWORD status = 0;          // 200, or a redirect: 301, 302, 303, 307 or 308
  std::string location;      // a redirect's target, resolved
  uint64_t size = 0;         // a page's or image's length
  int bSize = 1;             // size was announced (else counted from the body)
  std::string etag;          // validators the server sent, as it sent them
  std::string lastModified;
  int64_t mtime = 0;         // a local file's write time (nanoseconds)
  bool scanned = false;      // refs hold what the page's scan found
  // What the scan read the body as, which a replay must read it as again:
  // kScanPage (without its CSS), kScanPageCss (with it) or kScanStylesheet.
  uint8_t scanKind = 0;
  bool thisRun = false;      // asked or confirmed by the current run (not written)
  std::vector<CachedRef> refs;
};

// The options of the cache, read when a run starts (CaptureCacheOptions in
// shell/options.cc) from [Init] Cache, CacheSize, CacheMaxAge and
// CacheMaxAgeInside, or given for one run by the command line.
extern char szCacheFile[4096];  // the cache file (a POSIX path); empty: none
extern int bNoCache;            // this process neither reads nor writes the cache
extern uint64_t nCacheSize;     // at most this many entries are written
// An answer younger than this (seconds) is used without asking again:
// nCacheMaxAge for addresses outside the site, nCacheMaxAgeInside for those
// on its base.
extern int64_t nCacheMaxAge;
extern int64_t nCacheMaxAgeInside;
constexpr uint64_t kDefaultCacheSize = 1000000;
constexpr int64_t kDefaultCacheMaxAge = 86400;
constexpr int64_t kDefaultCacheMaxAgeInside = 0;

// An age as the options write it: seconds, or a number followed by s, m, h
// or d. False when the text is none.
bool ParseCacheAge(const char* text, int64_t* seconds);

// Called with the one line that says a cache file could not be used and was
// set aside; nullptr writes it to standard error.
extern void (*pfnCacheNote)(const char* line);

// The run start: the cache file read, unless bNoCache or no file is named. A
// file that is damaged, cut, foreign or of a newer format is renamed to
// FILE.bad (replacing an older one) with one line, and the run goes on
// with an empty cache.
void CacheLoad();

// The run's end: the cache written whole (temporary file and rename, under
// the lock of its folder), the entries another run wrote in the meantime
// merged in, newest first, at most nCacheSize of them. Nothing is written
// when no cache is in use. False when the file could not be written; the
// one line says why.
bool CacheSave();

// Whether the current run uses the cache (loaded and not turned off).
bool CacheActive();

// The entry of `url`, or nullptr. The pointer stays valid until the address
// is forgotten, or the cache is saved or loaded again; a CacheStore of the
// same address changes what it points to.
const CacheEntry* CacheFind(const char* url);

// Whether `entry` of `url` may stand for a new answer without asking.
bool CacheFresh(const CacheEntry& entry, const char* url);

// Keeps `entry` as the answer of `url`, replacing what was there.
void CacheStore(const char* url, CacheEntry entry);

// The references of `url`'s entry handed over (the entry keeps none until it
// is stored again): what a replay works through.
std::vector<CachedRef> CacheTakeRefs(const char* url);

// The entry of `url` dropped (its address answered a failure).
void CacheForget(const char* url);

// The current time in seconds since the epoch.
int64_t CacheNow();

// The recording of one scan: begun by the page check before ScanPage, fed by
// the scanner with each value it hands on, spoilt by a read that failed or a
// scan that stopped early, and taken when the scan is over.
void CacheRecordBegin();
void CacheRecordRef(CachedRefKind kind, int bSrc, int line, int column, const char* value, const char* written);
void CacheRecordSpoil();
bool CacheRecordTake(std::vector<CachedRef>* refs);  // false when spoilt or none begun

// Whether the last run used a cache (one was named and not turned off).
extern int bCacheUsed;
// Checks (queue items and images) this run answered from the cache
// (unchanged), for the summary.
extern unsigned nCacheUnchanged;
// Pages this run read and scanned (not replayed), for tests.
extern unsigned nCachePagesRead;

// Everything forgotten, the options back to their defaults.
void ResetCacheState();
