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

#include "shell/cli-report-internal.h"
#include "shell/cli-report-json.h"
#include "shell/cli-report.h"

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
  if (!clireport::IsDrivePath(address)) return "";
  const size_t sep = address.find_last_of("\\/");
  return address.substr(0, sep + 1);
}

/// Reads the objects of a --json file; each failure is kept.
class JsonItems {
 public:
  JsonItems(const JsonValue& array, Baseline* out) : array_(array), out_(out) {}

  bool Read(std::string* error) {
    // The first start item gives the run's start, so that local addresses
    // compare relative to it.
    for (const JsonValue& item : array_.items) {
      const JsonValue* ref = item.Find("referrer");
      if (item.IsObject() && ref != nullptr && ref->type == JsonValue::Type::kNull) {
        out_->startAddress = item.StringOr("url", item.StringOr("address", ""));
        out_->startUrl = out_->startAddress;
        out_->startDirectory = DirectoryOf(out_->startAddress);
        break;
      }
    }
    for (size_t i = 0; i < array_.items.size(); ++i) {
      if (!Item(array_.items[i], i + 1, error)) return false;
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
    if (!failure) return true;
    link.location = LocationOf(link.referrer, out_->startDirectory);
    link.depth = static_cast<int>(item.IntegerOr("depth", 0));
    link.line = static_cast<int>(item.IntegerOr("line", 0));
    link.column = static_cast<int>(item.IntegerOr("column", 0));
    link.written = item.StringOr("written", "");
    link.statusText = item.StringOr("status_text", "");
    const JsonValue* image = item.Find("image");
    link.image = image != nullptr && image->type == JsonValue::Type::kBool && image->boolean;
    link.fragment = item.StringOr("fragment", "");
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

  const JsonValue& array_;
  Baseline* out_;
};

/// Reads the results of a --sarif file that Lintrove wrote.
class SarifResults {
 public:
  SarifResults(const JsonValue& log, Baseline* out) : log_(log), out_(out) {}

  bool Read(std::string* error) {
    const JsonValue* runs = log_.Find("runs");
    if (runs == nullptr || !runs->IsArray() || runs->items.empty()) {
      *error = "it is neither a --json nor a SARIF file";
      return false;
    }
    for (const JsonValue& run : runs->items) {
      if (!Run(run, error)) return false;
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
    if (results == nullptr) return true;
    if (!results->IsArray()) {
      *error = "its \"results\" is not an array";
      return false;
    }
    for (size_t i = 0; i < results->items.size(); ++i) {
      if (!Result(results->items[i], i + 1, error)) return false;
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
    link.location = LocationOf(link.referrer, out_->startDirectory);
    link.result = props->IntegerOr("result", 0);
    link.statusText = props->StringOr("statusText", "");
    link.written = props->StringOr("written", "");
    link.depth = static_cast<int>(props->IntegerOr("depth", 0));
    const JsonValue* image = props->Find("image");
    link.image = image != nullptr && image->type == JsonValue::Type::kBool && image->boolean;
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

  const JsonValue& log_;
  Baseline* out_;
};

// The key of a (referring page, target) pair: each address relative to its
// run's start directory, in the UTF-8 both outputs write.
std::string PairKey(const CheckedLink& link, const std::string& startDirectory) {
  std::string page = clireport::ValidUtf8(LocationOf(link.referrer, startDirectory));
  std::string target = clireport::ValidUtf8(LocationOf(clireport::TargetOf(link), startDirectory));
  return std::to_string(page.size()) + ":" + page + target;
}

// The key of a target alone, as PairKey spells it.
std::string TargetKey(const CheckedLink& link, const std::string& startDirectory) {
  return clireport::ValidUtf8(LocationOf(clireport::TargetOf(link), startDirectory));
}

}  // namespace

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
  JsonValue doc;
  if (!clireport::ParseJson(body, &doc, &why)) return fail("it is not JSON (" + why + ")");
  Baseline loaded;
  loaded.path = name;
  bool ok;
  if (doc.IsArray()) {
    ok = JsonItems(doc, &loaded).Read(&why);
  } else if (doc.IsObject()) {
    ok = SarifResults(doc, &loaded).Read(&why);
  } else {
    ok = false;
    why = "it is neither a --json nor a SARIF file";
  }
  if (!ok) return fail(why);
  *baseline = std::move(loaded);
  return true;
}

BaselineCompare CompareWithBaseline(const std::vector<CheckedLink>& links, const Baseline& baseline,
                                    const RunFacts& run) {
  std::unordered_set<std::string> before;
  for (const CheckedLink& link : baseline.failures) before.insert(PairKey(link, baseline.startDirectory));
  BaselineCompare out;
  out.states.assign(links.size(), BaselineState::kNotFailing);
  std::unordered_set<std::string> now;
  std::vector<size_t> unpaired;  // this run's failures whose pair the baseline does not hold
  for (size_t i = 0; i < links.size(); ++i) {
    if (!KindIsFailure(links[i].kind)) continue;
    std::string key = PairKey(links[i], run.startDirectory);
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
    std::string key = PairKey(baseline.failures[i], baseline.startDirectory);
    if (now.count(key) == 0 && seen.insert(std::move(key)).second) gone.push_back(i);
  }
  // The queue keeps one referring page per address, the first that led to
  // it: when that page no longer links to a failing address, another page
  // that did all along becomes its referring page. Such a link (never an
  // image: each page's images are checked on it) is known when the baseline
  // had the same target failing from a page it no longer comes from first;
  // each such baseline pair answers for one link, and is not fixed. A
  // missing anchor is judged on every page it stands on, and is paired
  // exactly too.
  auto paired = [](const CheckedLink& link) { return link.image || link.kind == LinkKind::kFragment; };
  std::unordered_map<std::string, std::vector<size_t>> goneByTarget;
  for (size_t k = 0; k < gone.size(); ++k) {
    const CheckedLink& link = baseline.failures[gone[k]];
    if (!paired(link)) goneByTarget[TargetKey(link, baseline.startDirectory)].push_back(k);
  }
  std::vector<bool> taken(gone.size(), false);
  for (size_t i : unpaired) {
    if (!paired(links[i])) {
      auto it = goneByTarget.find(TargetKey(links[i], run.startDirectory));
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
