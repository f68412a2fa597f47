// What the command-line tool hands to CI at the end of a run: every checked
// address and every sized image with its failure kind and its place in the
// referring page, written as SARIF, JUnit XML or a Markdown job summary, and
// compared with an earlier run's --json or --sarif file (a baseline).
//
// Everything here works on plain values that the caller fills from the queue
// and the scanner; nothing reads the engine's globals. All text is UTF-8; a
// byte sequence that is not valid UTF-8 is written as U+FFFD wherever the
// output is text (JSON strings, XML, Markdown), and percent-encoded where the
// output is a URI.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// The outcome of one check, as a CI job wants to tell them apart: a dead page
/// from a server that throttled or blocked the checker, a name that does not
/// resolve from a port that refuses. Every checked address and every sized
/// image gets exactly one. The names (KindName) are stable: they are SARIF
/// rule ids, JUnit failure types and the "kind" of the JSON output.
enum class LinkKind {
  kOk,         // a 2xx answer, an opened local file
  kSkipped,    // not fetched (external links off)
  kRedirect,   // a followed redirect (301, 302, 303, 307, 308) whose target answered 2xx
  kBroken,     // 404, 410, other 4xx not below, a missing local file, a redirect that leads nowhere
  kBlocked,    // 401, 403 (after the login retry), 407, 999; a local file we may not read
  kThrottled,  // 429 after the Retry-After waits
  kServer,     // 5xx; a connection the server ended or reset; an answer that is not HTTP
  kTimeout,    // no answer within the time-out (also a body that stopped coming)
  kDns,        // the host name does not resolve
  kRefused,    // nothing listens on the port
  kTls,        // the certificate or the secure connection failed
  kInvalid,    // not a valid address, an unsupported scheme
  kPartial,    // a page that answered fine but was read only in part (the scan limit)
  kRedirectLoop,  // redirects stopped after 10: a cycle or a chain too long
  kWalled,     // a wall for robots: 999, or a 403 or 503 with a robot check's mark
  kSoft404,    // a 200 that is a "not found" page, or a deep address sent to the home page
  kFragment,   // a #fragment that names no anchor of its page (judged at the end of the run)
};

constexpr int kLinkKindCount = 17;

// "ok", "skipped", "redirect", "broken", "blocked", "throttled", "server",
// "timeout", "dns", "refused", "tls", "invalid", "partial", "redirect-loop",
// "walled", "soft-404", "fragment".
const char* KindName(LinkKind kind);

// The kind of that name; false when `name` is none of them.
bool KindFromName(const std::string& name, LinkKind* kind);

// Everything but ok, skipped and redirect: the kinds that are shown as
// failures. Whether one fails the run is the link's verdict (LinkFails).
bool KindIsFailure(LinkKind kind);

// SARIF level of a failure kind: "error" for broken, invalid, dns, refused
// and tls (the link is wrong), "warning" for the others (the link may be
// fine for a reader: the server was busy, slow or turned the checker away).
const char* KindLevel(LinkKind kind);

/// What the engine knows of one check once it is over.
struct CheckFacts {
  // The result as the queue shows it: 200 (Ok, also an opened local file),
  // 0 (nothing could be opened, or the body failed), a status, or the
  // 301/302 of a followed redirect. For an image, the status its check
  // answered (not its size).
  long result = 0;
  // The status the redirect's target finally answered; 0 when there was no
  // redirect, or when the target could not be opened.
  long finalStatus = 0;
  // The last error code when nothing could be opened (result 0, or a
  // redirect whose target did not open): the HTTP layer's codes of
  // platform/winapi.h (12002 time-out, 12007 name not resolved, ...) or an
  // errno value for a local file. Looked at only in those two cases.
  uint32_t lastError = 0;
  bool skipped = false;  // not fetched: the result is not looked at
  bool partial = false;  // the page was read only in part
  bool redirectLoop = false;  // the redirects were stopped at the tenth
  bool walled = false;        // the last answer was a wall for robots
  bool rateLimited = false;   // the last answer, a 403, said the request count is used up
  bool soft404 = false;       // the 200 page is one the server answers for any missing page
};

