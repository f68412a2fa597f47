// Politeness: how many transfers run at once on each server and over all of
// them, and the answers that ask to be asked again later (a 429 or 503 with a
// Retry-After).
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"

namespace plat {

void (*pfnWaitingForHost)(const char* host, DWORD seconds) = nullptr;
void (*pfnWaitLimitReached)(const char* host, DWORD seconds) = nullptr;
BOOL (*pfnAheadHeaders)(const char* url, BOOL withBody, char* headers, size_t cap) = nullptr;

namespace inet {

namespace {

int TotalLimit(const Session* s) { return 4 * static_cast<int>(s->connections); }

// Seconds a Retry-After value asks for: a number of seconds, or an HTTP date
// (one in the past asks for none). -1 when it is neither.
long RetryAfterSeconds(std::string_view v) {
  if (v.empty()) return -1;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long n = 0;
    for (char c : v) {
      n = n * 10 + (c - '0');
      if (n > 86400) return 86400;  // far beyond what is waited for
    }
    return n;
  }
  const std::string text(v);
  const time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == static_cast<time_t>(-1)) return -1;
  const time_t now = std::time(nullptr);
  if (when <= now) return 0;
  return when - now > 86400 ? 86400 : static_cast<long>(when - now);
}

// The server of an origin as a person names it: the host, with its port when
// it is not the scheme's own.
std::string HostName(const std::string& origin) {
  size_t at = origin.find("://");
  std::string name = at == std::string::npos ? origin : origin.substr(at + 3);
  const bool https = origin.rfind("https:", 0) == 0;
  const std::string usual = https ? ":443" : ":80";
  if (name.size() > usual.size() && name.compare(name.size() - usual.size(), usual.size(), usual) == 0)
    name.resize(name.size() - usual.size());
  return name;
}

// Seconds until the request count of an API is given back, when the answer
// says it is used up: X-RateLimit-Reset is a Unix time (as code hosts send
// it), RateLimit-Reset a number of seconds (the IETF draft's fields). -1
// when the answer says nothing of it.
long RateLimitSeconds(const std::string& block) {
  std::string_view remaining, reset;
  if (FindHeader(block, "X-RateLimit-Remaining", &remaining) && remaining == "0" &&
      FindHeader(block, "X-RateLimit-Reset", &reset)) {
    const std::string text(reset);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    if (text.size() > 12) return 86400;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    // A Unix time; a small number is taken as seconds, as some servers send it.
    if (n < 1000000000LL) return n > 86400 ? 86400 : static_cast<long>(n);
    const long long now = static_cast<long long>(std::time(nullptr));
    return n <= now ? 0 : n - now > 86400 ? 86400 : static_cast<long>(n - now);
  }
  if (FindHeader(block, "RateLimit-Remaining", &remaining) && remaining == "0" &&
      FindHeader(block, "RateLimit-Reset", &reset)) {
    return RetryAfterSeconds(reset);
  }
  return -1;
}

}  // namespace

Host& HostOf(Request* r) {
  Session* s = r->session;
  auto [it, added] = s->hosts.try_emplace(r->origin);
  if (added) it->second.limit = static_cast<int>(s->connections);
  return it->second;
}

void SetRunning(Request* r, bool on) {
  if (r->counted == on) return;
  r->counted = on;
  Host& h = HostOf(r);
  const int d = on ? 1 : -1;
  h.running += d;
  r->session->running += d;
  if (r->ahead) {
    h.aheadRunning += d;
    r->session->aheadRunning += d;
    if (on) ++h.aheadStarted;
  }
}

void SetAhead(Request* r, bool on) {
  if (r->ahead == on) return;
  if (r->counted) {
    const int d = on ? 1 : -1;
    HostOf(r).aheadRunning += d;
    r->session->aheadRunning += d;
  }
  r->ahead = on;
}

bool AheadMayStart(const Session* s, const Host& host, uint64_t nowMs) {
  return Stopping() != InternetStop::kAll && host.running < host.limit && s->running < TotalLimit(s) &&
         !host.openWaiting && nowMs >= host.heldUntilMs && s->heldBytes < kMaxHeldBytes;
}

