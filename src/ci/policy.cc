// The run's policy: statuses taken as fine, kinds only warned of, walls for
// robots, and the verdict each link gets from them.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "ci/ci.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "host=rest" split at the first '=' into a lower-case host and the rest; no
// '=' leaves the host empty (every host).
bool SplitScope(const std::string& text, std::string* host, std::string* rest, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    host->clear();
    *rest = text;
    return true;
  }
  *host = Lower(text.substr(0, eq));
  *rest = text.substr(eq + 1);
  while (!host->empty() && host->back() == '.') host->pop_back();
  if (host->empty() || host->find_first_of("/:@ ") != std::string::npos) {
    *error = "'" + text + "' names no host before '='";
    return false;
  }
  return true;
}

// The comma-separated items of `list`; false when one is empty.
bool Items(const std::string& list, std::vector<std::string>* items) {
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty()) return false;
    items->push_back(std::move(item));
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

bool ParseStatus(const std::string& text, long* status) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *status = std::strtol(text.c_str(), nullptr, 10);
  return *status >= 100 && *status <= 999;
}

// The host of an http or https address, lower case, without its port, its
// login or a final dot; "" for anything else.
std::string HostOf(const std::string& address) {
  const std::string lower = Lower(address);
  size_t from;
  if (lower.rfind("http://", 0) == 0) {
    from = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    from = 8;
  } else {
    return "";
  }
  std::string authority = lower.substr(from, lower.find_first_of("/?#\\", from) - from);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) authority.erase(colon);
  while (!authority.empty() && authority.back() == '.') authority.pop_back();
  return authority;
}

// Whether a rule for `scope` applies to `host`: every host for an empty
// scope, else the host itself and its subdomains.
bool InScope(const std::string& scope, const std::string& host) {
  if (scope.empty()) return true;
  if (host.size() < scope.size() || host.compare(host.size() - scope.size(), scope.size(), scope) != 0) return false;
  return host.size() == scope.size() || host[host.size() - scope.size() - 1] == '.';
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The status that decides a link's kind: a followed redirect's target's,
// else its own; 0 when nothing answered.
long DecidingStatus(const CheckedLink& link) { return IsRedirectStatus(link.result) ? link.finalStatus : link.result; }

}  // namespace

bool AddAccepted(const std::string& text, RunPolicy* policy, std::string* error) {
  std::string host, list;
  if (!SplitScope(text, &host, &list, error)) return false;
  std::vector<std::string> items;
  if (!Items(list, &items)) {
    *error = "'" + text + "' is no list of statuses (such as 403,429 or 200..299)";
    return false;
  }
  std::vector<RunPolicy::Accepted> adding;
  for (const std::string& item : items) {
    const size_t dots = item.find("..");
    long low = 0, high = 0;
    const bool ok = dots == std::string::npos
                        ? ParseStatus(item, &low) && (high = low, true)
                        : ParseStatus(item.substr(0, dots), &low) && ParseStatus(item.substr(dots + 2), &high) &&
                              low <= high;
    if (!ok) {
      *error = "'" + item + "' in '" + text + "' is no status from 100 to 999, nor a range of them (200..299)";
      return false;
    }
    adding.push_back({host, low, high});
  }
  policy->accept.insert(policy->accept.end(), adding.begin(), adding.end());
  return true;
}

bool AddWarned(const std::string& text, RunPolicy* policy, std::string* error) {
  std::string host, list;
  if (!SplitScope(text, &host, &list, error)) return false;
  std::vector<std::string> items;
  if (!Items(list, &items)) {
    *error = "'" + text + "' is no list of kinds (such as throttled,walled)";
    return false;
  }
  std::vector<RunPolicy::Warned> adding;
  for (const std::string& item : items) {
    LinkKind kind;
    if (!KindFromName(item, &kind) || !KindIsFailure(kind)) {
      *error = "'" + item + "' in '" + text + "' is no failure kind (broken, blocked, throttled, walled, ...)";
      return false;
    }
    adding.push_back({host, kind});
  }
  policy->warn.insert(policy->warn.end(), adding.begin(), adding.end());
  return true;
}

void ApplyPolicy(const RunPolicy& policy, std::vector<CheckedLink>* links) {
  for (CheckedLink& link : *links) {
    // A reference too long to be checked was never asked for: no status
    // accepts it and no kind's warning forgives it.
    if (!KindIsFailure(link.kind) || link.tooLong) continue;
    const std::string host = HostOf(link.url.empty() ? link.address : link.url);
    // With Exclude 302 a 302 is not reported, nor what became of it.
    if (policy.exclude302 && !link.image && link.result == 302) {
      link.kind = LinkKind::kRedirect;
      continue;
    }
    const long status = DecidingStatus(link);
    bool accepted = false;
    for (const RunPolicy::Accepted& a : policy.accept) {
      accepted = accepted || (status >= a.low && status <= a.high && InScope(a.host, host));
    }
    // Only an answer's own status is accepted: a redirect loop, a cut page
    // or a soft 404 is not made fine by the status it came with.
    if (accepted && link.kind != LinkKind::kRedirectLoop && link.kind != LinkKind::kPartial &&
        link.kind != LinkKind::kSoft404) {
      link.kind = IsRedirectStatus(link.result) ? LinkKind::kRedirect : LinkKind::kOk;
      link.statusText.clear();
      continue;
    }
    if (link.kind == LinkKind::kWalled && !policy.strict) link.forgiven = true;
    for (const RunPolicy::Warned& w : policy.warn) {
      if (w.kind == link.kind && InScope(w.host, host)) link.forgiven = true;
    }
  }
}

bool KindFailsUnder(const RunPolicy& policy, LinkKind kind) {
  if (!KindIsFailure(kind)) return false;
  if (kind == LinkKind::kWalled && !policy.strict) return false;
  for (const RunPolicy::Warned& w : policy.warn) {
    if (w.kind == kind && w.host.empty()) return false;
  }
  return true;
}
