// The HTTP layer's handles: the registry of live ones, how sessions,
// connections and requests are made and taken down, and the states of a
// request's life with the moves between them.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <unordered_set>

#include "platform/inet/inet-curl-handles.h"

namespace plat::inet {

namespace {

// Tracks which handles are live, builds and frees requests, and moves each request through a fixed
// set of states. Adopt enters a handle both in its session's children and in the registry guarded
// by this mutex; CloseRequest undoes both before freeing. Transfer events pass through
// TakeHeaders, TakeJudged and EndTransfer, which pick the next state from the current one and hand
// it to MoveTo. Ended, HeadersIn, Judged and WentOut answer from that state alone, so a new state
// has to be considered in each of them.
std::mutex g_handlesMu;
// Holds plain pointers and owns none: a handle must be taken out before it is deleted, or Lookup
// would read freed memory.
std::unordered_set<Handle*> g_handles;

}  // namespace

void Register(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.insert(h);
}

void Unregister(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.erase(h);
}

// The pointer is searched for by value and dereferenced only once found, so a closed or foreign
// handle gives null. The kind is checked too, so that a session cannot pass for a request.
Handle* Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  auto it = g_handles.find(static_cast<Handle*>(h));
  if (it == g_handles.end() || (*it)->kind != kind) return nullptr;
  return *it;
}

Handle* Find(HINTERNET h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  auto it = g_handles.find(static_cast<Handle*>(h));
  return it == g_handles.end() ? nullptr : *it;
}

// The steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between two readings mean anything.
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Concurrent first callers wait until the one initialization is done; later calls return at once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The easy handle leaves its multi handle before cleanup, and the header list is freed last
// because libcurl uses it without copying. The registry is not touched, so an adopted request has
// to go through CloseRequest instead.
void FreeRequest(Request* r) {
  Detach(r);
  if (r->easy) curl_easy_cleanup(r->easy);
  curl_slist_free_all(r->headerList);
  delete r;
}

void Adopt(Session* s, Handle* h) {
  s->children.push_back(h);
  Register(h);
}

// Does no harm for a handle that was never adopted: both removals then find nothing.
void Disown(Session* s, Handle* h) {
  auto it = std::find(s->children.begin(), s->children.end(), h);
  if (it != s->children.end()) s->children.erase(it);
  Unregister(h);
}

Request* NewRequest(Session* s, const std::string& url, bool follow) {
  auto* r = new Request;
  r->session = s;
  r->follow = follow;
  if (!Configure(r, url)) {
    // Not yet adopted at this point, so it is freed directly rather than closed.
    FreeRequest(r);
    return nullptr;
  }
  Adopt(s, r);
  return r;
}

void CloseRequest(Request* r) {
  // Must come before the free, so that no lookup can find a deleted request.
  Disown(r->session, r);
  FreeRequest(r);
}

// --- the states of a request --------------------------------------------------

bool MayMove(TransferState from, TransferState to) {
  using S = TransferState;
  // A new attempt starts over from anywhere.
  if (to == S::kIdle) return true;
  // A full life runs kIdle, kConnecting, kSent, kHeaders, kReading, kDone, and kHeld if the answer
  // is kept. Moves not listed are refused, including one from a state to itself, except for kIdle.
  switch (from) {
    case S::kIdle:
      // kEndedUnsent: a connection tried again that could not be attached;
      // kHeld: an answer kept for the run, given again.
      return to == S::kConnecting || to == S::kEndedUnsent || to == S::kHeld;
    case S::kConnecting:
      return to == S::kSent || to == S::kHeaders || to == S::kEndedUnsent;
    case S::kSent:
      return to == S::kHeaders || to == S::kEndedUnanswered;
    case S::kHeaders:
      return to == S::kReading || to == S::kDue || to == S::kEndedUnjudged;
    case S::kReading:
      // kHeld: fetched ahead without its body, whole once its headers are in.
      return to == S::kDone || to == S::kHeld;
    case S::kDue:
      return to == S::kDone;  // the wait was cut short: the 429 or 503 is the answer
    case S::kEndedUnsent:
      return to == S::kEndedUnjudged;  // a proxy's refusal to tunnel is the answer
    case S::kEndedUnanswered:
      return to == S::kEndedUnjudged;  // a last answer without a body
    case S::kEndedUnjudged:
      return to == S::kDone || to == S::kDue;
    case S::kDone:
      return to == S::kHeld;
    case S::kHeld:
      return false;
  }
  return false;
}

