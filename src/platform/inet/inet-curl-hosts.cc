// Politeness: how many transfers run at once on each server and over all of
// them, and the answers that ask to be asked again later (a 429 or 503 with a
// Retry-After).
#include <curl/curl.h>

#include <algorithm>
#include <ctime>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"

namespace plat {

void (*pfnWaitingForHost)(const char* host, DWORD seconds) = nullptr;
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

}  // namespace

std::string OriginOf(const char* url) {
  CURLU* u = curl_url();
  if (u == nullptr) return "";
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : origin) c = bstr::Lower(c);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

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
  return host.running < host.limit && s->running < TotalLimit(s) && !host.openWaiting &&
         nowMs >= host.heldUntilMs && s->heldBytes < kMaxHeldBytes;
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
    if (!full()) break;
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
    if (host.aheadRunning == 0) break;
    Advance(s);
    if (host.aheadRunning == 0) break;
    WaitForActivity(s, 1000);
  }
}

bool ComesBackLater(Request* r) {
  if (r->status != 429 && r->status != 503) return false;
  std::string_view value;
  const long seconds = FindHeader(r->block, "Retry-After", &value) ? RetryAfterSeconds(value) : -1;
  if (seconds < 0) {
    // Asked to slow down without being told for how long: half as many
    // transfers to this server for the rest of the run.
    if (r->status == 429) {
      Host& h = HostOf(r);
      h.limit = std::max(1, h.limit / 2);
    }
    return false;
  }
  if (seconds > kMaxRetryAfterSeconds || r->askedAgain >= kMaxAskedAgain) return false;
  ++r->askedAgain;
  r->dueMs = NowMs() + static_cast<uint64_t>(seconds) * 1000;
  Host& h = HostOf(r);
  h.heldUntilMs = std::max(h.heldUntilMs, r->dueMs);  // nothing more fetched ahead from it meanwhile
  return true;
}

void WaitUntilDue(Request* r) {
  Session* s = r->session;
  uint64_t now = NowMs();
  if (r->dueMs > now) {
    const std::string name = HostName(r->origin);
    const DWORD seconds = static_cast<DWORD>((r->dueMs - now + 999) / 1000);
    if (pfnWaitingForHost) pfnWaitingForHost(name.c_str(), seconds);
    while ((now = NowMs()) < r->dueMs) {
      Advance(s);
      WaitForActivity(s, r->dueMs - now);
    }
    if (pfnWaitingForHost) pfnWaitingForHost(name.c_str(), 0);
  }
  r->dueMs = 0;
}

void ResetHosts(Session* s) {
  for (auto& [origin, host] : s->hosts) {
    host.limit = static_cast<int>(s->connections);
    host.heldUntilMs = 0;
  }
}

}  // namespace inet

}  // namespace plat
