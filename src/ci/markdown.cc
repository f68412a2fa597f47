// The Markdown job summary: counts by kind, then the failures grouped by
// the page they were found on, in a length a CI's summary page shows whole.
#include <string>
#include <unordered_map>
#include <utility>

#include "ci/ci-internal.h"
#include "ci/ci.h"

namespace {

using clireport::FormatCount;
using clireport::Text;
using clireport::TextOf;

// `text` as literal Markdown inline text: every character that could start
// markup, an HTML tag, an entity, math or a table cell is escaped with a
// backslash, and controls (clireport::IsControl: a line end would end the
// table row, a bidirectional override turn it round) and bytes that are not
// UTF-8 become U+FFFD.
std::string Md(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  clireport::ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    if (clireport::IsControl(cp) || (cp == 0xFFFD && len == 1)) {
      out += "\xEF\xBF\xBD";
    } else if (cp < 0x80 && std::string_view("\\`*_[]<>|&~$#!").find(static_cast<char>(cp)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

std::string PageOf(const CheckedLink& link, bool french) {
  if (!link.location.empty()) return link.location;
  if (!link.referrer.empty()) return link.referrer;
  return TextOf(Text::kMdStartItem, french);
}

/// Writes failure rows up to the page's limit and counts the rest.
class Rows {
 public:
  Rows(std::string* out, bool french, std::string startDirectory)
      : out_(out), french_(french), startDirectory_(std::move(startDirectory)) {}

  // One section: its heading, then one table per referring page in the
  // order the pages first appear.
  void Section(Text heading, const std::vector<const CheckedLink*>& failures) {
    *out_ += std::string("\n#### ") + TextOf(heading, french_) + "\n\n";
    if (failures.empty()) {
      *out_ += std::string(TextOf(Text::kMdNoFailure, french_)) + "\n";
      return;
    }
    std::vector<std::pair<std::string, std::vector<const CheckedLink*>>> pages;
    std::unordered_map<std::string, size_t> index;
    for (const CheckedLink* link : failures) {
      std::string page = PageOf(*link, french_);
      auto [it, added] = index.emplace(page, pages.size());
      if (added) pages.emplace_back(std::move(page), std::vector<const CheckedLink*>{});
      pages[it->second].second.push_back(link);
    }
    for (const auto& [page, links] : pages) {
      if (shown_ >= kMarkdownMaxRows) {
        hidden_ += static_cast<long long>(links.size());
        continue;
      }
      *out_ +=
          "**" + Md(page) + "**\n\n" + TextOf(Text::kMdRowHeader, french_) + "\n| ---: | --- | --- | ---: | --- |\n";
      for (const CheckedLink* link : links) {
        if (shown_ >= kMarkdownMaxRows) {
          ++hidden_;
          continue;
        }
        ++shown_;
        Row(*link);
      }
      *out_ += "\n";
    }
  }

  void Rest() {
    if (hidden_ == 0) return;
    std::string line = TextOf(hidden_ == 1 ? Text::kMdMoreOne : Text::kMdMoreMany, french_);
    const size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, FormatCount(hidden_, french_));
    *out_ += "\n_" + line + "_\n";
  }

 private:
  void Row(const CheckedLink& link) {
    std::string place;
    if (link.line > 0) place = std::to_string(link.line);
    if (link.line > 0 && link.column > 0) place += ":" + std::to_string(link.column);
    std::string kind = KindName(link.kind);
    if (link.image) kind += std::string(" ") + TextOf(Text::kMdImage, french_);
    const std::string status = link.result != 0 ? std::to_string(link.result) : "";
    *out_ += "| " + place + " | " + Md(clireport::ShownTarget(link, startDirectory_)) + " | " + Md(kind) + " | " + status + " | " +
             Md(link.statusText) + " |\n";
  }

  std::string* out_;
  bool french_;
  std::string startDirectory_;
  int shown_ = 0;
  long long hidden_ = 0;
};

}  // namespace

bool WriteMarkdown(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run,
                   const Baseline* baseline, std::string* error) {
  if (baseline == nullptr) return WriteMarkdown(path, links, run, nullptr, nullptr, error);
  const BaselineCompare compare = CompareWithBaseline(links, *baseline, run);
  return WriteMarkdown(path, links, run, baseline, &compare, error);
}

bool WriteMarkdown(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run,
                   const Baseline* baseline, const BaselineCompare* compared, std::string* error) {
  static const BaselineCompare kNone;
  const BaselineCompare& compare = compared != nullptr ? *compared : kNone;
  const bool fr = run.french;
  std::string out = std::string("### ") + TextOf(Text::kMdTitle, fr) + "\n\n";
  out += std::string(TextOf(Text::kMdStart, fr)) + (fr ? " : " : ": ") + Md(run.startAddress) + "\n\n";
  if (!run.shard.empty()) out += std::string(fr ? "Lot : " : "Shard: ") + Md(run.shard) + "\n\n";
  out += "**" + Md(SummaryByKind(links, fr)) + "**\n";
  if (baseline != nullptr) {
    out += "\n" + Md(BaselineSummary(compare, fr)) + "\n";
  }
  long long counts[kLinkKindCount] = {};
  for (const CheckedLink& link : links) ++counts[static_cast<int>(link.kind)];
  out += std::string("\n") + TextOf(Text::kMdKindHeader, fr) + "\n| --- | ---: |\n";
  for (LinkKind kind : clireport::kSummaryOrder) {
    const long long n = counts[static_cast<int>(kind)];
    if (n > 0) out += std::string("| ") + KindName(kind) + " | " + FormatCount(n, fr) + " |\n";
  }
  Rows rows(&out, fr, run.startDirectory);
  std::vector<const CheckedLink*> fresh, known;
  for (size_t i = 0; i < links.size(); ++i) {
    if (!LinkFails(links[i])) continue;
    const bool isKnown = baseline != nullptr && compare.states[i] == BaselineState::kUnchanged;
    (isKnown ? known : fresh).push_back(&links[i]);
  }
  if (baseline == nullptr) {
    rows.Section(Text::kMdFailures, fresh);
  } else {
    // What this change broke comes first, so the limit cuts the old ones.
    rows.Section(Text::kMdNewFailures, fresh);
    rows.Section(Text::kMdKnownFailures, known);
  }
  rows.Rest();
  return clireport::ReplaceFile(path, out, error);
}