void WaitForPlace(Session* s, Host& host) {
  // Only transfers fetched ahead are waited for: an open never waits for
  // another open (the page being scanned while its image is checked).
  auto full = [&] {
    return (host.running >= host.limit && host.aheadRunning > 0) ||
           (s->running >= TotalLimit(s) && s->aheadRunning > 0);
  };
  if (!full()) return;
  host.openWaiting = true;
  for (;;) {
    while (full() && GiveWay(s, host.running >= host.limit ? &host : nullptr)) {
    }
    if (!full() || Stopping() == InternetStop::kAll) break;
    Advance(s);
    if (!full()) break;
    WaitForActivity(s, 1000);
  }
  host.openWaiting = false;
}

bool TurnedAwayAmongOthers(Request* r) {
  if (r->status != 429 && r->status != 503) return false;
  return HostOf(r).aheadStarted > r->aheadOverAtLaunch;
}

void WaitAlone(Session* s, Host& host) {
  while (host.aheadRunning > 0) {
    while (host.aheadRunning > 0 && GiveWay(s, &host)) {
    }
    if (host.aheadRunning == 0 || Stopping() == InternetStop::kAll) break;
    Advance(s);
    if (host.aheadRunning == 0) break;
    WaitForActivity(s, 1000);
  }
}

bool ComesBackLater(Request* r) {
  // A 403 that says the request count is used up is a 429 by another name.
  const long limited = RateLimitSeconds(r->block);
  if (r->status != 429 && r->status != 503 && !(r->status == 403 && limited >= 0)) return false;
  if (Stopping() != InternetStop::kNone) return false;  // taken as it comes
  std::string_view value;
  long seconds = FindHeader(r->block, "Retry-After", &value) ? RetryAfterSeconds(value) : -1;
  if (seconds < 0) seconds = limited;
  if (seconds < 0) {
    // Asked to slow down without being told for how long: half as many
    // transfers to this server for the rest of the run.
    if (r->status == 429) {
      Host& h = HostOf(r);
      h.limit = std::max(1, h.limit / 2);
    }
    return false;
  }
  if (seconds > kMaxRetryAfterSeconds || r->askedAgain >= kMaxAskedAgain || r->waitsNoMore) return false;
  Host& h = HostOf(r);
  const uint64_t waitMs = static_cast<uint64_t>(seconds) * 1000;
  if (h.waitLimitReached || h.retryWaitedMs + waitMs > r->session->retryWaitLimitMs) {
    if (!h.waitLimitReached && pfnWaitLimitReached)
      pfnWaitLimitReached(HostName(r->origin).c_str(), r->session->retryWaitLimitMs / 1000);
    h.waitLimitReached = true;
    return false;
  }
  ++r->askedAgain;
  r->dueMs = NowMs() + waitMs;
  h.heldUntilMs = std::max(h.heldUntilMs, r->dueMs);  // nothing more fetched ahead from it meanwhile
  return true;
}

bool WaitUntilDue(Request* r) {
  Session* s = r->session;
  uint64_t now = NowMs();
  bool whole = Stopping() == InternetStop::kNone;
  if (whole && r->dueMs > now) {
    const std::string name = HostName(r->origin);
    const DWORD seconds = static_cast<DWORD>((r->dueMs - now + 999) / 1000);
    if (pfnWaitingForHost) pfnWaitingForHost(name.c_str(), seconds);
    const uint64_t start = now;
    while ((now = NowMs()) < r->dueMs) {
      if (Stopping() != InternetStop::kNone) {
        whole = false;
        break;
      }
      Advance(s);
      WaitForActivity(s, r->dueMs - now);
    }
    // What the run spent waiting for this server, however it ended.
    HostOf(r).retryWaitedMs += NowMs() - start;
    if (pfnWaitingForHost) pfnWaitingForHost(name.c_str(), 0);
  }
  r->dueMs = 0;
  return whole;
}

void ResetHosts(Session* s) {
  for (auto& [origin, host] : s->hosts) {
    host.limit = static_cast<int>(s->connections);
    host.heldUntilMs = 0;
    host.retryWaitedMs = 0;
    host.waitLimitReached = false;
  }
}

}  // namespace inet

}  // namespace plat
