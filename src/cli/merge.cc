// Shard outputs and their merge.
#include "cli/merge.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/checkrun.h"
#include "state/globals.h"
#include "platform/winapi.h"
#include "report/messages.h"
#include "ci/queue-json.h"
#include "ci/ci-internal.h"
#include "ci/json-reader.h"
#include "shell/startup.h"

using clireport::JsonValue;

namespace {

// Joins the JSON outputs of a start list's shards into one list of links, one set of reports and
// one exit status, and writes the JSON that such a merge reads. WriteShardJson and ReadShard are
// two ends of one format, so a key changed in one must change in the other. MergeMain parses its
// options, reads every input, and goes on only when the shards form a complete set. It then orders
// the links as a single run would have them, writes the reports asked for and works out the
// verdict. Unusable input ends the merge with status 2 before an output is written, while a failed
// output is remembered and the rest are still tried.
void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// One shard's file as read back.
struct ShardFile {
  std::string path;
  ShardFacts facts;
  // Checked links by where they go: the start items, the other items, the
  // image checks, the references above the site's root, those too long to be
  // checked and the missing anchors.
  std::vector<CheckedLink> starts, others, images, aboveRoots, tooLongs, fragments;
  std::vector<long> startAt;                       // the list position of each of `starts`
};

// Always returns false, so a caller can store the reason and leave, or clear its own success flag,
// in a single expression.
bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// A shard's output is read whole: a regular file, at most 1 GiB (a pipe or
// a device under that name must not hang the open).
bool ReadRegularFile(const char* path, std::string* text, std::string* error) {
  // 1 << 30 is 1,073,741,824 bytes; a file of exactly that size is still accepted, since both
  // tests below use a strict comparison.
  constexpr off_t kMaxSize = off_t{1} << 30;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, std::strerror(errno));
  struct stat st{};
  // The checks look at the open descriptor rather than the path, so they describe the very file
  // that is read even if the name is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    *error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    ok = Fail(error, S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
  } else if (st.st_size > kMaxSize) {
    ok = Fail(error, "it is larger than 1 GiB");
  }
  if (ok) text->reserve(static_cast<size_t>(st.st_size) + 1);
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read before data arrives is no error; the same read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = Fail(error, std::strerror(errno));
    // Zero is the end of the file and leaves `ok` true; a negative count has already set it to
    // false with its reason.
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
    // The size is tested again on what was really read, because the file can grow after fstat
    // reported its size.
    if (text->size() > static_cast<size_t>(kMaxSize)) ok = Fail(error, "it is larger than 1 GiB");
  }
  ::close(fd);
  return ok;
}

// An item of the queue's array as a checked link; false for one not checked
// (the run was interrupted), which no output shows.
bool LinkOf(const JsonValue& item, CheckedLink* link, bool* checked, std::string* error) {
  // The return value tells only whether the item is well formed. An item with a null result is
  // well formed too: it returns true with `checked` false and the rest of `link` unfilled, so the
  // caller must look at both.
  if (!item.IsObject()) return Fail(error, "an item is not an object");
  const JsonValue* result = item.Find("result");
  const JsonValue* kind = item.Find("kind");
  if (result == nullptr || kind == nullptr) return Fail(error, "an item has no \"result\" or \"kind\"");
  *checked = result->type != JsonValue::Type::kNull;
  if (!*checked) return true;
  if (result->IsNumber()) {
    link->result = std::strtol(result->text.c_str(), nullptr, 10);
  } else if (result->IsString() && result->text == "ok") {
    // The text "ok" carries no status number, so 200 stands for it and later code can treat
    // `result` as a number throughout.
    link->result = 200;
  } else if (result->IsString() && result->text == "skipped") {
    link->result = static_cast<long>(kResultSkipped);
  } else {
    return Fail(error, "an item has a \"result\" that is neither a number, \"ok\", \"skipped\" nor null");
  }
  // An unknown kind refuses the whole file rather than being passed over: MergeMain uses the kind
  // as an index into its counts, and a dropped link could change the verdict.
  if (!kind->IsString() || !KindFromName(kind->text, &link->kind)) return Fail(error, "an item has an unknown \"kind\"");
  link->address = item.StringOr("address", "");
  link->url = item.StringOr("url", "");
  link->referrer = item.StringOr("referrer", "");
  link->depth = static_cast<int>(item.IntegerOr("depth", 0));
  link->line = static_cast<int>(item.IntegerOr("line", 0));
  link->column = static_cast<int>(item.IntegerOr("column", 0));
  link->written = item.StringOr("written", "");
  link->statusText = item.StringOr("status_text", "");
  link->rule = item.StringOr("rule", "");
  link->fragment = item.StringOr("fragment", "");
  // A flag that is absent or is not a JSON boolean reads as false.
  auto flag = [&](const char* key) {
    const JsonValue* v = item.Find(key);
    return v != nullptr && v->type == JsonValue::Type::kBool && v->boolean;
  };
  link->image = flag("image");
  link->aboveRoot = flag("above_root");
  link->tooLong = flag("too_long");
  // Shown as a failure that the shard's policy did not count (--warn, a wall
  // without --strict).
  const JsonValue* fails = item.Find("fails");
  // Only an explicit "fails": false on a failing kind forgives the link. When the member is
  // missing the failure stands, so incomplete data leans towards failing the run.
  link->forgiven = KindIsFailure(link->kind) && fails != nullptr && fails->type == JsonValue::Type::kBool &&
                   !fails->boolean;
  return true;
}

