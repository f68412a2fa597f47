// Failure kinds: the kind of one check, and the summary line that counts them.
#include <cerrno>
#include <cstring>

#include "ci/ci-internal.h"
#include "ci/ci.h"
#include "platform/winapi.h"

namespace {

using clireport::FormatCount;
using clireport::KindWord;
using clireport::Text;
using clireport::TextOf;

struct KindRow {
  LinkKind kind;
  const char* name;
  const char* level;  // SARIF level of a failure; nullptr for the others
};

constexpr KindRow kKinds[kLinkKindCount] = {
    {LinkKind::kOk, "ok", nullptr},
    {LinkKind::kSkipped, "skipped", nullptr},
    {LinkKind::kRedirect, "redirect", nullptr},
    {LinkKind::kBroken, "broken", "error"},
    {LinkKind::kBlocked, "blocked", "warning"},
    {LinkKind::kThrottled, "throttled", "warning"},
    {LinkKind::kServer, "server", "warning"},
    {LinkKind::kTimeout, "timeout", "warning"},
    {LinkKind::kDns, "dns", "error"},
    {LinkKind::kRefused, "refused", "error"},
    {LinkKind::kTls, "tls", "error"},
    {LinkKind::kInvalid, "invalid", "error"},
    {LinkKind::kPartial, "partial", "warning"},
    {LinkKind::kRedirectLoop, "redirect-loop", "error"},
    {LinkKind::kWalled, "walled", "warning"},
    {LinkKind::kSoft404, "soft-404", "warning"},
    {LinkKind::kFragment, "fragment", "warning"},
};

const KindRow& RowOf(LinkKind kind) {
  const int i = static_cast<int>(kind);
  return kKinds[i >= 0 && i < kLinkKindCount ? i : static_cast<int>(LinkKind::kBroken)];
}

// The kind of a code left by an open (or a body read) that failed.
LinkKind KindOfError(uint32_t code) {
  using namespace plat;
  switch (code) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_OPERATION_CANCELLED:  // cut short by a signal: not known to fail
      return LinkKind::kTimeout;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return LinkKind::kDns;
    case ERROR_INTERNET_CANNOT_CONNECT:
      return LinkKind::kRefused;
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return LinkKind::kInvalid;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
      return LinkKind::kTls;
    // The server was reached and then ended the exchange or answered
    // something that is not HTTP.
    case ERROR_INTERNET_EXTENDED_ERROR:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return LinkKind::kServer;
    // Local files: a name we may not open is turned away, one that cannot be
    // a file name is no valid address; any other failure leaves the link
    // without a file behind it.
    case EACCES:
    case EPERM:
      return LinkKind::kBlocked;
    case ENAMETOOLONG:
      return LinkKind::kInvalid;
    default:
      return LinkKind::kBroken;
  }
}

LinkKind KindOfStatus(long status) {
  if (status >= 200 && status <= 299) return LinkKind::kOk;
  if (status == 999) return LinkKind::kWalled;
  if (status == 401 || status == 403 || status == 407) return LinkKind::kBlocked;
  if (status == 429) return LinkKind::kThrottled;
  if (status >= 400 && status <= 499) return LinkKind::kBroken;
  if (status >= 500 && status <= 599) return LinkKind::kServer;
  // 1xx as a final answer, or a 3xx that was not followed: no page behind
  // the link.
  if (status >= 100 && status <= 399) return LinkKind::kBroken;
  return LinkKind::kServer;  // not a status HTTP defines
}

bool IsRedirect(long status) { return status >= 300 && status <= 399; }

// The kind of the last answer's status with what the check learnt of it.
LinkKind KindOfAnswer(const CheckFacts& f, long status) {
  if (f.walled && (status == 403 || status == 503 || status == 999)) return LinkKind::kWalled;
  if (f.rateLimited && status == 403) return LinkKind::kThrottled;
  if (f.soft404 && status >= 200 && status <= 299) return LinkKind::kSoft404;
  return KindOfStatus(status);
}

}  // namespace

namespace clireport {

const LinkKind kSummaryOrder[kLinkKindCount] = {
    LinkKind::kOk,      LinkKind::kRedirect, LinkKind::kBroken,  LinkKind::kBlocked, LinkKind::kThrottled,
    LinkKind::kServer,  LinkKind::kTimeout,  LinkKind::kDns,     LinkKind::kRefused, LinkKind::kTls,
    LinkKind::kInvalid, LinkKind::kPartial,  LinkKind::kRedirectLoop, LinkKind::kWalled, LinkKind::kSoft404,
    LinkKind::kFragment, LinkKind::kSkipped,
};

}  // namespace clireport

const char* KindName(LinkKind kind) { return RowOf(kind).name; }

