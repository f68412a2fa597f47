// The HTTP calls over libcurl. A session owns one multi handle, so connections
// stay open from one request to the next and transfers can run side by side;
// a request is one easy handle in it.
//
// This file holds the WinINet-shaped calls; the handles, the transfers (the
// staging buffer, the waits), the proxies and the errors each have a file of
// their own beside it.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"

namespace plat {

using namespace inet;

namespace {

// --- addresses --------------------------------------------------------------

bool IsSchemeChar(char c) {
  // Ranges are spelled out, so the thread's locale has no say. The terminating zero is not in
  // them, which is what ends the scan in WebUrlError.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.';
}

}  // namespace

namespace inet {

DWORD WebUrlError(const char* url) {
  if (url == nullptr || !((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')))
    return ERROR_INTERNET_INVALID_URL;
  size_t n = 0;
  while (IsSchemeChar(url[n])) ++n;
  if (url[n] != ':') return ERROR_INTERNET_INVALID_URL;
  // The length is compared first, so "httpx:" does not pass for "http".
  bool web = (n == 4 && bstr::EqualNoCase(url, "http", 4)) ||
             (n == 5 && bstr::EqualNoCase(url, "https", 5));
  if (!web) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  // Split in the form AsSent gives it, since Configure hands that form to libcurl: the address
  // judged is the one asked for. The parts themselves are not needed.
  AddressParts parts;
  return SplitAddress(AsSent(url), &parts) ? 0 : ERROR_INTERNET_INVALID_URL;
}

}  // namespace inet

namespace {

// Splits caller-supplied header lines ("Name: value\r\n...") into `out`.
void SplitHeaders(const char* headers, DWORD length, std::vector<std::string>* out) {
  if (headers == nullptr) return;
  // A length of -1 means zero-terminated text; any other length is an upper bound, and a zero
  // before it ends the text.
  size_t n = (length == static_cast<DWORD>(-1)) ? std::strlen(headers) : ::strnlen(headers, length);
  std::string_view all(headers, n);
  while (!all.empty()) {
    // CR and LF each end a line. "A: 1\r\nB: 2" gives "A: 1", an empty line between the CR and the
    // LF, which is dropped, and "B: 2".
    size_t end = all.find_first_of("\r\n");
    std::string_view line = all.substr(0, end);
    if (!line.empty()) out->emplace_back(line);
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
}

// Copies text and a terminating zero into the caller's buffer of *size bytes.
BOOL CopyOut(std::string_view text, void* buffer, DWORD* size) {
  // *size counts the terminating zero on failure but not on success: "200" with 3 bytes of room
  // fails and asks for 4, with 4 bytes it is copied and *size becomes 3. A null buffer is thus a
  // way to ask for the size needed.
  if (buffer == nullptr || *size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size() + 1);
    return Fail(ENOBUFS);
  }
  bstr::CopyNP(static_cast<char*>(buffer), *size, text.data(), text.size());
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

// The size protocol of CopyOut for a binary number: there is no terminating zero, so *size is the
// same number on failure and on success.
template <typename Number>
BOOL NumberOut(Number value, void* buffer, DWORD* size) {
  if (buffer == nullptr || *size < sizeof value) {
    *size = sizeof value;
    return Fail(ENOBUFS);
  }
  // Copied bytewise, as the caller's buffer need not be aligned for a Number.
  std::memcpy(buffer, &value, sizeof value);
  *size = sizeof value;
  return TRUE;
}

// Content-Length as a number, capped at the largest 64-bit one; false when
// not a number.
bool ParseLength(std::string_view v, uint64_t* out) {
  if (v.empty()) return false;
  uint64_t n = 0;
  constexpr uint64_t kMax = ~0ull;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so n never wraps. After 1844674407370955161 a digit 5 still fits
    // and gives the largest value, while a 6 is capped. Once capped, n stays there, but the loop
    // goes on so that a later non-digit still fails.
    n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
  }
  *out = n;
  return true;
}

// The session's value of `option`, or nullptr for an option we do not keep.
DWORD* OptionSlot(Session* s, DWORD option) {
  switch (option) {
    // Configure reads this one when a request is created, so a change does not reach requests that
    // already exist.
    case INTERNET_OPTION_CONNECT_TIMEOUT: return &s->connectTimeoutMs;
    // Read anew at the start of each Pump, so it applies to existing requests too. Zero stands for
    // kDefaultTimeoutMs, as it does for the connect time-out.
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return &s->receiveTimeoutMs;
    // CollectDone takes this as the number of attempts in all: 0 and 1 both mean a single try, 3
    // means up to three.
    case INTERNET_OPTION_CONNECT_RETRIES: return &s->connectRetries;
    case INTERNET_OPTION_RETRY_WAIT_LIMIT: return &s->retryWaitLimitMs;
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER: return &s->connections;
    default: return nullptr;
  }
}

// A request's proxy login. libcurl sends it only to the proxy (as
// Proxy-Authorization), never to the server, and only once the proxy asks.
BOOL SetProxyLogin(Request* r, DWORD option, const void* buffer, DWORD bufferLength) {
  if (buffer == nullptr && bufferLength > 0) return Fail(EINVAL);
  // The caller's text need not be zero-terminated; bufferLength bounds the search for its end.
  std::string value(static_cast<const char*>(buffer), ::strnlen(static_cast<const char*>(buffer), bufferLength));
  std::string& slot = option == INTERNET_OPTION_PROXY_USERNAME ? r->proxyUser : r->proxyPassword;
  // The old text is zeroed before the assignment, which may replace the buffer or cover only part
  // of it. The local copy is zeroed once it has been stored.
  std::fill(slot.begin(), slot.end(), '\0');
  slot = value;
  std::fill(value.begin(), value.end(), '\0');
  // libcurl copies the string, so the slot may change later. The login is set on the easy handle,
  // which Launch uses again: after a 407 the caller sets name and password and calls
  // HttpSendRequest on the same request.
  curl_easy_setopt(r->easy, option == INTERNET_OPTION_PROXY_USERNAME ? CURLOPT_PROXYUSERNAME : CURLOPT_PROXYPASSWORD,
                   slot.c_str());
  // With more than one method allowed, libcurl first asks without a login to learn which one the
  // proxy wants.
  curl_easy_setopt(r->easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  return TRUE;
}

}  // namespace

// --- the calls ------------------------------------------------------------------

HINTERNET InternetOpen(const char* agent, DWORD /*accessType*/, const char* /*proxy*/,
                       const char* /*bypass*/, DWORD /*flags*/) {
  // libcurl's global set-up has to be done before the first handle is made.
  GlobalInit();
  auto* s = new Session;
  s->multi = curl_multi_init();
  if (s->multi == nullptr) {
    delete s;
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  // With no agent the string stays empty, and Configure then sets no User-Agent.
  if (agent) s->agent = agent;
  Register(s);
  // From here on InternetStopWaits can wake this session's waits. InternetCloseHandle takes the
  // multi handle off the list again before freeing it.
  WatchForStops(s->multi, true);
  return s;
}

// Returns once the final headers are in; the body is left to InternetReadFile. Redirects are not
// followed: a 3xx is handed back as the answer, and the caller finds its target with
// HTTP_QUERY_LOCATION. An error status such as 404 is an answer too, not a failure.
HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers,
                          DWORD headersLength, DWORD flags, uintptr_t /*context*/) {
  auto* s = As<Session>(session, Kind::kSession);
  if (s == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  if (DWORD err = WebUrlError(url)) {
    SetLastError(err);
    return nullptr;
  }
  // Checked before anything is created: Pump sees the stop as well, but only after it has driven
  // the transfers once.
  if (Stopping() == InternetStop::kAll) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return nullptr;
  }
  std::vector<std::string> extra;
  SplitHeaders(headers, headersLength, &extra);
  // The same key serves all the look-ups below, so address, flags and extra headers must all agree
  // for an answer to be shared.
  const std::string key = RequestKey(url, flags, extra);
  // While this open asks for it, the request is not fetched ahead again
  // (say, as a redirect's target).
  struct Opening {
    // The destructor takes the key off on every return below. pop_back removes the right one
    // because an open nested inside this one ends, and pops its own key, first.
    Session* s;
    ~Opening() { s->opening.pop_back(); }
  } opening{s};
  s->opening.push_back(key);
  // An answer fetched ahead or kept takes the place of a new request.
  Request* r = TakeAhead(s, key, flags);
  DWORD err = 0;
  // A request taken over has already been launched, so it goes straight to AwaitAnswer, which also
  // copes with one that is finished.
  if (r == nullptr) {
    r = NewRequest(s, url, /*follow=*/false);
    if (r == nullptr) {
      SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
      return nullptr;
    }
    AddFlagHeaders(r, flags);
    WaitForPlace(s, HostOf(r));
    if (!Launch(r, extra)) err = ERROR_INTERNET_INTERNAL_ERROR;
  }
  if (s->turnedAway.count(key) != 0) r->waitsNoMore = true;
  if (err == 0) err = AwaitAnswer(r);
  // A failed launch and a failed wait end here alike. The error is set after CloseRequest, so
  // nothing done while closing can replace it.
  if (err != 0) {
    CloseRequest(r);
    SetLastError(err);
    return nullptr;
  }
  KeepAnswer(s, key, flags, r);
  return r;
}

// Nothing goes over the network here: host, port and login are only kept for HttpOpenRequest,
// which builds the address from them.
HINTERNET InternetConnect(HINTERNET session, const char* host, uint16_t port, const char* user,
                          const char* password, DWORD service, DWORD /*flags*/,
                          uintptr_t /*context*/) {
  auto* s = As<Session>(session, Kind::kSession);
  if (s == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  if (service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return nullptr;
  }
  // A server is a host and a port and nothing else: no login, path, query or
  // fragment can ride along into the address the request is made for.
  if (host == nullptr || !*host || std::strpbrk(host, kNotInServer) != nullptr) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  auto* c = new Connect;
  c->session = s;
  c->host = host;
  // A port written in the host wins over the `port` argument: with port 8080, "example.com"
  // becomes "example.com:8080", "example.com:81" stays as it is, and "::1" becomes "[::1]:8080".
  bool hasPort = false;
  // Inside the brackets colons belong to the address; only one after the ']' starts a port.
  if (c->host[0] == '[') {
    size_t close = c->host.find(']');
    hasPort = close != std::string::npos && c->host.find(':', close) != std::string::npos;
  } else if (size_t colon = c->host.find(':'); colon != std::string::npos) {
    // A single colon sets off a port. Two or more mark an IPv6 address, which needs brackets in a
    // URL or its last group would be read as the port.
    if (c->host.find(':', colon + 1) == std::string::npos) hasPort = true;
    else c->host = "[" + c->host + "]";  // a bare IPv6 address
  }
  // INTERNET_INVALID_PORT_NUMBER leaves the port out, so the default of the scheme chosen in
  // HttpOpenRequest applies.
  if (!hasPort && port != INTERNET_INVALID_PORT_NUMBER) c->host += ":" + std::to_string(port);
  // The user name decides whether a login is used: HttpOpenRequest ignores a password that comes
  // without one.
  if (user) c->user = user;
  if (password) c->password = password;
  Adopt(s, c);
  return c;
}

// Prepares the request without sending it; HttpSendRequest does that. Unlike InternetOpenUrl, it
// lets libcurl follow redirects, up to kMaxRedirects, and answer login challenges by itself.
HINTERNET HttpOpenRequest(HINTERNET connect, const char* verb, const char* object,
                          const char* version, const char* referrer,
                          const char** /*acceptTypes*/, DWORD flags, uintptr_t /*context*/) {
  auto* c = As<Connect>(connect, Kind::kConnect);
  if (c == nullptr) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  std::string url = (flags & INTERNET_FLAG_SECURE) ? "https://" : "http://";
  url += c->host;
  // The slash ends the host and port, so whatever `object` holds can only be path, query or
  // fragment. "a.html" gives "/a.html", null gives "/".
  if (object == nullptr || object[0] != '/') url += '/';
  if (object) url += object;
  if (DWORD err = WebUrlError(url.c_str())) {
    SetLastError(err);
    return nullptr;
  }
  Request* r = NewRequest(c->session, url, /*follow=*/true);
  if (r == nullptr) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  CURL* e = r->easy;
  if (!c->user.empty()) {
    // Without CURLOPT_UNRESTRICTED_AUTH libcurl keeps the login to this host.
    curl_easy_setopt(e, CURLOPT_USERNAME, c->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, c->password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  if (referrer && *referrer) curl_easy_setopt(e, CURLOPT_REFERER, referrer);
  // Any other version text, or null, leaves the choice to libcurl.
  if (version && std::strcmp(version, "HTTP/1.0") == 0)
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  else if (version && std::strcmp(version, "HTTP/1.1") == 0)
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // HEAD needs CURLOPT_NOBODY: a custom verb changes only the word sent, and libcurl would still
  // wait for a body. Null, "" and "GET" keep the default. The comparison is case-sensitive, so
  // "get" goes out as written.
  if (verb && std::strcmp(verb, "HEAD") == 0) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  else if (verb && *verb && std::strcmp(verb, "GET") != 0)
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb);
  AddFlagHeaders(r, flags);
  return r;
}

// May be called again on the same request: Launch detaches the old transfer, clears its state and
// replaces the extra headers of the previous call. TRUE means that an answer came, whatever its
// status. On failure the handle stays open and is still the caller's to close.
BOOL HttpSendRequest(HINTERNET request, const char* headers, DWORD headersLength,
                     void* /*optional*/, DWORD /*optionalLength*/) {
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (Stopping() == InternetStop::kAll) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  std::vector<std::string> extra;
  SplitHeaders(headers, headersLength, &extra);
  WaitForPlace(r->session, HostOf(r));
  DWORD err = Launch(r, extra) ? AwaitAnswer(r) : ERROR_INTERNET_INTERNAL_ERROR;
  return err ? Fail(err) : TRUE;
}

BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                   DWORD* /*index*/) {
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (bufferLength == nullptr) return Fail(EINVAL);
  if (!HeadersIn(r)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  // The 64-bit flag implies `number`, so the text-only items below can refuse both flags with one
  // test.
  const bool number64 = (infoLevel & HTTP_QUERY_FLAG_NUMBER64) != 0;
  const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0 || number64;
  // The low 16 bits name the item asked for; the flags lie above them.
  const DWORD level = infoLevel & 0xFFFFu;
  std::string_view value;
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: {
      // Tested first, as `number` is true for both widths.
      if (number64) return NumberOut(static_cast<uint64_t>(r->status), buffer, bufferLength);
      if (number) return NumberOut(static_cast<DWORD>(r->status), buffer, bufferLength);
      std::string text = std::to_string(r->status);
      return CopyOut(text, buffer, bufferLength);
    }
    case HTTP_QUERY_CONTENT_LENGTH: {
      if (!FindHeader(r->block, "Content-Length", &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      // A compressed body's length is not the length of the body as read,
      // which is decoded: unknown, so that the reader counts it.
      std::string_view coding;
      // The length is checked before the comparison, as the view has no terminating zero. With
      // "gzip" the length counts as not found; "identity" leaves the body as it is, so its length
      // holds.
      if (FindHeader(r->block, "Content-Encoding", &coding) && !coding.empty() &&
          !(coding.size() == 8 && bstr::EqualNoCase(coding.data(), "identity", 8)))
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      if (!number) return CopyOut(value, buffer, bufferLength);
      // A length of 5000000000 comes back whole with the 64-bit flag and as 4294967295 without it.
      // A value such as "12, 12" is no number and is reported like a missing header.
      uint64_t length = 0;
      if (!ParseLength(value, &length)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      if (number64) return NumberOut(length, buffer, bufferLength);
      // A 32-bit answer is capped at its largest number.
      return NumberOut(static_cast<DWORD>(std::min<uint64_t>(length, 0xFFFFFFFFull)), buffer, bufferLength);
    }
    case HTTP_QUERY_ETAG:
    case HTTP_QUERY_LAST_MODIFIED:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      if (!FindHeader(r->block, level == HTTP_QUERY_ETAG ? "ETag" : "Last-Modified", &value))
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      return CopyOut(value, buffer, bufferLength);
    case HTTP_QUERY_LOCATION:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      if (!FindHeader(r->block, "Location", &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      return CopyOut(value, buffer, bufferLength);
    case HTTP_QUERY_CONTENT_TYPE:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      if (!FindHeader(r->block, "Content-Type", &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      return CopyOut(value, buffer, bufferLength);
    // The final answer's status line and headers, with the empty line that ends them: OnHeader
    // starts the block afresh at each new status line, so earlier hops are not in it.
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      return CopyOut(r->block, buffer, bufferLength);
    // The buffer carries the header's name in and its value out, so the name is copied before
    // CopyOut writes over it. When the value does not fit, CopyOut changes only the length, and
    // the name is still there for another call.
    case HTTP_QUERY_CUSTOM: {
      if (number || buffer == nullptr || *bufferLength == 0) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      const char* asked = static_cast<const char*>(buffer);
      const std::string name(asked, strnlen(asked, *bufferLength));
      if (name.empty() || !FindHeader(r->block, name.c_str(), &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      return CopyOut(value, buffer, bufferLength);
    }
    default:
      return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  }
}

// Hands out what is staged, waiting only when nothing is, so a read may give fewer bytes than
// asked: 3000 staged bytes answer a request for 8192. TRUE with *read at 0 is the end of the body.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) {
  if (read) *read = 0;
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (read == nullptr || (buffer == nullptr && toRead > 0)) return Fail(EINVAL);
  // A failure sticks: later reads report the same error until a new Launch resets the transfer.
  if (r->failure) return Fail(r->failure);
  if (!HeadersIn(r)) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (toRead == 0) return TRUE;
  // Staged bytes are handed out even when the transfer has already ended, so an error shows only
  // after everything that came before it.
  if (r->stageLen == 0 && !Ended(r)) {
    // Must come before the wait: a paused transfer delivers nothing, and Pump would run into its
    // time-out.
    Resume(r);
    if (DWORD err = Pump(r, BodyReady)) {
      Detach(r);  // the connection is not fit for another request
      r->failure = err;
      return Fail(err);
    }
  }
  if (r->stageLen > 0) {
    size_t n = std::min<size_t>(toRead, r->stageLen);
    std::memcpy(buffer, r->stage.data() + r->stageStart, n);
    r->stageStart += n;
    r->stageLen -= n;
    // Only after the copy: resuming may call OnBody at once, which fills the emptied buffer from
    // its start again. The count returned is `n` for the same reason, as stageLen may have grown
    // by now.
    if (r->stageLen == 0) Resume(r);
    *read = static_cast<DWORD>(n);
    return TRUE;
  }
  // Pump also returns 0 when the transfer ends without another byte. Its result then tells a
  // complete body from one that broke off.
  if (DWORD err = MapResult(r, r->result)) {
    r->failure = err;
    return Fail(err);
  }
  return TRUE;  // the end of the body
}

BOOL InternetCloseHandle(HINTERNET h) {
  // A handler run while a wait lets the desktop's events through may not take
  // away the handles that wait is using: closing is refused there.
  if (InsideEventHandlers()) return Fail(EBUSY);
  Handle* any = Find(h);
  if (any == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  switch (any->kind) {
    case Kind::kRequest:
      CloseRequest(static_cast<Request*>(any));
      break;
    // Requests opened through a connect belong to the session and got their address and login when
    // they were opened, so they outlive it.
    case Kind::kConnect: {
      auto* c = static_cast<Connect*>(any);
      Disown(c->session, c);
      delete c;
      break;
    }
    case Kind::kSession: {
      auto* s = static_cast<Session*>(any);
      // Closing a session also frees its connects and requests, whose handles are no longer valid
      // afterwards. The easy handles have to go before the multi handle they run in.
      Unregister(s);
      DropAhead(s, true);
      for (Handle* child : s->children) {
        Unregister(child);
        if (child->kind == Kind::kRequest) FreeRequest(static_cast<Request*>(child));
        else delete child;
      }
      // Before the clean-up, or InternetStopWaits on another thread could wake a multi handle that
      // is already freed.
      WatchForStops(s->multi, false);
      curl_multi_cleanup(s->multi);
      delete s;
      break;
    }
  }
  return TRUE;
}

// A request takes only the proxy login and a session only the numbers of OptionSlot; a connect
// handle fits neither and is refused.
BOOL InternetSetOption(HINTERNET h, DWORD option, void* buffer, DWORD bufferLength) {
  if (auto* r = As<Request>(h, Kind::kRequest)) {
    if (option != INTERNET_OPTION_PROXY_USERNAME && option != INTERNET_OPTION_PROXY_PASSWORD)
      return Fail(ERROR_INTERNET_INVALID_OPTION);
    return SetProxyLogin(r, option, buffer, bufferLength);
  }
  auto* s = As<Session>(h, Kind::kSession);
  if (s == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  DWORD* target = OptionSlot(s, option);
  if (target == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  if (buffer == nullptr || bufferLength < sizeof(DWORD)) return Fail(EINVAL);
  DWORD value;
  std::memcpy(&value, buffer, sizeof value);
  if (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER) {
    // Checked before anything is touched, so a refused value leaves the look-ahead and the old
    // limit as they were.
    if (value < 1 || value > kMaxConnectionsPerServer) return Fail(EINVAL);
    DropAhead(s, false);
    s->connections = value;
    ResetHosts(s);
    return TRUE;
  }
  *target = value;
  return TRUE;
}

BOOL InternetQueryOption(HINTERNET h, DWORD option, void* buffer, DWORD* bufferLength) {
  if (auto* r = As<Request>(h, Kind::kRequest)) {
    if (option != INTERNET_OPTION_PROXY && option != INTERNET_OPTION_URL)
      return Fail(ERROR_INTERNET_INVALID_OPTION);
    if (bufferLength == nullptr) return Fail(EINVAL);
    // The URL is the one kept on the request, in the form AsSent gave it when it was configured.
    // An empty proxy means that the request goes to the server directly.
    return CopyOut(option == INTERNET_OPTION_URL ? r->url : r->proxy, buffer, bufferLength);
  }
  auto* s = As<Session>(h, Kind::kSession);
  if (s == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  const DWORD* source = OptionSlot(s, option);
  if (source == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  // Unlike CopyOut, a buffer that is too small gets EINVAL here, and *bufferLength is not set to
  // the size needed.
  if (buffer == nullptr || bufferLength == nullptr || *bufferLength < sizeof(DWORD)) return Fail(EINVAL);
  std::memcpy(buffer, source, sizeof(DWORD));
  *bufferLength = sizeof(DWORD);
  return TRUE;
}

BOOL InternetGetLastResponseInfo(DWORD* error, char* buffer, DWORD* bufferLength) {
  if (error) *error = 0;
  // The buffer is emptied before the length is cleared, since the test needs the caller's length.
  // A caller that ignores the FALSE then finds no error and an empty text.
  if (buffer && bufferLength && *bufferLength > 0) buffer[0] = 0;
  if (bufferLength) *bufferLength = 0;
  return FALSE;
}

void HttpLibraryVersion(int* major, int* minor) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // The number holds one byte each for major, minor and patch: 0x080500 is 8.5.0 and gives 8 and
  // 5. It comes from the library loaded at run time, not from the headers compiled against.
  unsigned num = info ? info->version_num : 0;
  if (major) *major = static_cast<int>((num >> 16) & 0xFF);
  if (minor) *minor = static_cast<int>((num >> 8) & 0xFF);
}

const char* HttpLibraryVersionText() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // The text belongs to libcurl and must not be freed; callers never get null.
  return info != nullptr && info->version != nullptr ? info->version : "?";
}

}  // namespace plat
