// The cache of answers kept between runs, and its file.
#include "engine/cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "base/bstr.h"

using namespace plat;

// An empty path turns the cache off just as bNoCache does: CacheLoad then returns before it sets
// g_cache.active.
char szCacheFile[4096];
int bNoCache;
// Counted in entries, and applied only when CacheSave writes: during a run the map may grow past
// it.
uint64_t nCacheSize = kDefaultCacheSize;
// Ages are in seconds. This one holds for addresses outside szBaseDom, the next for those inside;
// zero or less means that no answer from an earlier run counts as fresh.
int64_t nCacheMaxAge = kDefaultCacheMaxAge;
int64_t nCacheMaxAgeInside = kDefaultCacheMaxAgeInside;
void (*pfnCacheNote)(const char* line) = nullptr;
unsigned nCacheUnchanged;
// Set by CacheLoad and left set by CacheSave, so it still tells that the run had a cache once
// g_cache.active is false again.
int bCacheUsed;
// Counted by CacheRecordBegin whether or not the cache is active.
unsigned nCachePagesRead;

namespace {

// The file's first line: its name and the format's version. A file of a
// later version is set aside like a damaged one.
constexpr char kMagic[] = "lintrove-cache";
// Raise this when the records change shape: Parse reports any higher number as kNewer, and the
// file is then set aside instead of being misread.
constexpr int kFormat = 1;
// A file larger than this is none of ours: it is set aside unread.
constexpr off_t kMaxFileSize = off_t{1} << 30;

/// The cache of the current run: what was read at its start and what the run
/// learnt since, with the file as it stood when read.
struct Cache {
  // True from CacheLoad to CacheSave. While it is false, finding gives null, and storing,
  // forgetting and recording do nothing.
  bool active = false;
  std::unordered_map<std::string, CacheEntry> entries;
  // Kept so that CacheSave does not take a forgotten address back from the file when another run
  // wrote it there earlier than the failure.
  std::unordered_map<std::string, int64_t> forgotten;  // address, when its failure was met
  // Set only after a successful parse. With mtime and size it lets CacheSave tell whether the file
  // has changed since; while it is false, any file found at saving is read and merged.
  bool existed = false;  // the file was there when read
  struct timespec mtime{};
  off_t size = 0;
};
Cache g_cache;

/// The scan being recorded.
struct Recording {
  // Begin sets `on` only with an active cache. Once `spoilt` is set, CacheRecordTake refuses the
  // whole recording, since a partial list of references would pass for a complete one.
  bool on = false;
  bool spoilt = false;
  std::vector<CachedRef> refs;
};
Recording g_recording;

void Note(const char* line) {
  if (pfnCacheNote != nullptr) {
    pfnCacheNote(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

// --- the file's text ---------------------------------------------------------------

// A field as the file writes it: a backslash, tab, line feed or carriage
// return escaped, so that fields split at tabs and records at line ends.
void AppendField(std::string& out, std::string_view field) {
  // The tab goes before the field, so a record is its letter followed by fields, with no tab left
  // over at the end of the line.
  out += '\t';
  if (field.find_first_of("\\\t\n\r") == std::string_view::npos) {
    out += field;
    return;
  }
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

void AppendNumber(std::string& out, long long n) {
  char text[32];
  bstr::Format(text, "%lld", n);
  AppendField(out, text);
}

void AppendUnsigned(std::string& out, unsigned long long n) {
  char text[32];
  bstr::Format(text, "%llu", n);
  AppendField(out, text);
}

// Reverses AppendField. A lone backslash at the end or an unknown escape gives false, and `out`
// may then hold part of the field.
bool Unescape(std::string_view in, std::string* out) {
  if (in.find('\\') == std::string_view::npos) {
    out->assign(in);
    return true;
  }
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// The tab-separated fields of one record.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The 20 characters allowed are just enough for the longest 64-bit value, -9223372036854775808,
// and fit `buf` with its final zero. The copy is needed because strtoll wants a terminated string
// and a view into the file has none. `out` is set only on success.
bool ToNumber(std::string_view text, long long low, long long high, long long* out) {
  if (text.empty() || text.size() > 20) return false;
  char buf[24];
  bstr::CopyN(buf, text.data(), text.size());
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(buf, &end, 10);
  if (*end != 0 || errno != 0 || value < low || value > high) return false;
  *out = value;
  return true;
}

bool ToUnsigned(std::string_view text, unsigned long long* out) {
  // The minus sign is refused here because strtoull would accept "-1" and wrap it round to the
  // largest value.
  if (text.empty() || text.size() > 20 || text[0] == '-') return false;
  char buf[24];
  bstr::CopyN(buf, text.data(), text.size());
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(buf, &end, 10);
  if (*end != 0 || errno != 0) return false;
  *out = value;
  return true;
}

// The file's text of the entries in `order`.
void Serialize(const std::vector<const std::pair<const std::string, CacheEntry>*>& order, std::string& out) {
  char head[64];
  bstr::Format(head, "%s %d\n", kMagic, kFormat);
  out = head;
  for (const auto* kv : order) {
    const CacheEntry& e = kv->second;
    out += 'U';
    AppendField(out, kv->first);
    AppendNumber(out, e.asked);
    AppendUnsigned(out, e.status);
    AppendField(out, e.location);
    AppendUnsigned(out, e.size);
    AppendNumber(out, e.bSize);
    AppendField(out, e.etag);
    AppendField(out, e.lastModified);
    AppendNumber(out, e.mtime);
    // One number carries both `scanned` and `scanKind`: 0 means not scanned, and a scanned entry
    // whose kind is out of range is written as kScanPage, so that it does not read back as
    // unscanned.
    AppendNumber(out, e.scanned ? (e.scanKind >= kScanPage && e.scanKind <= kScanStylesheet ? e.scanKind : kScanPage) : 0);
    AppendUnsigned(out, e.refs.size());
    out += '\n';
    for (const CachedRef& r : e.refs) {
      out += 'R';
      AppendNumber(out, static_cast<int>(r.kind));
      AppendNumber(out, r.bSrc);
      AppendNumber(out, r.line);
      AppendNumber(out, r.column);
      AppendField(out, r.value);
      // Most references are written as their value: an empty field says so.
      AppendField(out, r.written == r.value ? std::string_view() : std::string_view(r.written));
      out += '\n';
    }
  }
  char end[48];
  // The closing line carries the number of entries, which lets Parse tell a complete file from one
  // that was cut between two records.
  bstr::Format(end, "end\t%zu\n", order.size());
  out += end;
}

// The statuses an entry may hold: a page's or image's 200, a redirect's.
bool IsKeptStatus(unsigned long long status) {
  return status == 200 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Why a cache file could not be read.
enum class Unreadable { kNone, kForeign, kNewer, kDamaged, kCut, kTooLarge };

// Reads the whole file text into `entries`. On failure says why; `entries`
// then holds what was read before and is to be thrown away.
Unreadable Parse(std::string_view text, std::unordered_map<std::string, CacheEntry>* entries) {
  const size_t firstEnd = text.find('\n');
  // Without a line end there is no full first line. Text that starts with the magic word counts as
  // a cut cache file; anything else, an empty file included, is foreign.
  if (firstEnd == std::string_view::npos) return text.rfind(kMagic, 0) == 0 ? Unreadable::kCut : Unreadable::kForeign;
  std::string_view first = text.substr(0, firstEnd);
  const size_t magicLen = std::strlen(kMagic);
  // The shortest good line is the 14 characters of kMagic, a space and one digit, hence the +2.
  if (first.size() < magicLen + 2 || first.substr(0, magicLen) != kMagic || first[magicLen] != ' ')
    return Unreadable::kForeign;
  long long version = 0;
  if (!ToNumber(first.substr(magicLen + 1), 1, 1000000, &version)) return Unreadable::kForeign;
  if (version > kFormat) return Unreadable::kNewer;
  size_t at = firstEnd + 1;
  size_t count = 0;
  auto nextLine = [&](std::string_view* line) {
    if (at >= text.size()) return false;
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return false;  // a last line without its end: cut
    *line = text.substr(at, nl - at);
    at = nl + 1;
    return true;
  };
  std::string_view line;
  while (nextLine(&line)) {
    const std::vector<std::string_view> f = Fields(line);
    if (f[0] == "end") {
      unsigned long long n = 0;
      // The end line must be the last thing in the file and its number must match the U records
      // read. An address met twice counts twice here, though the later record replaces the earlier
      // in the map.
      if (f.size() != 2 || !ToUnsigned(f[1], &n) || n != count || at != text.size()) return Unreadable::kDamaged;
      return Unreadable::kNone;
    }
    if (f[0] != "U" || f.size() != 12) return Unreadable::kDamaged;
    std::string url;
    CacheEntry e;
    long long asked, bSize, mtime, scanned;
    unsigned long long status, size, nrefs;
    if (!Unescape(f[1], &url) || url.empty() || url.size() >= kUrlCap || !ToNumber(f[2], 0, INT64_MAX, &asked) ||
        !ToUnsigned(f[3], &status) || !IsKeptStatus(status) ||
        !Unescape(f[4], &e.location) || !ToUnsigned(f[5], &size) || !ToNumber(f[6], 0, 1, &bSize) ||
        !Unescape(f[7], &e.etag) || !Unescape(f[8], &e.lastModified) || !ToNumber(f[9], INT64_MIN, INT64_MAX, &mtime) ||
        !ToNumber(f[10], 0, kScanStylesheet, &scanned) || !ToUnsigned(f[11], &nrefs))
      return Unreadable::kDamaged;
    // A redirect is of no use without its target, so every status but 200 needs a location, and
    // one shorter than kUrlCap.
    if (status != 200 && (e.location.empty() || e.location.size() >= kUrlCap)) return Unreadable::kDamaged;
    e.asked = asked;
    e.status = static_cast<DWORD>(status);
    e.size = size;
    e.bSize = static_cast<int>(bSize);
    e.mtime = mtime;
    e.scanned = scanned != 0;
    e.scanKind = static_cast<uint8_t>(scanned);
    // No room is reserved from nrefs, which comes from the file: a huge number simply runs out of
    // lines and ends as kCut.
    for (unsigned long long k = 0; k < nrefs; ++k) {
      if (!nextLine(&line)) return Unreadable::kCut;
      const std::vector<std::string_view> r = Fields(line);
      CachedRef ref;
      long long kind, bSrc, ln, col;
      if (r[0] != "R" || r.size() != 7 || !ToNumber(r[1], 0, static_cast<int>(CachedRefKind::kBaseTooLong), &kind) ||
          !ToNumber(r[2], 0, 1, &bSrc) || !ToNumber(r[3], 0, INT32_MAX, &ln) || !ToNumber(r[4], 0, INT32_MAX, &col) ||
          !Unescape(r[5], &ref.value) || !Unescape(r[6], &ref.written) || ref.value.size() >= kUrlCap ||
          ref.written.size() > 4 * kUrlCap)
        return Unreadable::kDamaged;
      // Undoes the shortening in Serialize, where an empty last field stands for a text equal to
      // the value.
      if (ref.written.empty()) ref.written = ref.value;
      ref.kind = static_cast<CachedRefKind>(kind);
      ref.bSrc = static_cast<int>(bSrc);
      ref.line = static_cast<int>(ln);
      ref.column = static_cast<int>(col);
      e.refs.push_back(std::move(ref));
    }
    (*entries)[url] = std::move(e);
    ++count;
  }
  return Unreadable::kCut;  // no end line
}

// The whole file into `text`. False with errno set when it cannot be read;
// ENOENT when it is not there.
bool ReadWhole(const char* path, std::string* text, struct stat* st) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Only a regular file is read; a directory or a device is reported as EINVAL.
  if (::fstat(fileno(f), st) != 0 || !S_ISREG(st->st_mode)) {
    std::fclose(f);
    errno = EINVAL;
    return false;
  }
  text->clear();
  // True with an empty text is not enough for a caller to go on: both callers also compare st_size
  // with kMaxFileSize, or this would look like an empty file.
  if (st->st_size > kMaxFileSize) {
    std::fclose(f);
    return true;  // read as nothing: too large
  }
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) text->append(block, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) errno = EIO;
  return !failed;
}

const char* ReasonText(Unreadable why) {
  switch (why) {
    case Unreadable::kForeign: return "not a cache file";
    case Unreadable::kNewer: return "written by a newer version";
    case Unreadable::kCut: return "cut short";
    case Unreadable::kTooLarge: return "too large";
    default: return "damaged";
  }
}

// The file set aside as FILE.bad, said in one line.
void SetAside(const char* why) {
  // The extra 8 bytes hold ".bad" and the final zero even when szCacheFile is full. `line` has
  // room for both paths and the words around them.
  char bad[sizeof szCacheFile + 8];
  char line[sizeof bad * 2 + 100];
  if (!bstr::Format(bad, "%s.bad", szCacheFile)) {
    bstr::Format(line, "lintrove: the cache %s is %s and is not used", szCacheFile, why);
  } else if (std::rename(szCacheFile, bad) != 0) {
    bstr::Format(line, "lintrove: the cache %s is %s and is not used (it could not be renamed: %s)", szCacheFile,
                 why, std::strerror(errno));
  } else {
    bstr::Format(line, "lintrove: the cache %s is %s; it is kept as %s and a new one is written", szCacheFile, why,
                 bad);
  }
  Note(line);
}

bool IsInside(const char* url) {
  const size_t len = std::strlen(szBaseDom);
  // An empty szBaseDom would be a prefix of every address, so the length is tested first and
  // nothing counts as inside.
  return len > 0 && bstr::EqualNoCase(url, szBaseDom, len);
}

}  // namespace

// Takes digits and at most one unit letter, seconds being the default: "90" gives 90, "90m" gives
// 5400 and "2d" gives 172800, while "1hh" fails. `seconds` is left alone on failure.
bool ParseCacheAge(const char* text, int64_t* seconds) {
  // Asking for a digit first keeps out the blanks and signs that strtoll would skip or accept.
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || n < 0) return false;
  long long unit = 1;
  if (*end != 0) {
    switch (*end) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: return false;
    }
    if (end[1] != 0) return false;
  }
  // Dividing the limit tests for overflow without causing one, as the product itself might not
  // fit.
  if (n > INT64_MAX / unit) return false;
  *seconds = n * unit;
  return true;
}

int64_t CacheNow() { return static_cast<int64_t>(std::time(nullptr)); }

bool CacheActive() { return g_cache.active; }

void CacheLoad() {
  // All state of an earlier run goes first, so that returning early below leaves an empty,
  // inactive cache.
  g_cache = Cache{};
  g_recording = Recording{};
  nCacheUnchanged = 0;
  nCachePagesRead = 0;
  bCacheUsed = 0;
  if (bNoCache || szCacheFile[0] == 0) return;
  g_cache.active = true;
  bCacheUsed = 1;
  std::string text;
  struct stat st{};
  char dir[sizeof szCacheFile];
  // If the folder cannot be locked, the file is still read; `locked` only makes sure that
  // UnlockFolder is called when there is a lock to give back.
  const bool locked = ParentDirectory(szCacheFile, dir, sizeof dir) && LockFolder(dir);
  const bool read = ReadWhole(szCacheFile, &text, &st);
  // Saved at once, because later calls may change errno before it is tested below.
  const int readErrno = errno;
  if (read) {
    // The size is tested before parsing because ReadWhole leaves the text of an oversized file
    // empty, and Parse would call that foreign.
    const Unreadable why = st.st_size > kMaxFileSize ? Unreadable::kTooLarge : Parse(text, &g_cache.entries);
    if (why != Unreadable::kNone) {
      // Parse may have filled in entries before it met the fault, so they are dropped: a file is
      // used whole or not at all.
      g_cache.entries.clear();
      SetAside(ReasonText(why));
    } else {
      g_cache.existed = true;
      g_cache.mtime = st.st_mtim;
      g_cache.size = st.st_size;
    }
  } else if (readErrno != ENOENT) {
    char line[sizeof szCacheFile + 100];
    bstr::Format(line, "lintrove: the cache %s cannot be read: %s", szCacheFile, std::strerror(readErrno));
    Note(line);
  }
  if (locked) UnlockFolder();
}

// Reads, merges and writes under one lock, so that two runs ending together do not overwrite each
// other's answers when both hold it in turn. An inactive cache gives true, as does a second call.
// False means that the file could not be written, which has then been noted.
bool CacheSave() {
  g_recording = Recording{};
  if (!g_cache.active) return true;
  // Cleared before the outcome is known: the cache is closed after this call even if writing
  // fails.
  g_cache.active = false;
  char dir[sizeof szCacheFile];
  const bool locked = ParentDirectory(szCacheFile, dir, sizeof dir) && LockFolder(dir);
  // Another run may have written the file since it was read: what it learnt
  // is kept where it is newer than this run's answer.
  std::string text;
  struct stat st{};
  // Same size and same modification time to the nanosecond mean the file is the one CacheLoad
  // read, whose entries are already in the map, so parsing it again is spared.
  if (ReadWhole(szCacheFile, &text, &st) && st.st_size <= kMaxFileSize &&
      (!g_cache.existed || st.st_size != g_cache.size || st.st_mtim.tv_sec != g_cache.mtime.tv_sec ||
       st.st_mtim.tv_nsec != g_cache.mtime.tv_nsec)) {
    std::unordered_map<std::string, CacheEntry> theirs;
    if (Parse(text, &theirs) == Unreadable::kNone) {
      for (auto& [url, e] : theirs) {
        auto gone = g_cache.forgotten.find(url);
        // With a failure met at 500, their answer asked at 400 or 500 is dropped, while one asked
        // at 600 is newer and is kept.
        if (gone != g_cache.forgotten.end() && gone->second >= e.asked) continue;
        auto mine = g_cache.entries.find(url);
        // On equal times this run's own entry stays.
        if (mine == g_cache.entries.end() || mine->second.asked < e.asked) g_cache.entries[url] = std::move(e);
      }
    }
  }
  // Newest first; the oldest are dropped past the limit.
  std::vector<const std::pair<const std::string, CacheEntry>*> order;
  order.reserve(g_cache.entries.size());
  for (const auto& kv : g_cache.entries) order.push_back(&kv);
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    if (a->second.asked != b->second.asked) return a->second.asked > b->second.asked;
    // Addresses are unique, so this settles ties and makes both the file's order and the choice of
    // dropped entries independent of the map's order.
    return a->first < b->first;
  });
  if (order.size() > nCacheSize) order.resize(static_cast<size_t>(nCacheSize));
  Serialize(order, text);
  OutputNameRisk risk = OutputNameRisk::kNone;
  const bool written = WriteOutputFile(szCacheFile, text.data(), text.size(), &risk);
  // Taken before UnlockFolder, which could overwrite the error that the message needs.
  const int code = errno;
  if (locked) UnlockFolder();
  g_cache.entries.clear();
  g_cache.forgotten.clear();
  if (!written) {
    char line[sizeof szCacheFile + 100];
    bstr::Format(line, "lintrove: the cache %s could not be written: %s", szCacheFile,
                 risk != OutputNameRisk::kNone ? "a name another user may have put there is refused"
                                               : std::strerror(code));
    Note(line);
  }
  return written;
}

