// The SARIF 2.1.0 log: one result per failing link, placed on the line of
// the referring page that holds it, so that a code host shows it there.
#include <functional>
#include <string>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "ci/queue-json.h"

namespace {

using clireport::Fingerprint;
using clireport::TargetOf;
using clireport::UriOf;

// The base that relative locations of a local run stand on: the start page's
// directory. Code hosts resolve it against the checkout.
constexpr char kRootId[] = "%SRCROOT%";

/// A rule of the log: one per failure kind, in this order.
struct Rule {
  LinkKind kind;
  const char* name;
  const char* brief;  // also the middle of each result's message
  const char* full;
};

constexpr Rule kRules[] = {
    {LinkKind::kBroken, "BrokenLink", "broken link",
     "The target does not exist: the server answered 404, 410 or another client error, a redirect led nowhere, "
     "or the local file is missing."},
    {LinkKind::kBlocked, "BlockedLink", "blocked for the checker",
     "The server refused the checker (401, 403 after the login retry, 407, 999); the page may still open in a "
     "browser."},
    {LinkKind::kThrottled, "ThrottledLink", "throttled",
     "The server answered 429 Too Many Requests even after the waits it asked for."},
    {LinkKind::kServer, "ServerError", "server error",
     "The server failed: a 5xx answer, a connection it ended or reset, or an answer that is not HTTP."},
    {LinkKind::kTimeout, "TimedOut", "timed out", "No answer, or no more of the page, came within the time-out."},
    {LinkKind::kDns, "UnresolvedHost", "host name not resolved", "The host name of the target does not resolve."},
    {LinkKind::kRefused, "RefusedConnection", "connection refused",
     "Nothing accepts connections at the target's port."},
    {LinkKind::kTls, "TlsFailure", "TLS failure",
     "The secure connection failed: the certificate expired, names another host, comes from an untrusted "
     "authority or was revoked."},
    {LinkKind::kInvalid, "InvalidAddress", "invalid address",
     "The reference is not a valid address or uses a scheme that cannot be checked."},
    {LinkKind::kPartial, "PartlyRead", "read only in part",
     "The page is larger than the scan limit: links after it were not checked."},
    {LinkKind::kRedirectLoop, "RedirectLoop", "redirect loop",
     "The redirects were stopped after 10: they go round in a cycle or the chain is too long."},
    {LinkKind::kWalled, "WalledForRobots", "walled by an anti-robot check",
     "The server put up a wall for robots (999, or a challenge of an anti-robot service); the page may well "
     "open in a browser."},
    {LinkKind::kSoft404, "Soft404", "soft 404",
     "The page answered 200 but is the page its server shows for any missing address, or a deep address was "
     "sent to the home page or a login page."},
    {LinkKind::kFragment, "MissingAnchor", "missing anchor",
     "The page loads, but holds no anchor (an id, or an a element's name) that the link's #fragment names."},
};

int RuleIndex(LinkKind kind) {
  for (int i = 0; i < static_cast<int>(std::size(kRules)); ++i) {
    if (kRules[i].kind == kind) return i;
  }
  return 0;
}

// A message a viewer shows: controls (a terminal's escapes, a bell, a
// bidirectional override) are replaced; the properties keep the exact text.
std::string Text(const std::string& text) { return "{\"text\": " + JsonString(clireport::ShownText(text)) + "}"; }

std::string Message(const CheckedLink& link, const char* what, const std::string& startDirectory) {
  std::string text = link.image ? "Image " : "Link ";
  text += clireport::ShownTarget(link, startDirectory) + ": " + what;
  const std::string status = clireport::StatusOf(link);
  if (!status.empty()) text += " (" + status + ")";
  return text;
}

/// Where the log places local files: relative to the source root when they
/// lie below it, else at their path on this machine.
struct Places {
  explicit Places(const RunFacts& run)
      : root(run.sourceRoot.empty() ? run.startDirectory : run.sourceRoot), hostPath(run.hostPath) {}
  std::string root;
  std::function<std::string(const std::string&)> hostPath;
};

// The file URI of a local address: its path on this machine, or without a
// way to find it, the drive form.
std::string FileUri(const std::string& address, const Places& places) {
  if (!places.hostPath) return UriOf(address, "");
  const std::string path = places.hostPath(address);
  if (path.empty() || path[0] != '/') return UriOf(address, "");
  return clireport::FileUriOf(path);
}

std::string ArtifactLocation(const std::string& address, const Places& places) {
  std::string uri = clireport::IsLocalPath(address) && LocationOf(address, places.root) == address
                        ? FileUri(address, places)
                        : UriOf(address, places.root);
  std::string out = "{\"uri\": " + JsonString(uri);
  // UriOf leaves a ':' before the first '/', '?' or '#' only in a scheme.
  const size_t colon = uri.find(':');
  const bool relative =
      !uri.empty() && uri[0] != '/' && (colon == std::string::npos || uri.find_first_of("/?#") < colon);
  if (relative) out += ", \"uriBaseId\": " + JsonString(kRootId);
  return out + "}";
}

// The target: a local file as a physical location, a web address in words.
std::string RelatedLocation(const CheckedLink& link, const Places& places) {
  const std::string& target = TargetOf(link);
  const char* what = link.image ? "Image" : "Target";
  // A reference above the site's root, or one too long to be checked, names
  // no file of the site: said in words as the page gives it.
  if (!clireport::IsLocalPath(target) || link.aboveRoot || link.tooLong) {
    return "[{\"id\": 1, \"message\": " + Text(std::string(what) + " " + target) + "}]";
  }
  return "[{\"id\": 1, \"message\": " + Text(what) +
         ", \"physicalLocation\": {\"artifactLocation\": " + ArtifactLocation(target, places) + "}}]";
}

// The referring page, with the reference's place on it when known; a start
// item has no referring page and is placed at its own address. The URI is
// made from the full address (a local one relative to the start directory,
// as `location` is), which cannot be mistaken for another kind of URI.
std::string Locations(const CheckedLink& link, const Places& places) {
  const std::string& page = !link.referrer.empty() ? (link.page.empty() ? link.referrer : link.page) : TargetOf(link);
  std::string out = "[{\"physicalLocation\": {\"artifactLocation\": " + ArtifactLocation(page, places);
  if (link.line > 0 && !link.referrer.empty()) {
    out += ", \"region\": {\"startLine\": " + std::to_string(link.line);
    if (link.column > 0) out += ", \"startColumn\": " + std::to_string(link.column);
    if (!link.written.empty()) out += ", \"snippet\": " + Text(link.written);
    out += "}";
  }
  return out + "}}]";
}

std::string Result(const CheckedLink& link, const std::string& startDirectory, const Places& places,
                   const char* state) {
  const bool absent = state != nullptr && std::string(state) == "absent";
  const int rule = RuleIndex(link.kind);
  std::string what = absent ? std::string("fixed (was ") + kRules[rule].brief + ")" : kRules[rule].brief;
  std::string out = "    {\"ruleId\": " + JsonString(KindName(link.kind));
  out += ", \"ruleIndex\": " + std::to_string(rule);
  // A fixed link is no longer a problem: the log keeps it as a pass, so that
  // a viewer that ignores baselineState shows no alert for it.
  if (absent) out += ", \"kind\": \"pass\"";
  // A failure the run's policy does not count is kept as a note.
  out += ", \"level\": " + JsonString(absent ? "none" : LinkFails(link) ? KindLevel(link.kind) : "note");
  out += ",\n     \"message\": " + Text(Message(link, what.c_str(), startDirectory));
  out += ",\n     \"locations\": " + Locations(link, places);
  out += ",\n     \"relatedLocations\": " + RelatedLocation(link, places);
  const std::string page = LocationOf(link.referrer, startDirectory);
  const std::string target = LocationOf(TargetOf(link), startDirectory);
  out += ",\n     \"partialFingerprints\": {\"lintroveLink/v1\": " +
         JsonString(Fingerprint(clireport::ValidUtf8(page) + "\n" + clireport::ValidUtf8(target))) + "}";
  if (state != nullptr) out += ", \"baselineState\": " + JsonString(state);
  out += ",\n     \"properties\": {\"referrer\": " + JsonString(link.referrer);
  out += ", \"url\": " + JsonString(TargetOf(link));
  out += ", \"address\": " + JsonString(link.address);
  out += ", \"result\": " + std::to_string(link.result);
  out += ", \"statusText\": " + JsonString(link.statusText);
  out += ", \"written\": " + JsonString(link.written);
  out += ", \"depth\": " + std::to_string(link.depth);
  out += std::string(", \"image\": ") + (link.image ? "true" : "false");
  if (link.aboveRoot) out += ", \"aboveRoot\": true";
  if (link.tooLong) out += ", \"tooLong\": true";
  out += "}}";
  return out;
}

CheckedLink Rebased(CheckedLink link, const Baseline& baseline, const RunFacts& run) {
  const BaselineBases bases = BasesOf(baseline, run);
  if (bases.before.empty() || bases.now.empty()) return link;
  link.referrer = MovedToBase(link.referrer, bases.before, bases.now);
  link.url = MovedToBase(TargetOf(link), bases.before, bases.now);
  link.page.clear();
  return link;
}

std::string Driver(const RunFacts& run) {
  std::string out = "      \"driver\": {\"name\": \"Lintrove\"";
  if (!run.toolVersion.empty()) out += ", \"version\": " + JsonString(run.toolVersion);
  if (!run.informationUri.empty()) out += ", \"informationUri\": " + JsonString(UriOf(run.informationUri, ""));
  out += ",\n        \"rules\": [";
  for (size_t i = 0; i < std::size(kRules); ++i) {
    const Rule& r = kRules[i];
    out += i ? ",\n" : "\n";
    out += "          {\"id\": " + JsonString(KindName(r.kind)) + ", \"name\": " + JsonString(r.name);
    out += ", \"shortDescription\": " + Text(r.brief) + ", \"fullDescription\": " + Text(r.full);
    out += ", \"help\": " + Text(r.full);
    out += ", \"defaultConfiguration\": {\"level\": " + JsonString(KindLevel(r.kind)) + "}}";
  }
  return out + "\n        ]}";
}

}  // namespace

