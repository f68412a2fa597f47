// Private to the HTTP layer: what a handle is, the registry of live handles,
// and the steps of a transfer, shared by the files of platform/inet/. A
// session owns one multi handle, so connections stay open from one request to
// the next and transfers can run side by side; a request is one easy handle in
// it. Nothing here is seen by the program, which knows only winapi.h.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winapi.h"

namespace plat::inet {

constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD kDefaultRetries = 5;

enum class Kind { kSession, kConnect, kRequest };

struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  Kind kind;
};

struct Request;

/// A session: the multi handle, the agent name and the time-outs every request
/// opened on it uses, and the handles opened on it (closed with it).
struct Session : Handle {
  Session() : Handle(Kind::kSession) {}
  CURLM* multi = nullptr;
  std::string agent;
  DWORD connectTimeoutMs = kDefaultTimeoutMs;
  DWORD receiveTimeoutMs = kDefaultTimeoutMs;
  DWORD connectRetries = kDefaultRetries;
  std::vector<Handle*> children;
};

/// A server to send credential requests to: "host[:port]" and the login.
struct Connect : Handle {
  Connect() : Handle(Kind::kConnect) {}
  ~Connect() override { std::fill(password.begin(), password.end(), '\0'); }
  Session* session = nullptr;
  std::string host;
  std::string user, password;
};

/// One transfer and what has arrived of it.
struct Request : Handle {
  Request() : Handle(Kind::kRequest) {}
  ~Request() override { std::fill(proxyPassword.begin(), proxyPassword.end(), '\0'); }
  Session* session = nullptr;
  CURL* easy = nullptr;
  bool follow = false;  // follows redirects and answers authentication
  std::string proxy;    // the proxy the request goes through, empty for none
  std::string proxyUser, proxyPassword;
  std::vector<std::string> baseHeaders;
  curl_slist* headerList = nullptr;
  bool inMulti = false;

  // The current answer's header block with CR LF line ends, and its status.
  std::string block;
  int status = 0;
  bool headersDone = false;
  bool headerBad = false;  // too large, or a zero byte in it
  bool chunkTooLarge = false;

  std::vector<char> stage;
  size_t stageStart = 0, stageLen = 0;
  bool paused = false;

  bool done = false;
  CURLcode result = CURLE_OK;
  DWORD failure = 0;  // sticky: every later read reports it

  DWORD attempts = 0;
  bool connected = false;  // the request of the current attempt went out
  uint64_t lastByteMs = 0;
  uint64_t waitedMs = 0;
};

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
void GlobalInit();
// Sets the last error to `code` and returns FALSE.
BOOL Fail(DWORD code);

// --- transfers (inet-curl-transfer.cc) ------------------------------------------

// `url` as it is sent: pages often carry blanks in addresses, which go as
// %20, as browsers send them.
std::string AsSent(std::string_view url);
// Creates the easy handle with everything but the headers, which Launch()
// sets.
bool Configure(Request* r, const std::string& url);
// Takes the request out of the multi handle, if it is in.
void Detach(Request* r);
// Sends the request with its base headers and `extra` ones.
bool Launch(Request* r, const std::vector<std::string>& extra);
// Waits for the final answer's headers. Returns 0 or the error code.
DWORD AwaitHeaders(Request* r);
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

// --- proxies (inet-curl-proxy.cc) -----------------------------------------------

// The proxy for `url` from the environment, empty for none.
std::string ProxyFor(const std::string& url);

// --- errors (inet-curl-errors.cc) -----------------------------------------------

// Maps a finished transfer's result to our code.
DWORD MapResult(Request* r, CURLcode rc);

}  // namespace plat::inet