// The pointer leads into the map: it survives the storing of other addresses, but not CacheForget
// of this one, CacheSave or CacheLoad.
const CacheEntry* CacheFind(const char* url) {
  if (!g_cache.active) return nullptr;
  auto it = g_cache.entries.find(url);
  return it == g_cache.entries.end() ? nullptr : &it->second;
}

bool CacheFresh(const CacheEntry& entry, const char* url) {
  // What this run asked already is not asked twice, as a run keeps an
  // image's or a redirect target's answer.
  if (entry.thisRun) return true;
  const int64_t maxAge = IsInside(url) ? nCacheMaxAgeInside : nCacheMaxAge;
  if (maxAge <= 0) return false;
  const int64_t now = CacheNow();
  // An answer dated in the future, as after the clock was set back, is not fresh. With a limit of
  // 3600, one asked at 1000 is fresh at 4599 and stale at 4600.
  return entry.asked <= now && now - entry.asked < maxAge;
}

void CacheStore(const char* url, CacheEntry entry) {
  if (!g_cache.active) return;
  g_cache.entries[url] = std::move(entry);
  // A later answer outweighs the earlier failure, so the address may again be merged from the
  // file.
  g_cache.forgotten.erase(url);
}

// Moves the references out and leaves the entry in the map with none. A caller that wants them
// saved has to hand them back through CacheStore.
std::vector<CachedRef> CacheTakeRefs(const char* url) {
  auto it = g_cache.entries.find(url);
  if (it == g_cache.entries.end()) return {};
  return std::move(it->second.refs);
}

