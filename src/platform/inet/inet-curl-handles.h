// Private to the HTTP layer: what a handle is, the registry of live handles,
// and the steps of a transfer, shared by the files of platform/inet/. A
// session owns one multi handle, so connections stay open from one request to
// the next and transfers can run side by side; a request is one easy handle in
// it. Nothing here is seen by the program, which knows only winapi.h.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/winapi.h"

namespace plat::inet {

constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD kDefaultRetries = 5;
// The most of a run's Retry-After waiting one server gets.
constexpr DWORD kDefaultRetryWaitLimitMs = 120000;
// What the answers fetched ahead may hold together; past it their transfers
// pause until an open takes what they hold.
constexpr size_t kMaxHeldBytes = 64u << 20;
// The most of a body an answer fetched without it reads (and drops), as a
// drained body is read no further.
constexpr size_t kMaxDroppedBody = 1u << 20;

enum class Kind { kSession, kConnect, kRequest };

struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  Kind kind;
};

struct Request;
struct Ahead;

/// One server (scheme, host and port) as the session's politeness sees it:
/// how many transfers run there now, how many may, and since a Retry-After
/// until when nothing more is fetched ahead from it.
struct Host {
  int running = 0;       // transfers under way (in the multi handle, not done)
  int aheadRunning = 0;  // of which fetched ahead
  uint64_t aheadStarted = 0;  // transfers fetched ahead started here so far
  int limit = 1;         // the session's connections, halved by each 429 without Retry-After
  uint64_t heldUntilMs = 0;
  bool openWaiting = false;  // an open waits for a place: the look-ahead leaves it the next
  // The run's Retry-After waits for this server: the wall time spent in
  // them, and whether their limit was reached (its answers are then taken
  // as they come).
  uint64_t retryWaitedMs = 0;
  bool waitLimitReached = false;
};

/// An answer kept for the rest of a run: what an open that reads no body of
/// it is given instead of a new request.
struct KeptAnswer {
  int status = 0;
  std::string block;  // the header block, CR LF line ends
  std::string proxy;  // the proxy the request went through
};

/// A session: the multi handle, the agent name and the time-outs every request
/// opened on it uses, and the handles opened on it (closed with it). With more
/// than one connection per host it also fetches ahead (inet-curl-ahead.cc).
struct Session : Handle {
  // Made and taken down where the look-ahead is (inet-curl-ahead.cc).
  Session();
  ~Session() override;
  CURLM* multi = nullptr;
  std::string agent;
  DWORD connectTimeoutMs = kDefaultTimeoutMs;
  DWORD receiveTimeoutMs = kDefaultTimeoutMs;
  DWORD connectRetries = kDefaultRetries;
  DWORD retryWaitLimitMs = kDefaultRetryWaitLimitMs;  // per server per run
  std::vector<Handle*> children;

  // Politeness: transfers per host and over all hosts (four times as many).
  DWORD connections = 1;
  std::map<std::string, Host> hosts;  // by origin; a Host stays as long as the session
  int running = 0;
  int aheadRunning = 0;

  // The look-ahead, in the order it was asked for, and the kept answers.
  std::list<std::unique_ptr<Ahead>> ahead;
  std::unordered_map<std::string, Ahead*> aheadByKey;
  std::unordered_map<std::string, KeptAnswer> kept;
  size_t keptBytes = 0;
  // Requests kept for the run (images, redirect targets) whose last answer
  // was a 429 or 503 after the waits: not waited for again this run.
  std::unordered_set<std::string> turnedAway;
  // Requests whose transfer fetched ahead failed or timed out: not fetched
  // ahead again this run; their opens ask for themselves.
  std::unordered_set<std::string> failedAhead;
  size_t heldBytes = 0;  // body bytes held by answers fetched ahead
  std::vector<std::string> opening;  // requests an open is asking for now: not fetched ahead again
  // Headers sent to one host only: lower-case host name, "Name: value".
  std::vector<std::pair<std::string, std::string>> hostHeaders;
  bool advancing = false;
  uint64_t lastAdvanceUs = 0;
};

/// A server to send credential requests to: "host[:port]" and the login.
struct Connect : Handle {
  Connect() : Handle(Kind::kConnect) {}
  ~Connect() override { std::fill(password.begin(), password.end(), '\0'); }
  Session* session = nullptr;
  std::string host;
  std::string user, password;
};

