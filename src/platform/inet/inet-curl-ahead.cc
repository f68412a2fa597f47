// The look-ahead: requests fetched before the program opens them, over the
// session's multi handle and on the program's own thread, and the answers
// kept for the rest of a run. An open of the same request (address, flags
// that change what is sent, headers) takes such an answer over instead of
// sending a new request: a transfer still under way is simply waited for by
// the open, a finished one is read from memory. Only a whole answer is handed
// on; one that failed or timed out is dropped and the open asks for itself,
// so every failure the program sees comes from its own request.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"

namespace plat {

bool (*pfnRedirectTarget)(const char* from, const char* location, char* out, size_t cap) = nullptr;

using namespace inet;

namespace inet {

/// One request fetched ahead, from the look-ahead's call until an open takes
/// it or it is dropped. Where it is, its request's state says: kIdle while
/// it waits for a place on its server, kDue while a Retry-After holds it,
/// kHeld once its whole answer is held; under way in any other.
struct Ahead {
  ~Ahead() {
    if (r != nullptr) {
      if (r->ahead) r->session->heldBytes -= r->stageLen;
      FreeRequest(r);
    }
  }
  std::string key;
  std::string url;  // the address as the program named it
  DWORD flags = 0;
  DWORD bodyBytes = 0;
  int depth = 0;  // redirects followed ahead to reach it
  Request* r = nullptr;
};

Session::Session() : Handle(Kind::kSession) {}
Session::~Session() = default;

namespace {

bool Queued(const Ahead* e) { return e->r->state == TransferState::kIdle; }
bool Answered(const Ahead* e) { return e->r->state == TransferState::kHeld; }
bool UnderWay(const Ahead* e) {
  const TransferState at = e->r->state;
  return at != TransferState::kIdle && at != TransferState::kDue && at != TransferState::kHeld;
}

// Engine-only flags: they tell the session about the open, not the server.
constexpr DWORD kOpenOnlyFlags = INTERNET_FLAG_KEEP_ANSWER | INTERNET_FLAG_NO_BODY;
// Redirects followed ahead from one request, as the program follows them.
constexpr int kMaxDepth = 10;
// What the kept answers may hold together; past it no new one is kept.
constexpr size_t kMaxKeptBytes = 16u << 20;

size_t MaxEntries(const Session* s) { return 8 * s->connections + 32; }

using Iter = std::list<std::unique_ptr<Ahead>>::iterator;

Iter Erase(Session* s, Iter it) {
  auto found = s->aheadByKey.find((*it)->key);
  if (found != s->aheadByKey.end() && found->second == it->get()) s->aheadByKey.erase(found);
  return s->ahead.erase(it);
}

void EraseEntry(Session* s, Ahead* e) {
  for (Iter it = s->ahead.begin(); it != s->ahead.end(); ++it) {
    if (it->get() == e) {
      Erase(s, it);
      return;
    }
  }
}

// Drops the oldest entry that holds no transfer under way. False when all do.
bool EvictOne(Session* s) {
  for (Iter it = s->ahead.begin(); it != s->ahead.end(); ++it) {
    if (Answered(it->get()) || Queued(it->get())) {
      Erase(s, it);
      return true;
    }
  }
  return false;
}

// The transfer is over and its answer whole: its handle and connection go,
// what it holds stays.
void Settle(Ahead* e) {
  Request* r = e->r;
  Detach(r);
  r->result = CURLE_OK;
  r->paused = false;
  curl_easy_cleanup(r->easy);
  r->easy = nullptr;
  MoveTo(r, TransferState::kHeld);
}

bool Queue(Session* s, const std::string& url, DWORD flags, DWORD bodyBytes, int depth,
           const std::vector<std::string>& extra);
void QueueTarget(Session* s, const Ahead* e);

// Splits header lines ("Name: value\r\n...") as an open splits them.
std::vector<std::string> HeaderLines(const char* headers) {
  std::vector<std::string> extra;
  for (std::string_view all = headers != nullptr ? headers : ""; !all.empty();) {
    const size_t end = all.find_first_of("\r\n");
    if (end != 0) extra.emplace_back(all.substr(0, end));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return extra;
}


// A transfer under way: its answer looked at once its headers are in, its
// end, its pauses and its time-outs. False when the entry is to be dropped.
bool Step(Session* s, Ahead* e, uint64_t now) {
  Request* r = e->r;
  if (r->late) return false;
  if (!r->paused && r->clock.steppedMs != 0) r->clock.aheadWaitedMs += now - r->clock.steppedMs;
  r->clock.steppedMs = now;
  // A last answer without a body has its headers once the transfer is over.
  if (Ended(r) && !HeadersIn(r) && r->result == CURLE_OK && r->status >= 200) TakeHeaders(r);
  if (HeadersIn(r) && !Judged(r)) {
    if (ComesBackLater(r)) {
      MoveTo(r, TransferState::kDue);
      Detach(r);
      s->heldBytes -= r->stageLen;
      r->stageStart = r->stageLen = 0;
      return true;
    }
    TakeJudged(r);
    if ((r->status == 301 || r->status == 302) && e->depth < kMaxDepth) QueueTarget(s, e);
  }
  if (Ended(r)) {
    // A body that failed leaves nothing to hand on, but an answer fetched
    // without its body was whole with its headers.
    if (!HeadersIn(r) || (r->result != CURLE_OK && !r->headersOnly)) return false;
    Settle(e);
    return true;
  }
  // An answer fetched without its body is whole once its headers are in; a
  // 200's body goes unread, as its open would leave it.
  if (r->headersOnly && HeadersIn(r) && (r->status == 200 || r->discarded > kMaxDroppedBody)) {
    Settle(e);
    return true;
  }
  // A paused transfer goes on once the chunk it refused fits: nothing here
  // empties its buffer, so only what all hold together can make room. Any
  // sooner, libcurl would hand the chunk over only to be refused again, on
  // every step.
  if (r->paused) {
    if (r->stageLen + r->refusedLen <= r->holdCap && s->heldBytes + r->refusedLen <= kMaxHeldBytes) Resume(r);
    return true;
  }
  // The time-outs of an open: silence for the receive time-out once the
  // request is out, or eight of them spent waiting in all.
  const uint64_t recv = ReceiveTimeout(s);
  if (WentOut(r) && now - r->clock.lastByteMs >= recv) return false;
  return r->clock.aheadWaitedMs < 8 * recv;
}

// The target of the redirect `e` answered, fetched ahead only where the
// program will open it: resolved and judged by the program's own rule, and
// asked as its open will ask it: with the headers the caller says it sends,
// or not at all when it sends none.
void QueueTarget(Session* s, const Ahead* e) {
  std::string_view location;
  if (pfnRedirectTarget == nullptr || !FindHeader(e->r->block, "Location", &location)) return;
  const std::string value(location);
  char target[2048];
  if (!pfnRedirectTarget(e->url.c_str(), value.c_str(), target, sizeof target)) return;
  char headers[4096] = "";
  if (pfnAheadHeaders != nullptr && !pfnAheadHeaders(target, e->bodyBytes > 0, headers, sizeof headers)) return;
  Queue(s, target, e->flags, e->bodyBytes, e->depth + 1, HeaderLines(headers));
}

// Starts what may start, in the order it was asked for. Returns how many.
int StartQueued(Session* s, uint64_t now) {
  int started = 0;
  for (Iter it = s->ahead.begin(); it != s->ahead.end();) {
    Ahead* e = it->get();
    const bool due = Queued(e) || (e->r->state == TransferState::kDue && now >= e->r->dueMs);
    if (due && AheadMayStart(s, HostOf(e->r), now)) {
      e->r->dueMs = 0;
      if (!Launch(e->r, e->r->extra)) {
        it = Erase(s, it);
        continue;
      }
      ++started;
    }
    ++it;
  }
  return started;
}

bool Queue(Session* s, const std::string& url, DWORD flags, DWORD bodyBytes, int depth,
           const std::vector<std::string>& extra) {
  if (s->connections <= 1 || WebUrlError(url.c_str()) != 0) return false;
  const std::string key = RequestKey(url, flags, extra);
  if (s->aheadByKey.count(key) != 0) return true;
  if (std::find(s->opening.begin(), s->opening.end(), key) != s->opening.end()) return true;
  // Turned away before in the run, or failed ahead: the open asks for it
  // once, live.
  if (s->turnedAway.count(key) != 0 || s->failedAhead.count(key) != 0) return true;
  auto kept = s->kept.find(key);
  if (kept != s->kept.end() && (bodyBytes == 0 || kept->second.status != 200)) return true;
  if (s->ahead.size() >= MaxEntries(s) && !EvictOne(s)) return false;
  auto* r = new Request;
  r->session = s;
  if (!Configure(r, url)) {
    FreeRequest(r);
    return false;
  }
  AddFlagHeaders(r, flags);
  r->extra = extra;
  r->headersOnly = bodyBytes == 0;
  r->holdCap = std::max<size_t>(bodyBytes, CURL_MAX_WRITE_SIZE);
  SetAhead(r, true);
  auto e = std::make_unique<Ahead>();
  e->key = key;
  e->url = url;
  e->flags = flags;
  e->bodyBytes = bodyBytes;
  e->depth = depth;
  e->r = r;
  s->aheadByKey[key] = e.get();
  s->ahead.push_back(std::move(e));
  return true;
}

// A handle that gives a kept answer again: its status and headers, no body.
Request* Replay(Session* s, const KeptAnswer& answer) {
  auto* r = new Request;
  r->session = s;
  r->status = answer.status;
  r->block = answer.block;
  r->proxy = answer.proxy;
  MoveTo(r, TransferState::kHeld);
  Adopt(s, r);
  return r;
}

}  // namespace

std::string RequestKey(const std::string& url, DWORD flags, const std::vector<std::string>& extra) {
  char hex[16];
  bstr::Format(hex, "%08x", static_cast<unsigned>(flags & ~kOpenOnlyFlags));
  std::string key = AsSent(url);
  key += '\n';
  key += hex;
  for (const std::string& h : extra) {
    key += '\n';
    key += h;
  }
  return key;
}

void AddFlagHeaders(Request* r, DWORD flags) {
  if (flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
    r->baseHeaders.emplace_back("Pragma: no-cache");
    r->baseHeaders.emplace_back("Cache-Control: no-cache");
  }
}

bool Advance(Session* s) {
  if (s->advancing) return true;
  s->advancing = true;
  bool ok = s->running == 0 || PerformTransfers(s);
  const uint64_t now = NowMs();
  for (Iter it = s->ahead.begin(); it != s->ahead.end();) {
    Ahead* e = it->get();
    if (UnderWay(e) && !Step(s, e, now)) {
      // Timed out (silent, late, out of its waiting) or failed: asked once
      // more, by the open itself, never again from here.
      s->failedAhead.insert(e->key);
      it = Erase(s, it);
      continue;
    }
    ++it;
  }
  // What was just started goes out now, not at the next wake-up.
  if (StartQueued(s, now) > 0 && !PerformTransfers(s)) ok = false;
  s->advancing = false;
  return ok;
}

bool GiveWay(Session* s, const Host* host) {
  for (auto it = s->ahead.rbegin(); it != s->ahead.rend(); ++it) {
    Ahead* e = it->get();
    if (!UnderWay(e) || (host != nullptr && &HostOf(e->r) != host)) continue;
    if (!WentOut(e->r) || e->r->paused) {
      Erase(s, std::next(it).base());
      return true;
    }
  }
  return false;
}

Request* TakeAhead(Session* s, const std::string& key, DWORD flags) {
  if (s->connections <= 1) return nullptr;
  auto kept = s->kept.find(key);
  if (kept != s->kept.end() && (flags & INTERNET_FLAG_KEEP_ANSWER) &&
      ((flags & INTERNET_FLAG_NO_BODY) || kept->second.status != 200))
    return Replay(s, kept->second);
  auto found = s->aheadByKey.find(key);
  if (found == s->aheadByKey.end()) return nullptr;
  Ahead* e = found->second;
  // Fetched before an open of it was turned away for good: the open asks
  // for itself, and waits no more.
  if (s->turnedAway.count(key) != 0) {
    EraseEntry(s, e);
    return nullptr;
  }
  // An answer without its body serves only an open that reads none; one that
  // has not started is the open's own to send.
  if ((e->r->headersOnly && !(flags & INTERNET_FLAG_NO_BODY)) || Queued(e) || e->r->late) {
    if (e->r->late) s->failedAhead.insert(key);
    EraseEntry(s, e);
    return nullptr;
  }
  Request* r = e->r;
  // A 429 or 503 that was not asked again after a Retry-After turned away a
  // request fetched ahead, maybe for coming with others (too many at once):
  // the open asks for itself, as it would have with no look-ahead.
  if (HeadersIn(r) && (r->status == 429 || r->status == 503) && r->askedAgain == 0) {
    EraseEntry(s, e);
    return nullptr;
  }
  // A transfer whose server has been silent longer than an open would wait
  // has timed out: the open asks for itself.
  const uint64_t now = NowMs();
  const bool waiting = UnderWay(e) && WentOut(r) && !Ended(r) && !r->paused;
  if (waiting && now - r->clock.lastByteMs >= ReceiveTimeout(s)) {
    s->failedAhead.insert(key);
    EraseEntry(s, e);
    return nullptr;
  }
  e->r = nullptr;
  EraseEntry(s, e);
  s->heldBytes -= r->stageLen;
  SetAhead(r, false);
  r->clock.silentMs = waiting ? now - r->clock.lastByteMs : 0;
  r->clock.silentSinceMs = r->clock.lastByteMs;
  r->clock.waitedMs = r->clock.aheadWaitedMs;
  r->askedAlone = true;  // its 429 or 503 was asked again as its Retry-After allowed, or dropped above
  r->holdCap = CURL_MAX_WRITE_SIZE;  // from here on read as any open's body
  Adopt(s, r);
  return r;
}

void KeepAnswer(Session* s, const std::string& key, DWORD flags, const Request* r) {
  if (!(flags & INTERNET_FLAG_KEEP_ANSWER) || !HeadersIn(r)) return;
  // A server that asks to be asked later (too many requests, or busy) says
  // nothing lasting of the address: the next open asks again, but takes
  // what it is answered without waiting again, at any number of connections.
  if (r->status == 429 || r->status == 503) {
    s->turnedAway.insert(key);
    return;
  }
  if (s->connections <= 1) return;
  const size_t size = key.size() + r->block.size() + r->proxy.size();
  if (s->kept.count(key) != 0 || s->keptBytes + size > kMaxKeptBytes) return;
  s->kept[key] = KeptAnswer{r->status, r->block, r->proxy};
  s->keptBytes += size;
}

void DropAhead(Session* s, bool kept) {
  s->aheadByKey.clear();
  s->ahead.clear();
  if (!kept) return;
  s->kept.clear();
  s->keptBytes = 0;
  s->turnedAway.clear();
  s->failedAhead.clear();
  ResetHosts(s);
}

}  // namespace inet

BOOL InternetPrefetchUrl(HINTERNET session, const char* url, DWORD flags, DWORD bodyBytes, const char* headers) {
  auto* s = As<Session>(session, Kind::kSession);
  if (s == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (url == nullptr || !Queue(s, url, flags, bodyBytes, 0, HeaderLines(headers)))
    return Fail(ERROR_INTERNET_INVALID_OPERATION);
  StartQueued(s, NowMs());
  return TRUE;
}

void InternetAdvanceTransfers(HINTERNET session) {
  // Never from inside a wait's event handlers: that wait owns the transfers.
  if (InsideEventHandlers()) return;
  auto* s = As<Session>(session, Kind::kSession);
  if (s == nullptr || (s->running == 0 && s->ahead.empty())) return;
  // Called between the steps of a scan, often: libcurl is asked at most
  // every quarter of a millisecond.
  constexpr uint64_t kEveryUs = 250;
  const uint64_t us = NowUs();
  if (us - s->lastAdvanceUs < kEveryUs) return;
  s->lastAdvanceUs = us;
  Advance(s);
}

void InternetCancelPrefetch(HINTERNET session) {
  if (auto* s = As<Session>(session, Kind::kSession)) DropAhead(s, false);
}

void InternetForgetAnswers(HINTERNET session) {
  if (auto* s = As<Session>(session, Kind::kSession)) DropAhead(s, true);
}

BOOL InternetAddHostHeader(HINTERNET session, const char* host, const char* header) {
  auto* s = As<Session>(session, Kind::kSession);
  if (s == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (host == nullptr) {
    for (auto& [to, text] : s->hostHeaders) std::fill(text.begin(), text.end(), '\0');
    s->hostHeaders.clear();
    return TRUE;
  }
  const std::string_view line = header != nullptr ? header : "";
  const size_t colon = line.find(':');
  if (host[0] == 0 || colon == 0 || colon == std::string_view::npos ||
      line.find_first_of("\r\n") != std::string_view::npos ||
      line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
    return Fail(EINVAL);
  }
  std::string name = host;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  s->hostHeaders.emplace_back(std::move(name), std::string(line));
  return TRUE;
}

}  // namespace plat