bool KindFromName(const std::string& name, LinkKind* kind) {
  for (const KindRow& row : kKinds) {
    if (name == row.name) {
      *kind = row.kind;
      return true;
    }
  }
  return false;
}

bool KindIsFailure(LinkKind kind) { return RowOf(kind).level != nullptr; }

const char* KindLevel(LinkKind kind) {
  const char* level = RowOf(kind).level;
  return level ? level : "none";
}

LinkKind ClassifyCheck(const CheckFacts& f) {
  if (f.skipped) return LinkKind::kSkipped;
  // A page that answered fine, directly or at the end of its redirects, but
  // whose scan stopped at the limit.
  auto fine = [&](LinkKind kind) { return f.partial ? LinkKind::kPartial : kind; };
  if (f.result == 0) return KindOfError(f.lastError);
  if (f.redirectLoop) return LinkKind::kRedirectLoop;
  if (IsRedirect(f.result)) {
    if (f.finalStatus == 0) return f.lastError != 0 ? KindOfError(f.lastError) : LinkKind::kBroken;
    LinkKind target = KindOfAnswer(f, f.finalStatus);
    return target == LinkKind::kOk ? fine(LinkKind::kRedirect) : target;
  }
  LinkKind kind = KindOfAnswer(f, f.result);
  return kind == LinkKind::kOk ? fine(kind) : kind;
}

std::string LocationOf(const std::string& address, const std::string& startDirectory) {
  if (startDirectory.empty() || address.size() < startDirectory.size()) return address;
  for (size_t i = 0; i < startDirectory.size(); ++i) {
    char a = address[i], d = startDirectory[i];
    if (a == '\\') a = '/';
    if (d == '\\') d = '/';
    if (a != d) return address;
  }
  std::string rest = address.substr(startDirectory.size());
  const char last = startDirectory.back();
  if (last != '\\' && last != '/') {
    // "Z:\\site" names the directory only when a separator follows.
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) return address;
    rest.erase(0, 1);
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return rest;
}

std::string SummaryByKind(const std::vector<CheckedLink>& links, bool french) {
  long long counts[kLinkKindCount] = {};
  long long forgiven = 0;
  for (const CheckedLink& link : links) {
    ++counts[static_cast<int>(RowOf(link.kind).kind)];
    if (KindIsFailure(link.kind) && !LinkFails(link)) ++forgiven;
  }
  return SummaryByKind(counts, french, forgiven);
}

std::string SummaryByKind(const long long (&counts)[kLinkKindCount], bool french, long long forgiven) {
  long long total = 0;
  for (long long n : counts) total += n;
  std::string out = FormatCount(total, french) + " " + TextOf(Text::kChecked, french, total) + (french ? " :" : ":");
  bool first = true;
  for (LinkKind kind : clireport::kSummaryOrder) {
    const long long n = counts[static_cast<int>(kind)];
    if (n == 0 && kind != LinkKind::kOk) continue;
    out += first ? " " : ", ";
    first = false;
    out += FormatCount(n, french) + " " + KindWord(kind, n, french);
  }
  if (forgiven > 0) {
    out += std::string(french ? " ; " : "; ") + FormatCount(forgiven, french) + " " +
           TextOf(Text::kNotFailing, french, forgiven);
  }
  return out;
}

namespace {

// "http://Host:80/x" as "http://host:80", with the default port of the
// scheme when it has none; "" for anything but an http or https address.
std::string Origin(const std::string& address) {
  std::string lower;
  for (char c : address) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const bool https = lower.rfind("https://", 0) == 0;
  if (!https && lower.rfind("http://", 0) != 0) return "";
  const size_t from = https ? 8 : 7;
  std::string authority = lower.substr(from, lower.find_first_of("/?#", from) - from);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) {
    authority += https ? ":443" : ":80";
  }
  return (https ? "https://" : "http://") + authority;
}

}  // namespace

bool SameSite(const std::string& baselineStart, const std::string& runStart) {
  const bool localBefore = clireport::IsLocalPath(baselineStart), localNow = clireport::IsLocalPath(runStart);
  if (localBefore && localNow) return true;
  const std::string before = Origin(baselineStart), now = Origin(runStart);
  if ((before.empty() && !localBefore) || (now.empty() && !localNow)) return true;  // one is not known
  return before == now;
}

std::string BaselineSummary(const BaselineCompare& compare, bool french) {
  const long long fixed = static_cast<long long>(compare.fixed.size());
  auto part = [&](long long n, Text word) { return FormatCount(n, french) + " " + TextOf(word, french, n); };
  return part(compare.newFailures, Text::kNew) + ", " + part(compare.known, Text::kKnown) + ", " +
         part(fixed, Text::kFixed);
}