void CacheForget(const char* url) {
  if (!g_cache.active) return;
  g_cache.entries.erase(url);
  // Noted even when there was no entry, as the file may have gained one from another run.
  g_cache.forgotten[url] = CacheNow();
}

// Starts a recording afresh and drops an unfinished one. CacheRecordRef and CacheRecordSpoil
// follow during the scan, and CacheRecordTake ends it.
void CacheRecordBegin() {
  ++nCachePagesRead;
  g_recording = Recording{};
  g_recording.on = g_cache.active;
}

void CacheRecordRef(CachedRefKind kind, int bSrc, int line, int column, const char* value, const char* written) {
  if (!g_recording.on) return;
  g_recording.refs.push_back(CachedRef{kind, bSrc, line, column, value, written});
}

void CacheRecordSpoil() { g_recording.spoilt = true; }

// Ends the recording either way. On false, `refs` is untouched; true with an empty list means a
// full scan that found no references.
bool CacheRecordTake(std::vector<CachedRef>* refs) {
  const bool ok = g_recording.on && !g_recording.spoilt;
  if (ok) *refs = std::move(g_recording.refs);
  g_recording = Recording{};
  return ok;
}

// Also puts the settings back to their defaults, which CacheLoad leaves as they are. Nothing is
// saved: entries not yet written by CacheSave are lost.
void ResetCacheState() {
  g_cache = Cache{};
  g_recording = Recording{};
  szCacheFile[0] = 0;
  bNoCache = 0;
  nCacheSize = kDefaultCacheSize;
  nCacheMaxAge = kDefaultCacheMaxAge;
  nCacheMaxAgeInside = kDefaultCacheMaxAgeInside;
  nCacheUnchanged = 0;
  nCachePagesRead = 0;
  bCacheUsed = 0;
}