// Fills `out` from one file and stops at the first thing it cannot accept. On false `out` may be
// partly filled and must not be used.
bool ReadShard(const char* path, ShardFile* out, std::string* error) {
  std::string text;
  std::string why;
  if (!ReadRegularFile(path, &text, error)) return false;
  JsonValue doc;
  if (!clireport::ParseJson(text, &doc, &why)) return Fail(error, "it is not JSON (" + why + ")");
  const JsonValue* shard = doc.Find("lintrove_shard");
  if (!doc.IsObject() || shard == nullptr || !shard->IsObject()) {
    return Fail(error, "it is no shard's --json output (run with --shard K/N)");
  }
  ShardFacts& f = out->facts;
  // The default of -1 makes a missing member fail the range test below, just as a bad value does.
  // After that test 0 <= index < count holds, which MergeMain relies on when it uses the index as
  // a slot.
  const long index = shard->IntegerOr("index", -1), count = shard->IntegerOr("count", -1);
  if (count < 1 || count > kMaxShards || index < 0 || index >= count) return Fail(error, "its shard is not K/N");
  f.shard.index = static_cast<int>(index);
  f.shard.count = static_cast<int>(count);
  f.run.startAddress = doc.StringOr("start_address", "");
  f.run.startUrl = doc.StringOr("start_url", "");
  f.run.startDirectory = doc.StringOr("start_directory", "");
  f.run.sourceRoot = doc.StringOr("source_root", "");
  f.run.toolVersion = doc.StringOr("tool_version", "");
  f.run.startTimeUtc = doc.StringOr("start_time_utc", "");
  if (const JsonValue* e = doc.Find("elapsed_seconds"); e != nullptr && e->IsNumber()) {
    f.run.elapsedSeconds = std::strtod(e->text.c_str(), nullptr);
  }
  const JsonValue* ex = doc.Find("exclude_302");
  f.exclude302 = ex != nullptr && ex->type == JsonValue::Type::kBool && ex->boolean;
  const JsonValue* full = doc.Find("queue_full");
  f.queueFull = full != nullptr && full->type == JsonValue::Type::kBool && full->boolean;
  f.refusedReferences = doc.IntegerOr("refused_references", 0);
  f.partlyScanned = doc.IntegerOr("partly_scanned", 0);
  if (const JsonValue* notKept = doc.Find("not_kept"); notKept != nullptr && notKept->IsObject()) {
    // Kinds that are not listed keep their zero; WriteShardJson leaves them out for that reason.
    for (const auto& m : notKept->members) {
      LinkKind kind;
      if (!KindFromName(m.key, &kind) || !m.value.IsNumber()) return Fail(error, "its \"not_kept\" names no kind");
      f.notKeptByKind[static_cast<int>(kind)] = std::strtoll(m.value.text.c_str(), nullptr, 10);
    }
  }
  const JsonValue* positions = doc.Find("start_positions");
  const JsonValue* items = doc.Find("items");
  if (positions == nullptr || !positions->IsArray() || items == nullptr || !items->IsArray()) {
    return Fail(error, "it has no \"start_positions\" or \"items\"");
  }
  for (const JsonValue& p : positions->items) {
    if (!p.IsNumber()) return Fail(error, "a start position is not a number");
    f.startPositions.push_back(std::strtol(p.text.c_str(), nullptr, 10));
  }
  size_t start = 0;  // start items seen, checked or not
  for (const JsonValue& item : items->items) {
    CheckedLink link;
    bool checked = false;
    if (!LinkOf(item, &link, &checked, error)) return false;
    const JsonValue* referrer = item.Find("referrer");
    // Only queue items are start items; the objects after the queue's all
    // name the page they were found on.
    const bool isQueued = !link.image && !link.aboveRoot && !link.tooLong && item.Find("fragment") == nullptr;
    // The "referrer" member must be present and null. An item without the member is not taken for
    // a start item and goes with the others.
    const bool isStart = isQueued && referrer != nullptr && referrer->type == JsonValue::Type::kNull;
    // The nth start item in the queue belongs to the nth start position. With positions 1, 4 and 7
    // the third start item gets 7; a fourth would have no position, gets LONG_MAX and is filed
    // under `others`.
    const long at = isStart && start < f.startPositions.size() ? f.startPositions[start] : LONG_MAX;
    // Counted before unchecked items are skipped, because the positions cover them as well. If the
    // second of three start items was never checked, the third must still take the third position
    // and not the second.
    if (isStart) ++start;
    if (!checked) continue;
    link.location = link.referrer.empty() ? "" : LocationOf(link.referrer, f.run.startDirectory);
    // The tests go from the special records to the ordinary ones. A missing anchor is recognised
    // only by being none of the first three and still not a queue item, so that branch has to
    // follow them.
    if (link.image) {
      out->images.push_back(std::move(link));
    } else if (link.aboveRoot) {
      out->aboveRoots.push_back(std::move(link));
    } else if (link.tooLong) {
      out->tooLongs.push_back(std::move(link));
    } else if (!isQueued) {
      out->fragments.push_back(std::move(link));
    } else if (isStart && at != LONG_MAX) {
      // `starts` and `startAt` grow together and share their indexes; MergeMain pairs them by
      // position.
      out->starts.push_back(std::move(link));
      out->startAt.push_back(at);
    } else {
      out->others.push_back(std::move(link));
    }
  }
  return true;
}