// The kind of one check. A status that is neither success, redirect nor one
// the list names (1xx, a 3xx that was not followed) is broken; a status
// outside 100..599 other than 999 is a server fault; an error code the list
// does not name is broken.
LinkKind ClassifyCheck(const CheckFacts& facts);

/// One checked address or sized image, as the outputs show it.
struct CheckedLink {
  std::string address;   // the queue's text, or the image reference as it was resolved
  std::string url;       // the full address checked ("" when not known: `address` is used)
  std::string referrer;  // full address of the page it was found on ("" for a start item)
  // The address that page was read from when it differs (a redirect's
  // target, a directory's default document): where the line and column
  // are. SARIF places the link there; "" means `referrer`.
  std::string page;
  // Where a reader finds the referring page: its address, or for a local
  // run its path relative to the start directory ("docs/a.htm"); LocationOf
  // computes it. "" for a start item. JUnit and Markdown show it; SARIF
  // makes the same relative form from `referrer` itself.
  std::string location;
  int depth = 0;
  bool image = false;
  long result = 0;  // as the queue shows it (see CheckFacts), 100 for a skipped address
  long finalStatus = 0;  // what a followed redirect's target answered (see CheckFacts)
  LinkKind kind = LinkKind::kOk;
  std::string statusText;  // "Not found", "The server name could not be resolved"
  // 1-based position of the reference's value in the referring page, the
  // column in characters; 0 when not known.
  int line = 0, column = 0;
  std::string written;  // the reference as written in the page
  std::string rule;     // for an address left unchecked by an exclude rule: its pattern
  // Shown as the failure its kind says, but by the run's policy it does not
  // fail the run (a kind named by --warn, a wall for robots without
  // --strict): SARIF gives it level "note", JUnit and Markdown pass it, the
  // baseline does not count it.
  bool forgiven = false;
  // A fragment failure: the fragment its page has no anchor for (without
  // the '#'); `address` and `url` then end with it. "" for anything else.
  std::string fragment;
  // A root reference of a local run that climbs above the site's root: a
  // broken link found on the page that holds it, whose `address` and `url`
  // are the reference as the page gives it ("/../../etc/passwd"), since it
  // names no file of the site.
  bool aboveRoot = false;
  // A reference too long to be checked: a broken link found on the page that
  // holds it, whose `address` and `url` are the reference as the report
  // shows it (its start and "..." when cut). It fails the run whatever the
  // policy says, as the run could not check it.
  bool tooLong = false;
};

// The verdict on one link: a failure kind that the run's policy did not
// forgive.
inline bool LinkFails(const CheckedLink& link) { return KindIsFailure(link.kind) && !link.forgiven; }

/// What the run takes as fine beyond the kinds: statuses counted as ok and
/// kinds only warned of, each for every host or for one host (any port, its
/// subdomains too).
struct RunPolicy {
  struct Accepted {
    std::string host;  // "" for every host
    long low, high;
  };
  struct Warned {
    std::string host;
    LinkKind kind;
  };
  std::vector<Accepted> accept;  // beyond 200..299
  std::vector<Warned> warn;
  bool strict = false;      // a wall for robots fails the run
  bool exclude302 = false;  // a queue item that answered 302 never fails, whatever its target answered
};

// Adds one --accept value ("403,429", "200..299", "linkedin.com=999") or one
// --warn value ("throttled,walled", "github.com=throttled") to `policy`. On
// failure returns false with `error` saying what is wrong; nothing is added.
bool AddAccepted(const std::string& text, RunPolicy* policy, std::string* error);
bool AddWarned(const std::string& text, RunPolicy* policy, std::string* error);

// The run's policy applied to its links: an accepted status makes the link
// ok (a redirect to it, redirect); with exclude302 a 302 item is a
// redirect; a warned kind, and a wall without strict, is forgiven. A
// reference too long to be checked is left failing.
void ApplyPolicy(const RunPolicy& policy, std::vector<CheckedLink>* links);