const char* StateName(TransferState state) {
  switch (state) {
    case TransferState::kIdle: return "idle";
    case TransferState::kConnecting: return "connecting";
    case TransferState::kSent: return "sent";
    case TransferState::kHeaders: return "headers";
    case TransferState::kReading: return "reading";
    case TransferState::kDue: return "due";
    case TransferState::kEndedUnsent: return "ended-unsent";
    case TransferState::kEndedUnanswered: return "ended-unanswered";
    case TransferState::kEndedUnjudged: return "ended-unjudged";
    case TransferState::kDone: return "done";
    case TransferState::kHeld: return "held";
  }
  return "?";
}

void MoveTo(Request* r, TransferState to) {
  // With NDEBUG defined this check is gone and the move happens regardless, so callers must not
  // rely on it to stop a wrong one.
  assert(MayMove(r->state, to) && "a request moved between states that do not follow each other");
  r->state = to;
}

// kDue does not count as ended: the request is waiting to be asked again.
bool Ended(const Request* r) {
  using S = TransferState;
  switch (r->state) {
    case S::kEndedUnsent:
    case S::kEndedUnanswered:
    case S::kEndedUnjudged:
    case S::kDone:
    case S::kHeld:
      return true;
    default:
      return false;
  }
}

// Of the ended states, kEndedUnsent and kEndedUnanswered are left out until TakeHeaders moves them
// to kEndedUnjudged.
bool HeadersIn(const Request* r) {
  using S = TransferState;
  switch (r->state) {
    case S::kHeaders:
    case S::kReading:
    case S::kDue:
    case S::kEndedUnjudged:
    case S::kDone:
    case S::kHeld:
      return true;
    default:
      return false;
  }
}

bool Judged(const Request* r) {
  using S = TransferState;
  return r->state == S::kReading || r->state == S::kDue || r->state == S::kDone || r->state == S::kHeld;
}

// Told from the state, not from traffic: a kept answer given again goes from kIdle straight to
// kHeld and counts as gone out.
bool WentOut(const Request* r) {
  using S = TransferState;
  return r->state != S::kIdle && r->state != S::kConnecting && r->state != S::kEndedUnsent;
}

// A running transfer goes to kHeaders. One that is already over, such as a 204 left in
// kEndedUnanswered, goes to kEndedUnjudged, so its end is not forgotten.
void TakeHeaders(Request* r) {
  MoveTo(r, Ended(r) ? TransferState::kEndedUnjudged : TransferState::kHeaders);
}

void TakeJudged(Request* r) {
  MoveTo(r, Ended(r) ? TransferState::kDone : TransferState::kReading);
}

// The end state records how far the request got, and the result is stored beside it. kDone
// therefore means only that the transfer is over; whether the body is whole must be read from the
// result.
void EndTransfer(Request* r, CURLcode rc) {
  using S = TransferState;
  r->result = rc;
  switch (r->state) {
    case S::kIdle:
    case S::kConnecting:
      MoveTo(r, S::kEndedUnsent);
      break;
    case S::kSent:
      MoveTo(r, S::kEndedUnanswered);
      break;
    case S::kHeaders:
      MoveTo(r, S::kEndedUnjudged);
      break;
    case S::kReading:
      MoveTo(r, S::kDone);
      break;
    default:
      // Reached from kDue or a state that has already ended, so an end may be reported only once
      // for each attempt.
      assert(false && "a transfer ended that was not running");
  }
}

}  // namespace plat::inet