// The strings are pointers into argv, not copies, and a null output or baseline means it was not
// asked for.
struct MergeOptions {
  std::vector<const char*> inputs;
  const char* sarif = nullptr;
  const char* junit = nullptr;
  const char* markdown = nullptr;
  const char* baseline = nullptr;
  bool quiet = false;
};

// Returns 0 when the options are usable, else 2 after printing why. At least one input is
// guaranteed on 0, which lets MergeMain read the first shard without a test.
int ParseMerge(int argc, char** argv, MergeOptions* o) {
  bool inJson = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Takes the next argument whatever it looks like, even one with a leading dash, and moves `i`
    // past it so the loop does not see it again.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        Err(MessageText(kMsgCliMissingArgument), a);
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // File names are accepted only directly after --json or after another such name; a lone "-"
    // counts as a name. In `--json a.json b.json --sarif out.sarif c.json` the first two are
    // inputs, but c.json is refused because --sarif ended the list.
    if (a[0] != '-' || a[1] == 0) {
      if (!inJson) {
        Err(MessageText(kMsgCliBadOption), a);
        return 2;
      }
      o->inputs.push_back(a);
      continue;
    }
    // Any option ends the list of inputs. A second --json opens it again and adds to the inputs
    // already taken.
    inJson = false;
    if (std::strcmp(a, "--json") == 0) {
      inJson = true;
    } else if (std::strcmp(a, "--sarif") == 0) {
      if (!value(&o->sarif)) return 2;
    } else if (std::strcmp(a, "--junit") == 0) {
      if (!value(&o->junit)) return 2;
    } else if (std::strcmp(a, "--markdown") == 0) {
      if (!value(&o->markdown)) return 2;
    } else if (std::strcmp(a, "--baseline") == 0) {
      if (!value(&o->baseline)) return 2;
    } else if (std::strcmp(a, "--quiet") == 0 || std::strcmp(a, "-q") == 0) {
      o->quiet = true;
    } else {
      Err(MessageText(kMsgCliBadOption), a);
      return 2;
    }
  }
  if (o->inputs.empty()) {
    Err("%s", MessageText(kMsgMergeNoInput));
    return 2;
  }
  return 0;
}

