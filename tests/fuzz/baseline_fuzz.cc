// The baseline and the strict JSON reader over a file made of the input.
// The reader that hands elements on must agree with the one that keeps the
// whole document (the same answer, the same error, the same values), and a
// baseline that reads compares with itself as all known: every failure it
// holds pairs with itself, from its own start and from another origin's.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ci/ci.h"
#include "ci/json-reader.h"

using clireport::JsonValue;
using fuzzsupport::Require;

namespace {

bool Same(const JsonValue& a, const JsonValue& b) {
  if (a.type != b.type || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!Same(a.items[i], b.items[i])) return false;
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].key != b.members[i].key || !Same(a.members[i].value, b.members[i].value)) return false;
  }
  return true;
}

/// An element of an array handed on: the array's path, the indices around
/// it, the element.
struct Handed {
  std::string path;
  std::vector<size_t> at;
  JsonValue element;
};

// What the reader hands on, taken out of the whole document `v` in the order
// of the text: the elements of the arrays at `paths`, those arrays left empty.
void TakeOut(JsonValue* v, const std::vector<std::string>& paths, std::string* path, std::vector<size_t>* at,
             std::vector<Handed>* out) {
  if (v->IsArray()) {
    bool handed = false;
    for (const std::string& p : paths) handed = handed || p == *path;
    const size_t length = path->size();
    *path += "[]";
    for (size_t i = 0; i < v->items.size(); ++i) {
      at->push_back(i);
      if (handed) {
        out->push_back(Handed{path->substr(0, length), *at, std::move(v->items[i])});
      } else {
        TakeOut(&v->items[i], paths, path, at, out);
      }
      at->pop_back();
    }
    path->resize(length);
    if (handed) v->items.clear();
  } else if (v->IsObject()) {
    for (auto& m : v->members) {
      const size_t length = path->size();
      *path += "/" + m.key;
      TakeOut(&m.value, paths, path, at, out);
      path->resize(length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = fuzzsupport::Folder() + "/baseline.json";
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  JsonValue whole;
  std::string wholeError;
  const bool read = clireport::ParseJson(text, &whole, &wholeError);
  const std::vector<std::string> paths = {"", "/runs[]/results"};
  std::vector<Handed> handed;
  clireport::JsonElements each;
  each.paths = paths;
  each.each = [&](std::string_view path, const std::vector<size_t>& at, JsonValue&& element) {
    handed.push_back(Handed{std::string(path), at, std::move(element)});
  };
  JsonValue streamed;
  std::string streamedError;
  const bool readStreamed = clireport::ParseJson(text, &streamed, &streamedError, each);
  Require(read == readStreamed, "the two readers disagree");
  if (!read) {
    Require(wholeError == streamedError, "the two readers give other errors");
  } else {
    std::vector<Handed> expected;
    std::string path;
    std::vector<size_t> at;
    TakeOut(&whole, paths, &path, &at, &expected);
    Require(Same(whole, streamed), "what is not handed on differs");
    Require(expected.size() == handed.size(), "another number of elements handed on");
    for (size_t i = 0; i < handed.size(); ++i) {
      Require(expected[i].path == handed[i].path && expected[i].at == handed[i].at, "an element handed on from elsewhere");
      Require(Same(expected[i].element, handed[i].element), "an element handed on differs");
    }
  }

  fuzzsupport::WriteBytes(file, data, size);
  Baseline baseline;
  std::string error;
  if (!LoadBaseline(file.c_str(), &baseline, &error)) {
    Require(!error.empty(), "a baseline refused without a reason");
    return 0;
  }
  for (const CheckedLink& link : baseline.failures) Require(KindIsFailure(link.kind), "a baseline keeps a non-failure");
  RunFacts run;
  run.startUrl = baseline.startUrl;
  run.startDirectory = baseline.startDirectory;
  const BaselineCompare self = CompareWithBaseline(baseline.failures, baseline, run);
  Require(self.newFailures == 0 && self.fixed.empty(), "a baseline does not know its own failures");
  Require(self.known == static_cast<int>(baseline.failures.size()), "a baseline's failures are not all known");
  return 0;
}