/// How long a transfer's server has been silent, against the time-outs: the
/// receive time-out bounds the silence since the last byte, eight of them
/// bound the waiting for a body in all.
struct SilenceClock {
  uint64_t lastByteMs = 0;  // when the last byte came (or the request went out, or a pause ended)
  uint64_t waitedMs = 0;    // the open's waiting for this answer so far
  // Taken over while its server was silent: how long it had been, and the
  // last byte that silence follows. Counted in the open's next wait, for
  // the headers or the body, unless a byte has come since.
  uint64_t silentMs = 0;
  uint64_t silentSinceMs = 0;
  uint64_t aheadWaitedMs = 0;  // fetched ahead: time under way and not paused
  uint64_t steppedMs = 0;      // fetched ahead: when that time was last counted
};

/// Where a request is in its life, as libcurl names the stages of a transfer
/// in its multi handle. An attempt goes kIdle, kConnecting, kSent, kHeaders,
/// kReading, kDone; libcurl may end the transfer in any of the running
/// stages, and what is still to be done with its answer (its headers taken,
/// then looked at) is done after the end, hence one ended stage for each. A
/// new attempt (a connection tried again, a Retry-After over, the request
/// asked again alone) starts over from kIdle. Every move goes through
/// MoveTo(), which knows the legal ones.
enum class TransferState : uint8_t {
  kIdle,        // configured, not in the multi handle: before an attempt
  kConnecting,  // in the multi handle; the request has not gone out yet
  kSent,        // the request is out; the final answer's headers are not in
  kHeaders,     // the final answer's headers are in, not looked at yet
  kReading,     // looked at (its Retry-After, the host's limit): the body comes
  kDue,         // a 429 or 503 asked again at dueMs, out of the multi handle
  kEndedUnsent,      // ended before the request went out (no connection, a proxy's refusal)
  kEndedUnanswered,  // ended after it went out, before the final headers were taken
  kEndedUnjudged,    // ended with the final headers in, not looked at yet
  kDone,        // ended and looked at: `result` says whether the body came whole
  kHeld,        // the whole answer in memory, no handle: settled ahead, or a kept one given again
};

/// True when a request may go from `from` to `to`.
bool MayMove(TransferState from, TransferState to);
const char* StateName(TransferState state);

/// One transfer and what has arrived of it.
struct Request : Handle {
  Request() : Handle(Kind::kRequest) {}
  ~Request() override { std::fill(proxyPassword.begin(), proxyPassword.end(), '\0'); }
  Session* session = nullptr;
  CURL* easy = nullptr;
  bool follow = false;  // follows redirects and answers authentication
  std::string url;      // the address as sent
  std::string proxy;    // the proxy the request goes through, empty for none
  std::string proxyUser, proxyPassword;
  std::vector<std::string> baseHeaders;
  curl_slist* headerList = nullptr;
  bool inMulti = false;  // the easy handle is in the session's multi handle

  TransferState state = TransferState::kIdle;

  // The current answer's header block with CR LF line ends, and its status.
  std::string block;
  int status = 0;
  // Why the write callbacks stopped the transfer: a header block too large
  // or with a zero byte in it, a body chunk too large.
  bool headerBad = false;
  bool chunkTooLarge = false;

  std::vector<char> stage;  // the staging buffer of the body
  size_t stageStart = 0, stageLen = 0;
  bool paused = false;    // the body callback paused the transfer: the staging buffer is full
  size_t refusedLen = 0;  // paused: the chunk refused, which libcurl hands over again on resume

  CURLcode result = CURLE_OK;  // once ended
  DWORD failure = 0;  // sticky: every later read reports it

  DWORD attempts = 0;
  SilenceClock clock;

  // Politeness and the look-ahead.
  std::string origin;              // "scheme://host:port", lower-case: the Host it counts for
  std::vector<std::string> extra;  // the caller's headers, sent again after a Retry-After
  bool counted = false;            // counted as running for its host
  bool ahead = false;              // fetched ahead, not taken by an open yet
  bool headersOnly = false;        // fetched ahead for an open that reads no body
  size_t holdCap = CURL_MAX_WRITE_SIZE;  // body bytes staged before the transfer pauses
  size_t discarded = 0;            // body bytes of a headers-only answer, dropped
  // Fetched ahead: a byte came after an open would have timed out, so the
  // answer may not stand in for one. The transfer goes on through its stages
  // until the look-ahead's next step drops it.
  bool late = false;
  int askedAgain = 0;              // repeats after a Retry-After
  bool waitsNoMore = false;        // a 429 or 503 is taken as it comes: turned away before this run
  uint64_t dueMs = 0;              // kDue: when its Retry-After lets it ask again
  // An open's request and the look-ahead on its server: what had been
  // started there and was over when it went out, and whether it has been
  // asked again on its own (or may not be: taken over from the look-ahead).
  uint64_t aheadOverAtLaunch = 0;
  bool askedAlone = false;
};

