// The JUnit XML report: the run as one test suite, each checked link a test
// case, so that a CI's test view lists the failing ones.
#include <cstdio>
#include <string>

#include "ci/ci-internal.h"
#include "ci/ci.h"

namespace {


// `text` as XML character data or as an attribute value in double quotes.
// Every character XML 1.0 does not allow (U+FFFE, U+FFFF, bytes that are
// not UTF-8) and every control a viewer would act on (clireport::IsControl,
// tabs and line ends aside) becomes U+FFFD; white space in an attribute is
// written as a reference, so a parser gives it back instead of a blank.
std::string Xml(const std::string& text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  clireport::ForEachCodePoint(text, [&](char32_t cp, size_t at, size_t len) {
    switch (cp) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':  // also keeps "]]>" out of the text
        out += "&gt;";
        return;
      case '"':
        out += attribute ? "&quot;" : "\"";
        return;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        return;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        return;
      case '\r':
        out += "&#13;";
        return;
      default:
        break;
    }
    const bool legal = !clireport::IsControl(cp) && cp != 0xFFFE && cp != 0xFFFF;
    if (!legal || (cp == 0xFFFD && len == 1)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, at, len);
    }
  });
  return out;
}

std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Xml(value, true) + "\"";
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s < 0 ? 0.0 : s);
  return buf;
}

// Where the link stands, in words, for the failure's body.
std::string Place(const CheckedLink& link) {
  if (link.referrer.empty() && link.location.empty()) return "A start address.";
  std::string out = "Found on " + (link.location.empty() ? link.referrer : link.location);
  if (link.line > 0) out += ", line " + std::to_string(link.line);
  if (link.line > 0 && link.column > 0) out += ", column " + std::to_string(link.column);
  if (!link.written.empty()) out += ": " + link.written;
  return out;
}

std::string TestCase(const CheckedLink& link, BaselineState state, const std::string& startDirectory) {
  const std::string target = clireport::ShownTarget(link, startDirectory);
  std::string classname = !link.location.empty() ? link.location : !link.referrer.empty() ? link.referrer : "(start)";
  std::string out = "    <testcase" + Attr("classname", classname) + Attr("name", target) + " time=\"0\"";
  if (link.kind == LinkKind::kSkipped) {
    return out + ">\n      <skipped" + Attr("message", "not checked") + "/>\n    </testcase>\n";
  }
  std::string message = KindName(link.kind);
  const std::string status = clireport::StatusOf(link);
  if (!status.empty()) message += ": " + status;
  // A failure the run's policy does not count passes, and says what it was.
  if (KindIsFailure(link.kind) && !LinkFails(link)) {
    return out + ">\n      <system-out>" + Xml(message + " (not failing the run)", false) + "</system-out>\n    </testcase>\n";
  }
  if (!LinkFails(link)) return out + "/>\n";
  if (state == BaselineState::kUnchanged) message += " (known from the baseline)";
  if (state == BaselineState::kNew) message += " (new)";
  std::string body = std::string(link.image ? "Image " : "Link ") + target + "\n" + Place(link) + "\n";
  out += ">\n      <failure" + Attr("type", KindName(link.kind)) + Attr("message", message) + ">" + Xml(body, false);
  return out + "</failure>\n    </testcase>\n";
}

}  // namespace

bool WriteJUnit(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                std::string* error) {
  if (baseline == nullptr) return WriteJUnit(path, links, run, nullptr, nullptr, error);
  const BaselineCompare compare = CompareWithBaseline(links, *baseline, run);
  return WriteJUnit(path, links, run, baseline, &compare, error);
}

bool WriteJUnit(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                const BaselineCompare* compared, std::string* error) {
  static const BaselineCompare kNone;
  const BaselineCompare& compare = compared != nullptr ? *compared : kNone;
  size_t failures = 0, skipped = 0;
  for (const CheckedLink& link : links) {
    failures += LinkFails(link) ? 1 : 0;
    skipped += link.kind == LinkKind::kSkipped ? 1 : 0;
  }
  const std::string counts = Attr("tests", std::to_string(links.size())) + Attr("failures", std::to_string(failures)) +
                             " errors=\"0\"" + Attr("skipped", std::to_string(skipped)) +
                             Attr("time", Seconds(run.elapsedSeconds));
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites" + Attr("name", "Lintrove") + counts + ">\n";
  out += "  <testsuite" + Attr("name", run.startAddress.empty() ? std::string("Lintrove") : run.startAddress) + counts;
  if (!run.startTimeUtc.empty()) {
    // JUnit's timestamp carries no zone.
    std::string stamp = run.startTimeUtc;
    if (!stamp.empty() && stamp.back() == 'Z') stamp.pop_back();
    out += Attr("timestamp", stamp);
  }
  out += ">\n";
  if (!run.shard.empty()) out += "    <properties><property" + Attr("name", "shard") + Attr("value", run.shard) + "/></properties>\n";
  for (size_t i = 0; i < links.size(); ++i) {
    out += TestCase(links[i], baseline != nullptr ? compare.states[i] : BaselineState::kNotFailing, run.startDirectory);
  }
  out += "  </testsuite>\n</testsuites>\n";
  return clireport::ReplaceFile(path, out, error);
}