// Whether a failure fails the run: one its shard's policy forgave does not,
// nor with --exclude-302 an item that answered 302.
bool FailsTheRun(const CheckedLink& link, bool exclude302) {
  // The 302 exemption does not extend to image checks.
  return LinkFails(link) && !(exclude302 && !link.image && link.result == 302);
}

}  // namespace

// Builds the whole text in memory and hands it to ReplaceFile in one call. `items` is inserted as
// it stands, so it must already be a valid JSON array; the other strings go through JsonString.
bool WriteShardJson(const char* path, const ShardFacts& f, const std::string& items, std::string* error) {
  std::string out = "{\n  \"lintrove_shard\": {\"index\": " + std::to_string(f.shard.index) +
                    ", \"count\": " + std::to_string(f.shard.count) + "},\n";
  out += "  \"tool_version\": " + JsonString(f.run.toolVersion) + ",\n";
  out += "  \"start_address\": " + JsonString(f.run.startAddress) + ",\n";
  out += "  \"start_url\": " + JsonString(f.run.startUrl) + ",\n";
  out += "  \"start_directory\": " + JsonString(f.run.startDirectory) + ",\n";
  out += "  \"source_root\": " + JsonString(f.run.sourceRoot) + ",\n";
  out += "  \"start_time_utc\": " + JsonString(f.run.startTimeUtc) + ",\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", f.run.elapsedSeconds);
  out += std::string("  \"elapsed_seconds\": ") + seconds + ",\n";
  out += "  \"exclude_302\": " + Bool(f.exclude302) + ",\n";
  out += "  \"refused_references\": " + std::to_string(f.refusedReferences) + ",\n";
  out += "  \"partly_scanned\": " + std::to_string(f.partlyScanned) + ",\n";
  out += "  \"queue_full\": " + Bool(f.queueFull) + ",\n";
  out += "  \"not_kept\": {";
  bool first = true;
  for (int k = 0; k < kLinkKindCount; ++k) {
    // Zero counts are left out, so the separator depends on whether an entry has been written and
    // not on `k`.
    if (f.notKeptByKind[k] == 0) continue;
    out += (first ? "" : ", ") + JsonString(KindName(static_cast<LinkKind>(k))) + ": " + std::to_string(f.notKeptByKind[k]);
    first = false;
  }
  out += "},\n  \"start_positions\": [";
  for (size_t i = 0; i < f.startPositions.size(); ++i) out += (i ? ", " : "") + std::to_string(f.startPositions[i]);
  out += "],\n  \"items\": " + items + "\n}\n";
  return clireport::ReplaceFile(path, out, error);
}

