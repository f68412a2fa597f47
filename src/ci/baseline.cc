// The baseline: an earlier run's failures read back from its --json or
// --sarif file, and this run's failures paired with them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/json-reader.h"

namespace {

using clireport::JsonValue;

constexpr size_t kMaxBaselineSize = size_t{256} << 20;

// Reads a whole regular file; `error` is the reason alone.
bool ReadBaselineFile(const char* path, std::string* text, std::string* error) {
  // O_NONBLOCK: a pipe or device under that name must not hang the open;
  // the check for a regular file is made on the open descriptor.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    *error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    ok = false;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxBaselineSize) {
    *error = "it is larger than 256 MiB";
    ok = false;
  }
  if (ok) {
    text->clear();
    text->reserve(static_cast<size_t>(st.st_size) + 1);  // read once, never grown twofold
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      text->append(buf, static_cast<size_t>(n));
      if (text->size() > kMaxBaselineSize) {  // it grew while we read it
        *error = "it is larger than 256 MiB";
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

// The directory a local start page lies in ("Z:\\site\\" of
// "Z:\\site\\index.htm"), or "" for any other address.
std::string DirectoryOf(const std::string& address) {
  if (!clireport::IsLocalPath(address)) return "";
  const size_t sep = address.find_last_of("\\/");
  return address.substr(0, sep + 1);
}

/// Reads the objects of a --json file one at a time, as the parse hands them
/// on; each failure is kept, and the first fault of an item.
class JsonItems {
 public:
  explicit JsonItems(Baseline* out) : out_(out) {}

  void Take(const JsonValue& item, size_t index) {
    // The first start item gives the run's start, so that local addresses
    // compare relative to it.
    const JsonValue* ref = item.Find("referrer");
    if (!started_ && item.IsObject() && ref != nullptr && ref->type == JsonValue::Type::kNull) {
      started_ = true;
      out_->startAddress = item.StringOr("url", item.StringOr("address", ""));
      out_->startUrl = out_->startAddress;
      out_->startDirectory = DirectoryOf(out_->startAddress);
    }
    if (error_.empty()) Item(item, index + 1, &error_);
  }

  // After the whole file was read: false with `error` when an item was at fault.
  bool Read(std::string* error) {
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    return true;
  }

 private:
  bool Fail(size_t n, const std::string& what, std::string* error) {
    *error = "item " + std::to_string(n) + " " + what;
    return false;
  }

  bool Item(const JsonValue& item, size_t n, std::string* error) {
    if (!item.IsObject()) return Fail(n, "is not an object", error);
    const JsonValue* result = item.Find("result");
    const JsonValue* referrer = item.Find("referrer");
    if (result == nullptr) return Fail(n, "has no \"result\"", error);
    if (referrer == nullptr) return Fail(n, "has no \"referrer\"", error);
    if (!item.Find("url") && !item.Find("address")) return Fail(n, "has neither \"url\" nor \"address\"", error);
    if (!referrer->IsString() && referrer->type != JsonValue::Type::kNull) {
      return Fail(n, "has a \"referrer\" that is not text", error);
    }
    CheckedLink link;
    link.address = item.StringOr("address", "");
    link.url = item.StringOr("url", "");
    if (link.address.empty() && link.url.empty()) return Fail(n, "names no address", error);
    link.referrer = referrer->IsString() ? referrer->text : "";
    bool failure = false;
    if (!Outcome(*result, item.Find("kind"), &link, &failure, n, error)) return false;
    const JsonValue* fails = item.Find("fails");
    if (fails != nullptr && fails->type == JsonValue::Type::kBool && !fails->boolean) failure = false;
    if (!failure) return true;
    link.depth = static_cast<int>(item.IntegerOr("depth", 0));
    link.line = static_cast<int>(item.IntegerOr("line", 0));
    link.column = static_cast<int>(item.IntegerOr("column", 0));
    link.written = item.StringOr("written", "");
    link.statusText = item.StringOr("status_text", "");
    const JsonValue* image = item.Find("image");
    link.image = image != nullptr && image->type == JsonValue::Type::kBool && image->boolean;
    link.fragment = item.StringOr("fragment", "");
    const JsonValue* above = item.Find("above_root");
    link.aboveRoot = above != nullptr && above->type == JsonValue::Type::kBool && above->boolean;
    const JsonValue* tooLong = item.Find("too_long");
    link.tooLong = tooLong != nullptr && tooLong->type == JsonValue::Type::kBool && tooLong->boolean;
    out_->failures.push_back(std::move(link));
    return true;
  }

  // The result and kind of one item, and whether it failed. Without a kind
  // (files of earlier versions) the result decides: a 301 or 302 there may
  // have had a fine target or not, and is taken as fine.
  bool Outcome(const JsonValue& result, const JsonValue* kind, CheckedLink* link, bool* failure, size_t n,
               std::string* error) {
    bool pending = false;
    if (result.IsNumber()) {
      link->result = std::strtol(result.text.c_str(), nullptr, 10);
    } else if (result.IsString() && result.text == "ok") {
      link->result = 200;
    } else if (result.IsString() && result.text == "skipped") {
      link->result = 100;
    } else if (result.type == JsonValue::Type::kNull) {
      pending = true;  // not checked: the run was interrupted
    } else {
      return Fail(n, "has a \"result\" that is neither a number, \"ok\", \"skipped\" nor null", error);
    }
    if (kind != nullptr && kind->type != JsonValue::Type::kNull) {
      if (!kind->IsString() || !KindFromName(kind->text, &link->kind)) {
        return Fail(n, "has an unknown \"kind\"", error);
      }
    } else if (pending) {
      link->kind = LinkKind::kOk;
    } else if (link->result == 100 && result.IsString()) {
      link->kind = LinkKind::kSkipped;
    } else if (link->result == 301 || link->result == 302) {
      link->kind = LinkKind::kRedirect;
    } else {
      CheckFacts facts;
      facts.result = link->result;
      link->kind = ClassifyCheck(facts);
    }
    *failure = !pending && KindIsFailure(link->kind);
    return true;
  }

  Baseline* out_;
  bool started_ = false;
  std::string error_;  // the first item at fault
};

/// Reads the results of a --sarif file that Lintrove wrote: each result as
/// the parse hands it on, then the runs around them (their results taken
/// out) once the whole file was read.
class SarifResults {
 public:
  explicit SarifResults(Baseline* out) : out_(out) {}

  void Take(const JsonValue& result, size_t run, size_t index) {
    if (!error_.empty()) return;
    if (!Result(result, index + 1, &error_)) errorRun_ = run;
  }

  bool Read(const JsonValue& log, std::string* error) {
    const JsonValue* runs = log.Find("runs");
    if (runs == nullptr || !runs->IsArray() || runs->items.empty()) {
      *error = "it is neither a --json nor a SARIF file";
      return false;
    }
    // The faults in the order of the file: a run's own before its results'.
    for (size_t i = 0; i < runs->items.size(); ++i) {
      if (!Run(runs->items[i], error)) return false;
      if (!error_.empty() && errorRun_ == i) {
        *error = error_;
        return false;
      }
    }
    return true;
  }

 private:
  bool Run(const JsonValue& run, std::string* error) {
    const JsonValue* tool = run.Find("tool");
    const JsonValue* driver = tool ? tool->Find("driver") : nullptr;
    const std::string name = driver ? driver->StringOr("name", "") : "";
    if (name != "Lintrove") {
      *error = name.empty() ? "it is a SARIF file without a tool name" : "it is a SARIF file of " + name;
      return false;
    }
    const JsonValue* props = run.Find("properties");
    if (props != nullptr && out_->startAddress.empty()) {
      out_->startAddress = props->StringOr("startAddress", "");
      out_->startUrl = props->StringOr("startUrl", out_->startAddress);
      out_->startDirectory = props->StringOr("startDirectory", "");
    }
    const JsonValue* results = run.Find("results");
    if (results != nullptr && !results->IsArray()) {
      *error = "its \"results\" is not an array";
      return false;
    }
    return true;
  }

  bool Result(const JsonValue& r, size_t n, std::string* error) {
    auto fail = [&](const char* what) {
      *error = "result " + std::to_string(n) + " " + what;
      return false;
    };
    if (!r.IsObject()) return fail("is not an object");
    // The fixed links of that run were no failure of it.
    if (r.StringOr("baselineState", "") == "absent" || r.StringOr("kind", "fail") != "fail") return true;
    // A note is a failure that run did not count (--warn, a wall for robots).
    if (r.StringOr("level", "") == "note") return true;
    CheckedLink link;
    if (!KindFromName(r.StringOr("ruleId", ""), &link.kind) || !KindIsFailure(link.kind)) {
      return fail("has a rule that Lintrove does not have");
    }
    const JsonValue* props = r.Find("properties");
    const JsonValue* url = props ? props->Find("url") : nullptr;
    const JsonValue* referrer = props ? props->Find("referrer") : nullptr;
    if (url == nullptr || !url->IsString() || referrer == nullptr || !referrer->IsString()) {
      return fail("does not name its referring page and target");
    }
    link.url = url->text;
    link.referrer = referrer->text;
    link.address = props->StringOr("address", link.url);
    link.result = props->IntegerOr("result", 0);
    link.statusText = props->StringOr("statusText", "");
    link.written = props->StringOr("written", "");
    link.depth = static_cast<int>(props->IntegerOr("depth", 0));
    const JsonValue* image = props->Find("image");
    link.image = image != nullptr && image->type == JsonValue::Type::kBool && image->boolean;
    const JsonValue* above = props->Find("aboveRoot");
    link.aboveRoot = above != nullptr && above->type == JsonValue::Type::kBool && above->boolean;
    const JsonValue* tooLong = props->Find("tooLong");
    link.tooLong = tooLong != nullptr && tooLong->type == JsonValue::Type::kBool && tooLong->boolean;
    const JsonValue* locations = r.Find("locations");
    if (locations != nullptr && locations->IsArray() && !locations->items.empty()) {
      const JsonValue* physical = locations->items[0].Find("physicalLocation");
      const JsonValue* region = physical ? physical->Find("region") : nullptr;
      if (region != nullptr) {
        link.line = static_cast<int>(region->IntegerOr("startLine", 0));
        link.column = static_cast<int>(region->IntegerOr("startColumn", 0));
      }
    }
    out_->failures.push_back(std::move(link));
    return true;
  }

  Baseline* out_;
  std::string error_;  // the first result at fault, and the run it is in
  size_t errorRun_ = 0;
};

// The key of a (referring page, target) pair: each address relative to its
// run's base, in the UTF-8 both outputs write.
std::string PairKey(const CheckedLink& link, const std::string& base) {
  std::string page = clireport::ValidUtf8(clireport::PosixFormOf(RelativeToBase(link.referrer, base)));
  std::string target = clireport::ValidUtf8(clireport::PosixFormOf(RelativeToBase(clireport::TargetOf(link), base)));
  return std::to_string(page.size()) + ":" + page + target;
}

// The key of a target alone, as PairKey spells it.
std::string TargetKey(const CheckedLink& link, const std::string& base) {
  return clireport::ValidUtf8(clireport::PosixFormOf(RelativeToBase(clireport::TargetOf(link), base)));
}

// Where the path of a web address begins: past "scheme://authority", or npos
// for anything else.
size_t PathStart(const std::string& address) {
  const size_t colon = address.find("://");
  if (colon == std::string::npos || colon == 0 || clireport::IsDrivePath(address)) return std::string::npos;
  return address.find_first_of("/?#", colon + 3);
}

bool SameOrigin(const std::string& a, const std::string& b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// A web start address up to the last '/' of its path; "" for anything else.
std::string WebDirectory(const std::string& start) {
  const size_t path = PathStart(start);
  if (start.find("://") == std::string::npos || clireport::IsDrivePath(start)) return "";
  if (path == std::string::npos || start[path] != '/') return start.substr(0, path) + "/";
  const size_t end = start.find_first_of("?#", path);
  return start.substr(0, start.rfind('/', end == std::string::npos ? std::string::npos : end - 1) + 1);
}

}  // namespace

BaselineBases BasesOf(const Baseline& baseline, const RunFacts& run) {
  BaselineBases bases;
  bases.acrossOrigins = !SameSite(baseline.startUrl, run.startUrl);
  if (!bases.acrossOrigins) {
    bases.before = baseline.startDirectory;
    bases.now = run.startDirectory;
    return bases;
  }
  bases.before = baseline.startDirectory.empty() ? WebDirectory(baseline.startUrl) : baseline.startDirectory;
  bases.now = run.startDirectory.empty() ? WebDirectory(run.startUrl) : run.startDirectory;
  return bases;
}

std::string RelativeToBase(const std::string& address, const std::string& base) {
  if (base.empty() || clireport::IsLocalPath(base)) return LocationOf(address, base);
  const size_t origin = PathStart(base);  // base ends in '/', so its path is there
  if (origin == std::string::npos || !SameOrigin(address, base, origin)) return address;
  if (address.size() >= base.size() && address.compare(origin, base.size() - origin, base, origin) == 0) {
    return address.substr(base.size());
  }
  if (address.size() > origin && address[origin] == '/') return address.substr(origin);
  return address;
}

std::string MovedToBase(const std::string& address, const std::string& from, const std::string& to) {
  const std::string relative = RelativeToBase(address, from);
  if (relative == address || to.empty()) return address;
  const bool local = clireport::IsLocalPath(to);
  const bool drive = clireport::IsDrivePath(to);
  std::string out;
  if (!relative.empty() && relative[0] == '/') {
    if (local) return address;  // a path of the origin has no place in a directory
    out = to.substr(0, PathStart(to));
  } else {
    out = to;
  }
  for (char c : relative) out += drive && c == '/' ? '\\' : c;
  return out;
}

bool LoadBaseline(const char* path, Baseline* baseline, std::string* error) {
  const std::string name = path ? path : "";
  auto fail = [&](const std::string& why) {
    *error = "the baseline " + name + " cannot be used: " + why;
    return false;
  };
  if (name.empty()) return fail("no file name given");
  std::string text;
  std::string why;
  if (!ReadBaselineFile(path, &text, &why)) return fail(why);
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail("it is empty");
  // The items of a queue and the results of a log are taken one at a time
  // as they are read: only the failures are kept, never the whole document.
  Baseline loaded;
  loaded.path = name;
  JsonItems items(&loaded);
  SarifResults results(&loaded);
  clireport::JsonElements elements;
  elements.paths = {"", "/runs[]/results"};
  elements.each = [&](std::string_view at, const std::vector<size_t>& index, JsonValue&& element) {
    if (at.empty()) {
      items.Take(element, index.back());
    } else {
      results.Take(element, index.front(), index.back());
    }
  };
  JsonValue doc;
  if (!clireport::ParseJson(body, &doc, &why, elements)) return fail("it is not JSON (" + why + ")");
  std::string().swap(text);  // the text is no longer needed
  bool ok;
  if (doc.IsArray()) {
    ok = items.Read(&why);
  } else if (doc.IsObject()) {
    ok = results.Read(doc, &why);
  } else {
    ok = false;
    why = "it is neither a --json nor a SARIF file";
  }
  if (!ok) return fail(why);
  // Where a reader finds each referring page, once the start is known.
  for (CheckedLink& link : loaded.failures) link.location = LocationOf(link.referrer, loaded.startDirectory);
  *baseline = std::move(loaded);
  return true;
}

BaselineCompare CompareWithBaseline(const std::vector<CheckedLink>& links, const Baseline& baseline,
                                    const RunFacts& run) {
  const BaselineBases bases = BasesOf(baseline, run);
  std::unordered_set<std::string> before;
  for (const CheckedLink& link : baseline.failures) before.insert(PairKey(link, bases.before));
  BaselineCompare out;
  out.states.assign(links.size(), BaselineState::kNotFailing);
  std::unordered_set<std::string> now;
  std::vector<size_t> unpaired;  // this run's failures whose pair the baseline does not hold
  for (size_t i = 0; i < links.size(); ++i) {
    if (!LinkFails(links[i])) continue;
    std::string key = PairKey(links[i], bases.now);
    if (before.count(key) != 0) {
      out.states[i] = BaselineState::kUnchanged;
    } else {
      unpaired.push_back(i);
    }
    now.insert(std::move(key));
  }
  // The baseline's pairs that this run does not have, each once.
  std::vector<size_t> gone;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < baseline.failures.size(); ++i) {
    std::string key = PairKey(baseline.failures[i], bases.before);
    if (now.count(key) == 0 && seen.insert(std::move(key)).second) gone.push_back(i);
  }
  // The queue keeps one referring page per address, the first that led to
  // it: when that page no longer links to a failing address, another page
  // that did all along becomes its referring page. Such a link (never an
  // image: each page's images are checked on it) is known when the baseline
  // had the same target failing from a page it no longer comes from first;
  // each such baseline pair answers for one link, and is not fixed. A
  // missing anchor, a reference above the site's root and one too long to be
  // checked are judged on every page they stand on, and are paired exactly
  // too.
  auto paired = [](const CheckedLink& link) {
    return link.image || link.aboveRoot || link.tooLong || link.kind == LinkKind::kFragment;
  };
  std::unordered_map<std::string, std::vector<size_t>> goneByTarget;
  for (size_t k = 0; k < gone.size(); ++k) {
    const CheckedLink& link = baseline.failures[gone[k]];
    if (!paired(link)) goneByTarget[TargetKey(link, bases.before)].push_back(k);
  }
  std::vector<bool> taken(gone.size(), false);
  for (size_t i : unpaired) {
    if (!paired(links[i])) {
      auto it = goneByTarget.find(TargetKey(links[i], bases.now));
      if (it != goneByTarget.end() && !it->second.empty()) {
        taken[it->second.back()] = true;
        it->second.pop_back();
        out.states[i] = BaselineState::kUnchanged;
      }
    }
    if (out.states[i] != BaselineState::kUnchanged) out.states[i] = BaselineState::kNew;
  }
  for (size_t i = 0; i < links.size(); ++i) {
    if (out.states[i] == BaselineState::kUnchanged) ++out.known;
    if (out.states[i] == BaselineState::kNew) ++out.newFailures;
  }
  for (size_t k = 0; k < gone.size(); ++k) {
    if (!taken[k]) out.fixed.push_back(gone[k]);
  }
  return out;
}
