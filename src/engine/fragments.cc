// The anchors of the run's pages and the fragments that name them.
#include "engine/fragments.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/bstr.h"
#include "engine/scanner.h"
#include "report/messages.h"
#include "report/report.h"

size_t nAnchorLimit = kMaxAnchors;
int bAnchorsFull;
void (*pfnFragmentMissing)(int referrer, int target, const char* fragment, const RefPlace& place) = nullptr;

namespace {

/// One reference with a fragment, as found.
struct FragmentRef {
  int target;
  int referrer;
  std::string fragment;  // as written
  int line, column;
  std::string written;
};

std::vector<uint64_t> g_anchors;          // hashes of (page, anchor); sorted once the run judges
std::vector<std::string> g_pageUrls;  // by queue index: the address of each page scanned
std::vector<bool> g_whole;            // by queue index: the page was read whole, every anchor kept
std::vector<FragmentRef> g_refs;
std::unordered_set<std::string> g_refKeys;  // (target, referrer, fragment): each judged once
int g_page = -1;          // the page being scanned
bool g_pageKept = false;  // every anchor of it so far is kept

uint64_t Hash(int page, const char* name, size_t len) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (int k = 0; k < 4; ++k) mix(static_cast<unsigned char>(static_cast<unsigned>(page) >> (8 * k)));
  for (size_t k = 0; k < len; ++k) mix(static_cast<unsigned char>(name[k]));
  // A final avalanche, so that names differing in their last byte spread.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fragment as an anchor's name: %XX escapes decoded, a text directive
// (":~:" and what follows) taken off.
std::string AnchorName(const std::string& fragment) {
  std::string out;
  for (size_t k = 0; k < fragment.size(); ++k) {
    const int hi = k + 2 < fragment.size() && fragment[k] == '%' ? HexDigit(fragment[k + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(fragment[k + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      k += 2;
    } else {
      out += fragment[k];
    }
  }
  const size_t directive = out.find(":~:");
  if (directive != std::string::npos) out.resize(directive);
  return out;
}

// A fragment every page has: none, "top" in any case, or only a directive.
bool AlwaysThere(const std::string& name) {
  return name.empty() || (name.size() == 3 && bstr::EqualNoCase(name.c_str(), "top", 3));
}

}  // namespace

void AnchorsBeginPage(int index, const char* url) {
  g_page = index;
  g_pageKept = !bAnchorsFull;
  if (index < 0) return;
  const size_t at = static_cast<size_t>(index);
  if (at >= g_pageUrls.size()) {
    g_pageUrls.resize(at + 1);
    g_whole.resize(at + 1);
  }
  g_pageUrls[at] = url;
  g_whole[at] = false;
}

bool AnchorFound(const char* name, size_t len) {
  if (g_page < 0 || !g_pageKept) return false;
  if (g_anchors.size() >= nAnchorLimit) {
    g_pageKept = false;
    if (bAnchorsFull) return false;
    bAnchorsFull = 1;
    return true;
  }
  g_anchors.push_back(Hash(g_page, name, len));
  return false;
}

void AnchorsEndPage(bool whole) {
  if (g_page >= 0 && whole && g_pageKept) g_whole[static_cast<size_t>(g_page)] = true;
  g_page = -1;
}

void FragmentFound(int target, int referrer, const char* fragment, const RefPlace& place) {
  if (target < 0 || referrer < 0 || g_refs.size() >= kMaxFragmentRefs) return;
  std::string key = std::to_string(target) + ' ' + std::to_string(referrer) + ' ' + fragment;
  if (!g_refKeys.insert(std::move(key)).second) return;
  g_refs.push_back(FragmentRef{target, referrer, fragment, place.line, place.column, place.written});
}

unsigned JudgeFragments() {
  std::sort(g_anchors.begin(), g_anchors.end());
  std::vector<const FragmentRef*> missing;
  for (const FragmentRef& ref : g_refs) {
    const size_t at = static_cast<size_t>(ref.target);
    if (at >= g_whole.size() || !g_whole[at]) continue;  // not read whole: not judged
    const std::string name = AnchorName(ref.fragment);
    if (AlwaysThere(name)) continue;
    if (!std::binary_search(g_anchors.begin(), g_anchors.end(), Hash(ref.target, name.data(), name.size())))
      missing.push_back(&ref);
  }
  std::stable_sort(missing.begin(), missing.end(),
                   [](const FragmentRef* a, const FragmentRef* b) { return a->referrer < b->referrer; });
  int banner = -1;
  for (const FragmentRef* ref : missing) {
    const size_t from = static_cast<size_t>(ref->referrer);
    if (ref->referrer != banner && from < g_pageUrls.size()) {
      LogBanner(g_pageUrls[from].c_str());
      banner = ref->referrer;
    }
    LogPrintf(LoadSt(kMsgMissingAnchor), ref->written.c_str());
    if (pfnFragmentMissing) {
      const RefPlace place{ref->line, ref->column, ref->written.c_str()};
      pfnFragmentMissing(ref->referrer, ref->target, ref->fragment.c_str(), place);
    }
  }
  return static_cast<unsigned>(missing.size());
}

void ResetFragmentState() {
  g_anchors.clear();
  g_anchors.shrink_to_fit();
  g_pageUrls.clear();
  g_whole.clear();
  g_refs.clear();
  g_refKeys.clear();
  g_page = -1;
  g_pageKept = false;
  bAnchorsFull = 0;
}