// Whether links of `kind` counted only by kind (no address known) fail the
// run under `policy`.
bool KindFailsUnder(const RunPolicy& policy, LinkKind kind);

/// The run as a whole.
struct RunFacts {
  std::string startAddress;  // as the user gave it
  // The full address of the first start item, as the run checked it
  // ("http://127.0.0.1:8000/", "Z:\\site\\"); "" when not known. Tells
  // whether a baseline comes from the same site.
  std::string startUrl;
  std::string toolVersion;   // "1.23"
  // The directory that local addresses of this run begin with, as the engine
  // spells them ("Z:\\site\\"); "" for a run over HTTP. Locations and the
  // baseline comparison are relative to it, so a checkout in another folder
  // still matches its baseline.
  std::string startDirectory;
  // The directory SARIF places local files relative to (its %SRCROOT%), as
  // the engine spells it: the one a code host resolves relative paths
  // against, the root of the checkout; "" means the start directory.
  std::string sourceRoot;
  // The path on this machine of a local address ("Z:\\a\\b.htm" is
  // "/a/b.htm"), for SARIF's file URIs; when unset they keep the drive form.
  std::function<std::string(const std::string&)> hostPath;
  std::string informationUri;  // where the tool is described; left out of SARIF when ""
  std::string startTimeUtc;    // "2026-03-01T09:07:03Z"; "" when not known
  double elapsedSeconds = 0;
  bool french = false;  // language of the Markdown page
  // The part of a split start list the run checked ("1/4", see --shard);
  // "" for a whole run or a merge of all parts.
  std::string shard;
};

// Where a code host finds `address`: for a local address below
// `startDirectory`, its path relative to it with '/' separators
// ("docs/a.htm"); anything else unchanged.
std::string LocationOf(const std::string& address, const std::string& startDirectory);

/// An earlier run's failures, read from its --json or --sarif file.
struct Baseline {
  std::string path;
  std::string startAddress;    // as that run recorded it ("" when it did not)
  std::string startUrl;        // its first start item's full address ("" when not known)
  std::string startDirectory;  // that run's, so its locations compare with ours
  std::vector<CheckedLink> failures;
};

// Reads a baseline: an earlier run's --json (an array of objects with at
// least "referrer", "url" or "address", and "result"; the kind from "kind"
// when there, else from the result: with no kind a 301 or 302 is taken as a
// redirect that was fine, since such a file cannot tell) or --sarif file
// written by Lintrove (its results, without those marked absent). Files of
// at most 256 MiB. On failure returns false with `error` saying why: a file
// that is missing or cannot be read, is not JSON (with line and column), or
// is not one of ours. `baseline` is left alone then.
bool LoadBaseline(const char* path, Baseline* baseline, std::string* error);

enum class BaselineState {
  kNotFailing,  // the link does not fail in this run
  kNew,         // it fails, and its (referring page, target) pair did not in the baseline
  kUnchanged,   // it failed in the baseline as well ("known")
};

struct BaselineCompare {
  std::vector<BaselineState> states;  // one per link of this run
  std::vector<size_t> fixed;          // baseline.failures that fail no more, each pair once
  int newFailures = 0;
  int known = 0;
};

// Pairs this run's failures with the baseline's by (referring page, target),
// addresses taken relative to each run's base (BasesOf). The queue
// keeps only the first page that led to an address: a failing link whose
// pair the baseline lacks is known when the baseline has its target failing
// from a page this run no longer has it from (each such pair answers for one
// link, and is not fixed). Images are checked on every page they stand on
// and are paired exactly.
BaselineCompare CompareWithBaseline(const std::vector<CheckedLink>& links, const Baseline& baseline,
                                    const RunFacts& run);