bool WriteSarif(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                std::string* error) {
  if (baseline == nullptr) return WriteSarif(path, links, run, nullptr, nullptr, error);
  const BaselineCompare compare = CompareWithBaseline(links, *baseline, run);
  return WriteSarif(path, links, run, baseline, &compare, error);
}

bool WriteSarif(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                const BaselineCompare* compared, std::string* error) {
  static const BaselineCompare kNone;
  const BaselineCompare& compare = compared != nullptr ? *compared : kNone;
  std::string out = "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\",\n";
  out += "  \"runs\": [{\n    \"tool\": {\n" + Driver(run) + "\n    },\n";
  out += "    \"invocations\": [{\"executionSuccessful\": true";
  if (!run.startTimeUtc.empty()) out += ", \"startTimeUtc\": " + JsonString(run.startTimeUtc);
  out += "}],\n";
  const Places places(run);
  if (!places.root.empty()) {
    std::string root = FileUri(places.root, places);
    if (root.back() != '/') root += '/';
    out += "    \"originalUriBaseIds\": {" + JsonString(kRootId) + ": {";
    if (root.rfind("file:///", 0) == 0 && places.hostPath) out += "\"uri\": " + JsonString(root) + ", ";
    out += "\"description\": " + Text("The directory that local pages are placed relative to") + "}},\n";
  }
  out += "    \"columnKind\": \"unicodeCodePoints\",\n";
  out += "    \"results\": [";
  bool first = true;
  for (size_t i = 0; i < links.size(); ++i) {
    if (!KindIsFailure(links[i].kind)) continue;
    const char* state = nullptr;
    if (baseline != nullptr) state = compare.states[i] == BaselineState::kUnchanged ? "unchanged" : "new";
    out += first ? "\n" : ",\n";
    first = false;
    out += Result(links[i], run.startDirectory, places, state);
  }
  if (baseline != nullptr) {
    for (size_t f : compare.fixed) {
      out += first ? "\n" : ",\n";
      first = false;
      // Its addresses are those of the earlier run: they are moved to this
      // run's start directory, or start across origins, where its pages are now.
      out += Result(Rebased(baseline->failures[f], *baseline, run), run.startDirectory, places, "absent");
    }
  }
  out += first ? "],\n" : "\n    ],\n";
  out += "    \"properties\": {\"startAddress\": " + JsonString(run.startAddress) +
         ", \"startUrl\": " + JsonString(run.startUrl) + ", \"startDirectory\": " + JsonString(run.startDirectory) +
         (run.shard.empty() ? std::string() : ", \"shard\": " + JsonString(run.shard)) + "}\n";
  out += "  }]\n}\n";
  return clireport::ReplaceFile(path, out, error);
}