// Moves `r` to `to`; a move MayMove() does not allow is a fault of this
// layer, caught by an assertion in a debug build (the sanitizer build's tests).
void MoveTo(Request* r, TransferState to);
// The transfer of the current attempt is over (libcurl's end, or the look-ahead's).
bool Ended(const Request* r);
// The final answer's headers are in.
bool HeadersIn(const Request* r);
// The final answer has been looked at (its Retry-After, the host's limit).
bool Judged(const Request* r);
// The request of the current attempt went out: the server's silence counts.
bool WentOut(const Request* r);
// The final answer's headers are in: kHeaders, or kEndedUnjudged once ended.
void TakeHeaders(Request* r);
// The answer is looked at and taken as it is: kReading, or kDone once ended.
void TakeJudged(Request* r);
// libcurl ended the transfer with `rc`: the ended stage of the running one.
void EndTransfer(Request* r, CURLcode rc);

// --- the registry (inet-curl-handles.cc) -----------------------------------------
// Every live handle is registered, so a handle the program passes in is used
// only while it is alive and of the kind the call needs.

void Register(Handle* h);
void Unregister(Handle* h);
// The live handle `h`, of any kind; nullptr when it is none.
Handle* Find(HINTERNET h);
// The live handle `h` when it is of `kind`, else nullptr.
Handle* Lookup(HINTERNET h, Kind kind);
template <typename T>
T* As(HINTERNET h, Kind kind) {
  return static_cast<T*>(Lookup(h, kind));
}

// A handle opened on `s` is closed with it.
void Adopt(Session* s, Handle* h);
void Disown(Session* s, Handle* h);
// A request on `s` for `url`, configured and adopted; nullptr when libcurl
// cannot make one.
Request* NewRequest(Session* s, const std::string& url, bool follow);
void CloseRequest(Request* r);
// Frees a request that is no longer registered.
void FreeRequest(Request* r);

uint64_t NowMs();
uint64_t NowUs();
void GlobalInit();
// Sets the last error to `code` and returns FALSE.
BOOL Fail(DWORD code);

// --- transfers (inet-curl-transfer.cc) ------------------------------------------

// `url` as it is sent: pages often carry blanks in addresses, which go as
// %20, as browsers send them.
std::string AsSent(std::string_view url);
// An internationalized `host` by its punycode form, as libcurl asks for it
// ("bücher.example" is "xn--bcher-kva.example"); `scheme` ends in "://".
// `host` unchanged when it is plain ASCII or cannot be converted.
std::string PunycodeHost(const std::string& scheme, const std::string& host);
// Creates the easy handle with everything but the headers, which Launch()
// sets.
bool Configure(Request* r, const std::string& url);
// Takes the request out of the multi handle, if it is in.
void Detach(Request* r);
// Sends the request with its base headers and `extra` ones.
bool Launch(Request* r, const std::vector<std::string>& extra);
// Waits for the final answer's headers. Returns 0 or the error code.
DWORD AwaitHeaders(Request* r);
// Waits for the final answer's headers, asking again as a 429 or 503's
// Retry-After allows. Returns 0 or the error code.
DWORD AwaitAnswer(Request* r);
// One round of libcurl's work on every transfer of the session, and the ends
// of those that finished; never waits. False when libcurl fails.
bool PerformTransfers(Session* s);
// Waits up to `maxMs` for a transfer of the session to have something (a
// desktop's events are let through at least every 40 ms meanwhile).
void WaitForActivity(Session* s, uint64_t maxMs);
DWORD ReceiveTimeout(const Session* s);
// Drives the session's transfers until `ready(r)` holds or r's transfer ends.
// Returns 0, or ERROR_INTERNET_TIMEOUT when no byte came for the receive
// time-out (once the request is out) or r has used up its waiting budget.
DWORD Pump(Request* r, bool (*ready)(const Request*));
bool BodyReady(const Request* r);
// Lets a paused transfer go on; libcurl may hand its held chunk over at once.
void Resume(Request* r);
// Value of header `name` in a CR LF block, or false.
bool FindHeader(const std::string& block, const char* name, std::string_view* value);
// True while a wait is letting the desktop's events through: a handler run
// then may not take away the handles that wait is using.
bool InsideEventHandlers();
// The stop the program asked for (InternetStopWaits), read by every wait.
InternetStop Stopping();
// A session's multi handle is woken when a stop is asked for, from any
// thread, while it is watched.
void WatchForStops(CURLM* multi, bool on);

// --- hosts (inet-curl-hosts.cc) ---------------------------------------------------
// Transfers per host and over all hosts, and the answers that ask us to come
// back later.