/// What the addresses of a baseline and of this run are paired relative to:
/// each run's start directory when both were local (a checkout may move);
/// when the two started from other origins (the same build served on another
/// port or host, or served once and read from files once), each run's start
/// address up to its last '/' ("http://127.0.0.1:8123/docs/"), or its start
/// directory when it was local. Empty bases compare whole addresses.
struct BaselineBases {
  std::string before, now;
  bool acrossOrigins = false;
};
BaselineBases BasesOf(const Baseline& baseline, const RunFacts& run);

// `address` relative to `base` (BaselineBases): below a local directory as
// LocationOf places it; below a web start's directory the rest ("a.htm"),
// elsewhere on its origin the path from the origin ("/img/x.png"); anything
// else unchanged.
std::string RelativeToBase(const std::string& address, const std::string& base);

// A baseline's address moved from its base to this run's (a fixed link shown
// where it would be now); unchanged when it does not lie on `from`.
std::string MovedToBase(const std::string& address, const std::string& from, const std::string& to);

// Whether a baseline's run and this one checked the same site, from their
// start addresses (Baseline::startUrl, RunFacts::startUrl): the same scheme,
// host and port for web addresses; any two local addresses, since a checkout
// may have moved. True when either is not known.
bool SameSite(const std::string& baselineStart, const std::string& runStart);

// "1,204 checked: 1,180 ok, 12 broken, 3 blocked, 1 timed out, 8 skipped"
// and the French form; no line end. Kinds with no link are left out, except
// ok. When some failures do not fail the run: "...; 3 not failing the run".
std::string SummaryByKind(const std::vector<CheckedLink>& links, bool french);
// The same from the number of links of each kind, indexed by LinkKind, and
// the number of those shown as failures that do not fail the run.
std::string SummaryByKind(const long long (&counts)[kLinkKindCount], bool french, long long forgiven = 0);

// "3 new, 12 known, 2 fixed" and the French form; no line end.
std::string BaselineSummary(const BaselineCompare& compare, bool french);

// Each writer replaces the file at `path` whole, by the rules of
// plat::WriteOutputFile: the text goes to a new file in its folder that is
// renamed over it once complete, so a failed write (a full disk) leaves the
// old file as it was. /dev/stdout, /dev/stderr and /dev/fd/N are written
// through the descriptor the program has (so `>>` appends), a device in
// place; the user's own link or FIFO in a folder of their own is followed or
// written to; a name another user may have planted (their link or FIFO, or
// any link, FIFO or file of theirs in a shared folder) is refused. With a
// baseline the outputs tell new failures from known ones. On failure they
// return false with `error` naming the file and the reason in the run's
// language, and errno set.

// SARIF 2.1.0: one result per failing link (images included), ruleId the
// kind, the location the referring page with line and column, a related
// location for the target; with a baseline, baselineState new or unchanged,
// and one "absent" result for each fixed pair. Only local files have
// physical locations of their own beside the referring page: a code host
// refuses a log whose related locations are web addresses.
bool WriteSarif(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                std::string* error);

// JUnit XML: one test suite for the run, one test case per link (classname
// the referring page, name the target), a failure element with the kind and
// the status text for every failing one, a skipped element for a skipped one.
bool WriteJUnit(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                std::string* error);

// A Markdown job summary: the counts by kind, then the failures grouped by
// referring page, each row with line, target, kind, status and text; at most
// kMarkdownMaxRows rows and a line saying how many more. With a baseline the
// new failures come first.
constexpr int kMarkdownMaxRows = 1000;
bool WriteMarkdown(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run,
                   const Baseline* baseline, std::string* error);

// The three writers with the run's links already paired with the baseline
// (CompareWithBaseline over the same links and run), so that a run compares
// once whatever it writes; `compared` is null exactly when `baseline` is.
bool WriteSarif(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                const BaselineCompare* compared, std::string* error);
bool WriteJUnit(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run, const Baseline* baseline,
                const BaselineCompare* compared, std::string* error);
bool WriteMarkdown(const char* path, const std::vector<CheckedLink>& links, const RunFacts& run,
                   const Baseline* baseline, const BaselineCompare* compared, std::string* error);