int MergeMain(int argc, char** argv) {
  bFrench = LocaleIsFrench();
  MergeOptions o;
  if (const int status = ParseMerge(argc, argv, &o); status != 0) return status;

  // Sized once and never resized afterwards: `byIndex` and the start entries below keep pointers
  // into these elements, which a reallocation would leave dangling.
  std::vector<ShardFile> shards(o.inputs.size());
  for (size_t i = 0; i < o.inputs.size(); ++i) {
    std::string error;
    shards[i].path = o.inputs[i];
    if (!ReadShard(o.inputs[i], &shards[i], &error)) {
      Err(MessageText(kMsgMergeUnusable), o.inputs[i], error.c_str());
      return 2;
    }
  }
  // Every shard 0..N-1 exactly once: anything else is no whole run.
  const int count = shards[0].facts.shard.count;
  // The first file sets the expected count, and each slot is to receive the shard with that index.
  // All problems are gathered in `wrong`, so one message can name them together.
  std::vector<const ShardFile*> byIndex(static_cast<size_t>(count), nullptr);
  std::string wrong;
  for (const ShardFile& s : shards) {
    // Must come before the slot is looked up, since an index is only known to be below its own
    // file's count. If the first file is of 2 shards, index 3 of a 4-shard file would lie outside
    // `byIndex`.
    if (s.facts.shard.count != count) {
      wrong += (wrong.empty() ? "" : "; ") + s.path + " is shard " + ShardText(s.facts.shard);
      continue;
    }
    const ShardFile*& at = byIndex[static_cast<size_t>(s.facts.shard.index)];
    if (at != nullptr) {
      wrong += (wrong.empty() ? "" : "; ") + at->path + " and " + s.path + " are both shard " + ShardText(s.facts.shard);
    }
    // On a duplicate the later file takes the slot, which is harmless because `wrong` is no longer
    // empty and the merge stops below.
    at = &s;
  }
  std::string missing;
  for (int k = 0; k < count; ++k) {
    if (byIndex[static_cast<size_t>(k)] == nullptr) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  }
  if (!missing.empty()) wrong += (wrong.empty() ? "" : "; ") + std::string("shard ") + missing + " missing";
  // Past this point every slot of `byIndex` is filled, so the loops that follow use its pointers
  // without a null test.
  if (!wrong.empty()) {
    Err(MessageText(kMsgMergeNotWhole), count - 1, wrong.c_str());
    return 2;
  }

  // The links in the order of one run over the whole list: the start items
  // by their place in the list, then every other item, every image check,
  // every reference above the site's root, every one too long to be checked
  // and every missing anchor, each shard by shard.
  struct Start {
    long at;
    const CheckedLink* link;
  };
  std::vector<Start> starts;
  for (const ShardFile* s : byIndex) {
    for (size_t i = 0; i < s->starts.size(); ++i) starts.push_back({s->startAt[i], &s->starts[i]});
  }
  // With positions 0 and 2 in shard 0 and 1 and 3 in shard 1, the order becomes 0, 1, 2, 3. The
  // sort is stable, so equal positions stay in shard order and the outputs do not vary between
  // merges of the same files.
  std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.at < b.at; });
  std::vector<CheckedLink> links;
  std::vector<bool> exclude;  // the shard's --exclude-302, per link
  // The only place that appends to either vector, which keeps `exclude[i]` the setting for
  // `links[i]`.
  auto add = [&](const CheckedLink& link, bool ex) {
    links.push_back(link);
    exclude.push_back(ex);
  };
  const ShardFile* exOf = nullptr;
  for (const Start& s : starts) {
    for (const ShardFile* f : byIndex) {
      if (!f->starts.empty() && s.link >= &f->starts.front() && s.link <= &f->starts.back()) exOf = f;
    }
    add(*s.link, exOf != nullptr && exOf->facts.exclude302);
  }
  for (const ShardFile* s : byIndex) {
    for (const CheckedLink& l : s->others) add(l, s->facts.exclude302);
  }
  // The kind of record is the outer loop, so the images of all shards come before the first
  // reference above the root. Swapping the loops would group the records by shard instead.
  for (auto part : {&ShardFile::images, &ShardFile::aboveRoots, &ShardFile::tooLongs, &ShardFile::fragments}) {
    for (const ShardFile* s : byIndex) {
      for (const CheckedLink& l : s->*part) add(l, s->facts.exclude302);
    }
  }

  // The run as a whole: the list's start and the first start item's address,
  // the earliest start and the longest shard.
  RunFacts run = byIndex[0]->facts.run;
  for (const ShardFile* s : byIndex) {
    // The times are compared as text. In a fixed-width form such as "2026-03-01T09:07:03Z", with
    // the largest unit first, text order is also time order.
    if (!s->facts.run.startTimeUtc.empty() && (run.startTimeUtc.empty() || s->facts.run.startTimeUtc < run.startTimeUtc)) {
      run.startTimeUtc = s->facts.run.startTimeUtc;
    }
    // The longest time is taken rather than the sum, as shards can run side by side: 40 and 55
    // seconds give 55.
    run.elapsedSeconds = std::max(run.elapsedSeconds, s->facts.run.elapsedSeconds);
  }
  // After the sort the front entry is the earliest start item that was checked. When no start item
  // was checked, shard 0's own start URL stays.
  if (!starts.empty()) run.startUrl = starts.front().link->url.empty() ? starts.front().link->address : starts.front().link->url;
  // A function cannot be stored in the JSON, so it is supplied again here. It returns an empty
  // string when no host path can be formed.
  run.hostPath = [](const std::string& address) {
    char path[PATH_MAX];
    return plat::HostPath(address.c_str(), path, sizeof path) ? std::string(path) : std::string();
  };
  run.french = bFrench != 0;
  // The reports describe the joined run, so they carry no shard label.
  run.shard.clear();

  Baseline baseline;
  if (o.baseline != nullptr) {
    std::string error;
    if (!LoadBaseline(o.baseline, &baseline, &error)) {
      Err(MessageText(kMsgCliBaselineUnusable), error.c_str());
      return 2;
    }
  }
  // Null stands for no baseline at all, which is different from a loaded baseline that happens to
  // be empty.
  const Baseline* base = o.baseline != nullptr ? &baseline : nullptr;

  bool lost = false;
  std::string error;
  // The Write call is evaluated as the argument, so `error` is already set when this body reads it
  // through the reference.
  auto wrote = [&](bool written) {
    if (written) return;
    Err(MessageText(kMsgCliOutputFailed), error.c_str());
    lost = true;
  };
  if (o.sarif) wrote(WriteSarif(o.sarif, links, run, base, &error));
  if (o.junit) wrote(WriteJUnit(o.junit, links, run, base, &error));
  if (o.markdown) wrote(WriteMarkdown(o.markdown, links, run, base, &error));

  long long counts[kLinkKindCount] = {};
  long long forgiven = 0;
  bool failed = false;
  long refused = 0, partly = 0, above = 0;
  bool full = false;
  for (size_t i = 0; i < links.size(); ++i) {
    // A reference too long to be checked is said on a line of its own, not
    // among the links checked.
    if (!links[i].tooLong) ++counts[static_cast<int>(links[i].kind)];
    failed = failed || FailsTheRun(links[i], exclude[i]);
    if (KindIsFailure(links[i].kind) && !LinkFails(links[i])) ++forgiven;
    if (links[i].aboveRoot) ++above;
  }
  for (const ShardFile* s : byIndex) {
    // A shard of an earlier version holds only the count of its references
    // too long to be checked, one made by hand perhaps only their records.
    refused += std::max(s->facts.refusedReferences, static_cast<long>(s->tooLongs.size()));
    partly += s->facts.partlyScanned;
    full = full || s->facts.queueFull;
    for (int k = 0; k < kLinkKindCount; ++k) {
      // These image checks have no link record, so the loop over `links` could not count them;
      // here they join the totals and, for a failing kind, the verdict.
      counts[k] += s->facts.notKeptByKind[k];
      failed = failed || (s->facts.notKeptByKind[k] > 0 && KindIsFailure(static_cast<LinkKind>(k)));
    }
  }
  // Each reference too long to be checked fails the run (its record does too).
  failed = failed || refused > 0;
  std::string compared;
  if (base != nullptr) {
    const BaselineCompare compare = CompareWithBaseline(links, baseline, run);
    // With a baseline the verdict is decided afresh from the links: one fails the run only if it
    // is new and would have failed it anyway. `states` is indexed like `links`, so `links` must
    // not be reordered or extended after the comparison.
    failed = false;
    for (size_t i = 0; i < links.size(); ++i) {
      failed = failed || (compare.states[i] == BaselineState::kNew && FailsTheRun(links[i], exclude[i]));
    }
    compared = BaselineSummary(compare, bFrench != 0);
  }
  // Quiet drops the summary lines only; the error messages above are printed regardless.
  if (!o.quiet) {
    const std::string summary = SummaryByKind(counts, bFrench != 0, forgiven);
    Err(MessageText(kMsgMergeSummary), summary.c_str(), compared.empty() ? "" : "; ", compared.c_str(), count);
    if (partly > 0) Err(MessageText(partly == 1 ? kMsgCliPartlyScanned : kMsgCliPartlyScannedN), static_cast<unsigned>(partly));
    if (refused > 0) Err(MessageText(refused == 1 ? kMsgCliTooLong : kMsgCliTooLongN), static_cast<unsigned>(refused));
    if (above > 0) Err(MessageText(above == 1 ? kMsgCliAboveRoot : kMsgCliAboveRootN), static_cast<unsigned>(above));
    if (full) Err("%s", MessageText(kMsgCliQueueFull));
  }
  // An output that could not be written outranks the verdict: the status is 2 whether or not links
  // failed. Otherwise it is 1 for a failed run and 0 for a passed one.
  if (lost) return 2;
  return failed ? 1 : 0;
}