constexpr int kMaxRetryAfterSeconds = 60;
constexpr int kMaxAskedAgain = 3;

// The Host that `r` counts for.
Host& HostOf(Request* r);
// Counts `r` as running for its host or no longer: every transfer in the
// multi handle that is not done counts.
void SetRunning(Request* r, bool on);
// `r` is fetched ahead, or an open took it.
void SetAhead(Request* r, bool on);
// True when a transfer fetched ahead may start on `host` now.
bool AheadMayStart(const Session* s, const Host& host, uint64_t nowMs);
// Waits until an open may start a transfer on `host`: at once unless
// transfers fetched ahead fill its places (those that have sent nothing yet
// or are paused give theirs up). An open never waits for another open's
// transfer.
void WaitForPlace(Session* s, Host& host);
// For an answer whose headers are in: true when it is a 429 or 503 whose
// Retry-After (seconds or a date, at most a minute) lets it ask again, with
// r->dueMs set; a 429 that does not halves the host's limit. Never once the
// wait would take the host past the session's limit of waiting for it in a
// run (then pfnWaitLimitReached is told, once), nor for a request that was
// turned away before in the run (r->waitsNoMore), nor while waits are
// stopped.
bool ComesBackLater(Request* r);
// Waits until r->dueMs with the desktop's events let through, saying so
// through pfnWaitingForHost. False when a stop cut the wait short.
bool WaitUntilDue(Request* r);
// For an open's answer that does not come back later: true when it is a 429
// or 503 while transfers fetched ahead ran on its server, which may have
// turned it away for coming with them.
bool TurnedAwayAmongOthers(Request* r);
// Waits until no transfer fetched ahead runs on `host` (none starts there
// while host.openWaiting is set; those that have sent nothing yet or are
// paused give way).
void WaitAlone(Session* s, Host& host);
// Every host's limit back to the session's connections, and its waiting
// for a new run.
void ResetHosts(Session* s);

// --- the look-ahead (inet-curl-ahead.cc) ----------------------------------------

// One step of every transfer of the session, fetched ahead or not, without
// waiting: what libcurl has for them, the look-ahead's starts, pauses and
// ends.
// False when libcurl fails.
bool Advance(Session* s);
// Drops one transfer fetched ahead that has sent nothing yet or is paused,
// on `host` (on any host when nullptr), so an open can take its place.
// False when there is none.
bool GiveWay(Session* s, const Host* host);
// The key of a request: the address as sent, the flags that change what is
// sent, and the extra headers.
std::string RequestKey(const std::string& url, DWORD flags, const std::vector<std::string>& extra);
// The open of `key` with `flags`: a kept answer or a transfer fetched ahead
// that may stand in for a new request, taken out of the look-ahead (and made
// one of the session's handles), or nullptr.
Request* TakeAhead(Session* s, const std::string& key, DWORD flags);
// Keeps the answer of `r` for later opens, when `flags` ask for it and it is
// no 429 or 503.
void KeepAnswer(Session* s, const std::string& key, DWORD flags, const Request* r);
// Drops what was fetched ahead; with `kept` the kept answers too.
void DropAhead(Session* s, bool kept);
// The easy handle of `r` set to send the cache flags' headers.
void AddFlagHeaders(Request* r, DWORD flags);
// 0 when `url` is an http or https address with a host, else why not.
DWORD WebUrlError(const char* url);

// --- addresses (inet-curl-address.cc) -------------------------------------------

/// An address taken apart once by libcurl's parser, as a transfer of it
/// connects.
struct AddressParts {
  std::string origin;  // "scheme://host:port", lower-case
  std::string server;  // "host:port", an IPv6 host in brackets with its zone
  std::string object;  // path and query, "/" at least; never the fragment
  bool secure = false;
};
// What a server ("host:port") never holds: a login, a path, a query, a
// fragment, a backslash or a blank could ride along into the address a
// request is made for.
constexpr char kNotInServer[] = "@/?#\\ \t\r\n";
// Splits `sent` (an address as sent); false unless it is an http or https
// address with a host.
bool SplitAddress(const std::string& sent, AddressParts* out);
// "scheme://host:port" of an address, lower-case; empty when it has none.
std::string OriginOf(const char* url);

// --- proxies (inet-curl-proxy.cc) -----------------------------------------------

// The proxy for `url` from the environment, empty for none.
std::string ProxyFor(const std::string& url);

// --- errors (inet-curl-errors.cc) -----------------------------------------------

// Maps a finished transfer's result to our code.
DWORD MapResult(Request* r, CURLcode rc);

}  // namespace plat::inet
