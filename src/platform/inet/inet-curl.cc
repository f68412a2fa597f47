// The HTTP calls over libcurl. A session owns one multi handle, so connections
// stay open from one request to the next and transfers can run side by side;
// a request is one easy handle in it.
//
// A request returns from its open once the final answer's headers are in; its
// body then arrives through a staging buffer of CURL_MAX_WRITE_SIZE bytes. The
// write callback pauses the transfer when a chunk does not fit, and a read
// empties the buffer and lets the transfer continue, so an unread body never
// costs more memory than the buffer. Every wait goes through Pump(), which
// enforces the receive time-out and the bound on a transfer's total waiting,
// and lets a desktop's events through while it waits.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bstr.h"
#include "platform/pump.h"
#include "platform/winapi.h"

namespace plat {

namespace {

constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD kDefaultRetries = 5;
constexpr long kMaxRedirects = 10;
// A transfer may spend this many receive time-outs waiting in all.
constexpr uint64_t kBudgetFactor = 8;
// While a desktop is attached, a wait hands its events over at least this
// often, so typing, painting and a Suspend click are handled while a server
// is slow to answer.
constexpr uint64_t kEventSliceMs = 40;
// Bounds on what a server can make us hold: one answer's header block, and a
// single write-callback chunk (libcurl hands over at most CURL_MAX_WRITE_SIZE).
constexpr size_t kMaxHeaderBlock = 256 * 1024;
constexpr size_t kMaxChunk = 1024 * 1024;
// OpenSSL's certificate verification results (x509_vfy.h) that we tell apart.
constexpr long kX509NotYetValid = 9, kX509Expired = 10, kX509Revoked = 23,
               kX509HostMismatch = 62;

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

std::mutex g_handlesMu;
std::unordered_set<Handle*> g_handles;

void Register(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.insert(h);
}

void Unregister(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.erase(h);
}

Handle* Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  auto it = g_handles.find(static_cast<Handle*>(h));
  if (it == g_handles.end() || (*it)->kind != kind) return nullptr;
  return *it;
}

template <typename T>
T* As(HINTERNET h, Kind kind) {
  return static_cast<T*>(Lookup(h, kind));
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// --- addresses --------------------------------------------------------------

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.';
}

// 0 when `url` is an http or https address with a host, else why not.
DWORD WebUrlError(const char* url) {
  if (url == nullptr || !((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')))
    return ERROR_INTERNET_INVALID_URL;
  size_t n = 0;
  while (IsSchemeChar(url[n])) ++n;
  if (url[n] != ':') return ERROR_INTERNET_INVALID_URL;
  bool web = (n == 4 && bstr::EqualNoCase(url, "http", 4)) ||
             (n == 5 && bstr::EqualNoCase(url, "https", 5));
  if (!web) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  CURLU* u = curl_url();
  if (u == nullptr) return ERROR_INTERNET_INTERNAL_ERROR;
  DWORD err = 0;
  char* host = nullptr;
  // Checked as it is sent: a blank goes as %20 (see Configure).
  std::string sent;
  for (const char* p = url; *p; ++p) sent += *p == ' ' ? std::string("%20") : std::string(1, *p);
  if (curl_url_set(u, CURLUPART_URL, sent.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr || !*host)
    err = ERROR_INTERNET_INVALID_URL;
  curl_free(host);
  curl_url_cleanup(u);
  return err;
}

// Splits caller-supplied header lines ("Name: value\r\n...") into `out`.
void SplitHeaders(const char* headers, DWORD length, std::vector<std::string>* out) {
  if (headers == nullptr) return;
  size_t n = (length == static_cast<DWORD>(-1)) ? std::strlen(headers) : ::strnlen(headers, length);
  std::string_view all(headers, n);
  while (!all.empty()) {
    size_t end = all.find_first_of("\r\n");
    std::string_view line = all.substr(0, end);
    if (!line.empty()) out->emplace_back(line);
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
}

// --- proxies ------------------------------------------------------------------
//
// The proxy of a request is chosen here, from the environment as libcurl would
// read it, and handed to libcurl explicitly: so we know for certain whether a
// request goes through a proxy, and a proxy's authentication challenge is
// answered only when one really stands between us and the server.

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool IsListBlank(char c) { return c == ',' || c == ' ' || c == '\t'; }

// True when `host` ("[::1]" for an IPv6 address) matches the no_proxy entry
// `entry`: "*", a host or domain name (matching itself and every name below
// it, a leading '.' ignored), or an IP address with an optional /bits.
bool NoProxyMatches(std::string host, std::string_view entry) {
  if (entry == "*") return true;
  if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (entry.empty()) return false;
  std::string name(entry);
  int bits = -1;
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    bits = std::atoi(name.c_str() + slash + 1);
    name.resize(slash);
  }
  if (!name.empty() && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  unsigned char a[16], b[16];
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, host.c_str(), a) != 1) continue;
    if (inet_pton(family, name.c_str(), b) != 1) return false;
    const int size = family == AF_INET ? 32 : 128;
    if (bits < 0 || bits > size) bits = size;
    for (int i = 0; i < bits; ++i) {
      const int mask = 0x80 >> (i % 8);
      if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
  }
  if (bits >= 0) return false;
  if (host.size() < name.size()) return false;
  const size_t at = host.size() - name.size();
  return bstr::EqualNoCase(host.data() + at, name.c_str(), name.size()) &&
         (at == 0 || host[at - 1] == '.');
}

// The proxy for `url` from http_proxy (for http; its upper-case form is not
// read, as a CGI environment sets HTTP_PROXY from a request header),
// https_proxy or HTTPS_PROXY (for https), else all_proxy or ALL_PROXY, unless
// no_proxy or NO_PROXY names the host. Empty for none.
std::string ProxyFor(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return "";
  char* scheme = nullptr;
  char* host = nullptr;
  std::string proxy;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const bool https = std::strcmp(scheme, "https") == 0;
    proxy = https ? Env("https_proxy") : Env("http_proxy");
    if (proxy.empty() && https) proxy = Env("HTTPS_PROXY");
    if (proxy.empty()) proxy = Env("all_proxy");
    if (proxy.empty()) proxy = Env("ALL_PROXY");
    std::string bypass = Env("no_proxy");
    if (bypass.empty()) bypass = Env("NO_PROXY");
    std::string_view list(bypass);
    while (!proxy.empty() && !list.empty()) {
      while (!list.empty() && IsListBlank(list.front())) list.remove_prefix(1);
      size_t end = 0;
      while (end < list.size() && !IsListBlank(list[end])) ++end;
      if (end > 0 && NoProxyMatches(host, list.substr(0, end))) proxy.clear();
      list.remove_prefix(end);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return proxy;
}

// --- callbacks ----------------------------------------------------------------

// Value of header `name` in a CR LF block, or false.
bool FindHeader(const std::string& block, const char* name, std::string_view* value) {
  size_t nameLen = std::strlen(name);
  std::string_view rest(block);
  size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return false;
  rest.remove_prefix(eol + 2);  // the status line
  while ((eol = rest.find("\r\n")) != std::string_view::npos && eol > 0) {
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (line.size() > nameLen && line[nameLen] == ':' &&
        bstr::EqualNoCase(line.data(), name, nameLen)) {
      std::string_view v = line.substr(nameLen + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      *value = v;
      return true;
    }
  }
  return false;
}

int ParseStatus(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  int code = 0, digits = 0;
  for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3;
       ++i, ++digits)
    code = code * 10 + (line[i] - '0');
  return digits == 3 ? code : 0;
}

// True when libcurl is about to answer this block itself: a redirect it
// follows, or an authentication challenge it may answer. Such an answer's
// headers are dropped; if it does turn out to be the last one, its body or the
// end of the transfer completes it.
bool MayBeRepeated(const Request* r) {
  if (!r->follow) return false;
  std::string_view location;
  if (r->status >= 300 && r->status < 400 && FindHeader(r->block, "Location", &location))
    return true;
  return r->status == 401 || r->status == 407;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Request*>(user);
  size_t len = size * count;
  r->lastByteMs = NowMs();
  if (r->headersDone) return len;  // trailers after a chunked body
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.find('\0') != std::string_view::npos) {
    r->headerBad = true;
    return 0;
  }
  if (line.size() >= 5 && std::memcmp(line.data(), "HTTP/", 5) == 0) {
    r->block.clear();  // a new answer: interim answers and redirect hops are dropped
    r->status = ParseStatus(line);
  }
  if (r->block.size() + line.size() + 2 > kMaxHeaderBlock) {
    r->headerBad = true;
    return 0;
  }
  r->block.append(line);
  r->block.append("\r\n");
  if (line.empty() && r->status >= 200 && !MayBeRepeated(r)) r->headersDone = true;
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Request*>(user);
  size_t len = size * count;
  r->lastByteMs = NowMs();
  if (!r->headersDone && r->status >= 200) r->headersDone = true;
  if (len == 0) return 0;
  if (r->stageLen == 0) r->stageStart = 0;
  if (len > r->stage.size() - r->stageLen) {
    if (r->stageLen > 0) {
      r->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same chunk over again on resume
    }
    if (len > kMaxChunk) {
      r->chunkTooLarge = true;
      return 0;
    }
    r->stage.resize(len);  // an empty buffer takes any chunk up to the bound
  }
  if (r->stageStart + r->stageLen + len > r->stage.size()) {
    std::memmove(r->stage.data(), r->stage.data() + r->stageStart, r->stageLen);
    r->stageStart = 0;
  }
  std::memcpy(r->stage.data() + r->stageStart + r->stageLen, data, len);
  r->stageLen += len;
  return len;
}

// Called once the connection of an attempt or hop is up, right before the
// request goes out: from here on we wait for the server's bytes.
int OnRequestOut(void* user, char*, char*, int, int) {
  auto* r = static_cast<Request*>(user);
  r->connected = true;
  r->lastByteMs = NowMs();
  return CURL_PREREQFUNC_OK;
}

// --- errors -------------------------------------------------------------------

DWORD CertificateError(Request* r) {
  long verify = 0;
  curl_easy_getinfo(r->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
  switch (verify) {
    case kX509NotYetValid:
    case kX509Expired:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case kX509Revoked:
      return ERROR_INTERNET_SEC_CERT_REVOKED;
    case 0:  // the chain is fine; the name check failed
    case kX509HostMismatch:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    default:
      return ERROR_INTERNET_INVALID_CA;
  }
}

DWORD SocketError(Request* r) {
  long os = 0;
  curl_easy_getinfo(r->easy, CURLINFO_OS_ERRNO, &os);
  return (os == ECONNRESET || os == EPIPE) ? ERROR_INTERNET_CONNECTION_RESET
                                           : ERROR_INTERNET_CONNECTION_ABORTED;
}

// Maps a finished transfer's result to our code.
DWORD MapResult(Request* r, CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: {
      // The address itself was checked before the transfer, so this is a
      // redirect target we do not go to, or an answer that is not HTTP
      // (libcurl calls it HTTP/0.9).
      long hops = 0;
      curl_easy_getinfo(r->easy, CURLINFO_REDIRECT_COUNT, &hops);
      if (r->follow && hops > 0) return ERROR_HTTP_REDIRECT_FAILED;
      if (r->connected) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return rc == CURLE_URL_MALFORMAT ? ERROR_INTERNET_INVALID_URL
                                       : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return SocketError(r);
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_WRITE_ERROR:
      return r->headerBad ? ERROR_HTTP_INVALID_SERVER_RESPONSE : ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateError(r);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// --- transfers ------------------------------------------------------------------

// Creates the easy handle with everything but the headers, which Launch() sets.
bool Configure(Request* r, const std::string& url) {
  CURL* e = curl_easy_init();
  if (e == nullptr) return false;
  r->easy = e;
  Session* s = r->session;
  // Pages often carry blanks in addresses; they are sent as %20, as browsers do.
  std::string sent;
  sent.reserve(url.size());
  for (char c : url) {
    if (c == ' ') {
      sent += "%20";
    } else {
      sent += c;
    }
  }
  curl_easy_setopt(e, CURLOPT_URL, sent.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(r));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer
  // Our own choice of proxy, and no second one by libcurl.
  r->proxy = ProxyFor(sent);
  curl_easy_setopt(e, CURLOPT_PROXY, r->proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (!s->agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s->agent.c_str());
  DWORD connectMs = s->connectTimeoutMs ? s->connectTimeoutMs : kDefaultTimeoutMs;
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(r));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(r));
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnRequestOut);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, static_cast<void*>(r));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r->follow ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  r->stage.resize(CURL_MAX_WRITE_SIZE);
  return true;
}

// Forgets what an earlier attempt received.
void ResetTransfer(Request* r) {
  r->block.clear();
  r->status = 0;
  r->headersDone = r->headerBad = r->chunkTooLarge = false;
  r->stageStart = r->stageLen = 0;
  r->paused = false;
  r->done = false;
  r->result = CURLE_OK;
  r->failure = 0;
  r->connected = false;
}

void Detach(Request* r) {
  if (r->inMulti) curl_multi_remove_handle(r->session->multi, r->easy);
  r->inMulti = false;
}

bool Attach(Request* r) {
  ResetTransfer(r);
  r->lastByteMs = NowMs();
  if (curl_multi_add_handle(r->session->multi, r->easy) != CURLM_OK) return false;
  r->inMulti = true;
  return true;
}

bool Launch(Request* r, const std::vector<std::string>& extra) {
  Detach(r);
  curl_slist_free_all(r->headerList);
  r->headerList = nullptr;
  std::vector<std::string> all = r->baseHeaders;
  all.insert(all.end(), extra.begin(), extra.end());
  for (const std::string& h : all) {
    curl_slist* next = curl_slist_append(r->headerList, h.c_str());
    if (next == nullptr) return false;
    r->headerList = next;
  }
  curl_easy_setopt(r->easy, CURLOPT_HTTPHEADER, r->headerList);
  r->attempts = 1;
  r->waitedMs = 0;
  return Attach(r);
}

bool IsConnectFailure(const Request* r, CURLcode rc) {
  return rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && !r->connected);
}

// Records finished transfers of the session; a failed connection is tried
// again while the session's number of attempts allows.
void CollectDone(Session* s) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(s->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode rc = msg->data.result;
    char* priv = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
    auto* r = reinterpret_cast<Request*>(priv);
    if (r == nullptr) continue;
    DWORD allowed = std::max<DWORD>(s->connectRetries, 1);
    if (IsConnectFailure(r, rc) && r->block.empty() && r->attempts < allowed) {
      ++r->attempts;
      Detach(r);
      if (Attach(r)) continue;
    }
    r->done = true;
    r->result = rc;
  }
}

DWORD ReceiveTimeout(const Session* s) {
  return s->receiveTimeoutMs ? s->receiveTimeoutMs : kDefaultTimeoutMs;
}

// Lets the desktop's pending events through, once per slice of a wait. A
// wait reached from a handler run in here (nothing should start a request
// there, but a handler is not ours to trust) waits without handing events
// over again, so handlers never nest inside each other's waits.
bool g_inEvents = false;

void LetEventsThrough() {
  if (pfnPumpPlatformEvents == nullptr || g_inEvents) return;
  g_inEvents = true;
  pfnPumpPlatformEvents();
  g_inEvents = false;
}

// Drives the session's transfers until `ready(r)` holds or r's transfer ends.
// Returns 0, or ERROR_INTERNET_TIMEOUT when no byte came for the receive
// time-out (once the request is out) or r has used up its waiting budget.
// Time the desktop's event handlers take (a modal dialog opened from the
// window, say) is not counted against the budget; bytes that arrived in the
// meantime are read before the receive time-out is looked at.
DWORD Pump(Request* r, bool (*ready)(const Request*)) {
  Session* s = r->session;
  const uint64_t recv = ReceiveTimeout(s);
  const uint64_t budget = kBudgetFactor * recv;
  const uint64_t start = NowMs();
  uint64_t prev = start;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(s->multi, &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    CollectDone(s);
    uint64_t now = NowMs();
    // The budget runs from the first time a request went out; connecting is
    // bounded by the connect time-out and the number of attempts instead.
    if (r->connected || r->waitedMs > 0) r->waitedMs += now - prev;
    prev = now;
    if (ready(r) || r->done) return 0;

    uint64_t wait = pfnPumpPlatformEvents ? kEventSliceMs : 1000;
    if (r->connected) {
      uint64_t idle = now - std::max(start, r->lastByteMs);
      if (idle >= recv || r->waitedMs >= budget) return ERROR_INTERNET_TIMEOUT;
      wait = std::min({wait, recv - idle, budget - r->waitedMs});
    }
    if (curl_multi_poll(s->multi, nullptr, 0, static_cast<int>(std::max<uint64_t>(wait, 1)),
                        nullptr) != CURLM_OK)
      return ERROR_INTERNET_INTERNAL_ERROR;
    if (pfnPumpPlatformEvents) {
      const uint64_t before = NowMs();
      if (r->connected || r->waitedMs > 0) r->waitedMs += before - prev;
      LetEventsThrough();
      prev = NowMs();
    }
  }
}

bool HeadersReady(const Request* r) { return r->headersDone; }
bool BodyReady(const Request* r) { return r->stageLen > 0; }

// A proxy that refused to open a tunnel (CONNECT, for https) until it is given
// a login: the answer is its 407, as it would be for a plain http request, so
// that the challenge can be answered.
bool TunnelWantsLogin(Request* r) {
  if (r->proxy.empty() || r->status != 0) return false;
  long code = 0;
  curl_easy_getinfo(r->easy, CURLINFO_HTTP_CONNECTCODE, &code);
  if (code != 407) return false;
  r->status = 407;
  r->block = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
  r->headersDone = true;
  r->result = CURLE_OK;
  return true;
}

// Waits for the final answer's headers. Returns 0 or the error code.
DWORD AwaitHeaders(Request* r) {
  DWORD err = Pump(r, HeadersReady);
  if (err == 0 && !r->headersDone) {
    err = MapResult(r, r->result);
    if (err == 0 && r->status >= 200) r->headersDone = true;  // a last answer without a body
    else if (err == 0) err = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    else if (r->done && TunnelWantsLogin(r)) err = 0;
  }
  if (err != 0) {
    Detach(r);
    r->failure = err;
  }
  return err;
}

// Lets a paused transfer go on; libcurl may hand its held chunk over at once.
void Resume(Request* r) {
  if (!r->paused) return;
  r->paused = false;
  curl_easy_pause(r->easy, CURLPAUSE_CONT);
}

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
    FreeRequest(r);
    return nullptr;
  }
  Adopt(s, r);
  return r;
}

void CloseRequest(Request* r) {
  Disown(r->session, r);
  FreeRequest(r);
}

// Copies text and a terminating zero into the caller's buffer of *size bytes.
BOOL CopyOut(std::string_view text, void* buffer, DWORD* size) {
  if (buffer == nullptr || *size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size() + 1);
    return Fail(ENOBUFS);
  }
  bstr::CopyNP(static_cast<char*>(buffer), *size, text.data(), text.size());
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

template <typename Number>
BOOL NumberOut(Number value, void* buffer, DWORD* size) {
  if (buffer == nullptr || *size < sizeof value) {
    *size = sizeof value;
    return Fail(ENOBUFS);
  }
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
    n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
  }
  *out = n;
  return true;
}

}  // namespace

// --- the calls ------------------------------------------------------------------

HINTERNET InternetOpen(const char* agent, DWORD /*accessType*/, const char* /*proxy*/,
                       const char* /*bypass*/, DWORD /*flags*/) {
  GlobalInit();
  auto* s = new Session;
  s->multi = curl_multi_init();
  if (s->multi == nullptr) {
    delete s;
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  if (agent) s->agent = agent;
  Register(s);
  return s;
}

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
  Request* r = NewRequest(s, url, /*follow=*/false);
  if (r == nullptr) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  if (flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
    r->baseHeaders.emplace_back("Pragma: no-cache");
    r->baseHeaders.emplace_back("Cache-Control: no-cache");
  }
  std::vector<std::string> extra;
  SplitHeaders(headers, headersLength, &extra);
  DWORD err = Launch(r, extra) ? AwaitHeaders(r) : ERROR_INTERNET_INTERNAL_ERROR;
  if (err != 0) {
    CloseRequest(r);
    SetLastError(err);
    return nullptr;
  }
  return r;
}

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
  if (host == nullptr || !*host) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  auto* c = new Connect;
  c->session = s;
  c->host = host;
  bool hasPort = false;
  if (c->host[0] == '[') {
    size_t close = c->host.find(']');
    hasPort = close != std::string::npos && c->host.find(':', close) != std::string::npos;
  } else if (size_t colon = c->host.find(':'); colon != std::string::npos) {
    if (c->host.find(':', colon + 1) == std::string::npos) hasPort = true;
    else c->host = "[" + c->host + "]";  // a bare IPv6 address
  }
  if (!hasPort && port != INTERNET_INVALID_PORT_NUMBER) c->host += ":" + std::to_string(port);
  if (user) c->user = user;
  if (password) c->password = password;
  Adopt(s, c);
  return c;
}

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
  if (version && std::strcmp(version, "HTTP/1.0") == 0)
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  else if (version && std::strcmp(version, "HTTP/1.1") == 0)
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (verb && std::strcmp(verb, "HEAD") == 0) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  else if (verb && *verb && std::strcmp(verb, "GET") != 0)
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb);
  if (flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
    r->baseHeaders.emplace_back("Pragma: no-cache");
    r->baseHeaders.emplace_back("Cache-Control: no-cache");
  }
  return r;
}

BOOL HttpSendRequest(HINTERNET request, const char* headers, DWORD headersLength,
                     void* /*optional*/, DWORD /*optionalLength*/) {
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  std::vector<std::string> extra;
  SplitHeaders(headers, headersLength, &extra);
  DWORD err = Launch(r, extra) ? AwaitHeaders(r) : ERROR_INTERNET_INTERNAL_ERROR;
  return err ? Fail(err) : TRUE;
}

BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                   DWORD* /*index*/) {
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (bufferLength == nullptr) return Fail(EINVAL);
  if (!r->headersDone) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  const bool number64 = (infoLevel & HTTP_QUERY_FLAG_NUMBER64) != 0;
  const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0 || number64;
  const DWORD level = infoLevel & 0xFFFFu;
  std::string_view value;
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: {
      if (number64) return NumberOut(static_cast<uint64_t>(r->status), buffer, bufferLength);
      if (number) return NumberOut(static_cast<DWORD>(r->status), buffer, bufferLength);
      std::string text = std::to_string(r->status);
      return CopyOut(text, buffer, bufferLength);
    }
    case HTTP_QUERY_CONTENT_LENGTH: {
      if (!FindHeader(r->block, "Content-Length", &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      if (!number) return CopyOut(value, buffer, bufferLength);
      uint64_t length = 0;
      if (!ParseLength(value, &length)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      if (number64) return NumberOut(length, buffer, bufferLength);
      // A 32-bit answer is capped at its largest number.
      return NumberOut(static_cast<DWORD>(std::min<uint64_t>(length, 0xFFFFFFFFull)), buffer, bufferLength);
    }
    case HTTP_QUERY_LOCATION:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      if (!FindHeader(r->block, "Location", &value)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      return CopyOut(value, buffer, bufferLength);
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      if (number) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      return CopyOut(r->block, buffer, bufferLength);
    default:
      return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  }
}

BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) {
  if (read) *read = 0;
  auto* r = As<Request>(request, Kind::kRequest);
  if (r == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (read == nullptr || (buffer == nullptr && toRead > 0)) return Fail(EINVAL);
  if (r->failure) return Fail(r->failure);
  if (!r->headersDone) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (toRead == 0) return TRUE;
  if (r->stageLen == 0 && !r->done) {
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
    if (r->stageLen == 0) Resume(r);
    *read = static_cast<DWORD>(n);
    return TRUE;
  }
  if (DWORD err = MapResult(r, r->result)) {
    r->failure = err;
    return Fail(err);
  }
  return TRUE;  // the end of the body
}

BOOL InternetCloseHandle(HINTERNET h) {
  // A handler run while a wait lets the desktop's events through may not take
  // away the handles that wait is using: closing is refused there.
  if (g_inEvents) return Fail(EBUSY);
  Handle* any = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    auto it = g_handles.find(static_cast<Handle*>(h));
    if (it != g_handles.end()) any = *it;
  }
  if (any == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  switch (any->kind) {
    case Kind::kRequest:
      CloseRequest(static_cast<Request*>(any));
      break;
    case Kind::kConnect: {
      auto* c = static_cast<Connect*>(any);
      Disown(c->session, c);
      delete c;
      break;
    }
    case Kind::kSession: {
      auto* s = static_cast<Session*>(any);
      Unregister(s);
      for (Handle* child : s->children) {
        Unregister(child);
        if (child->kind == Kind::kRequest) FreeRequest(static_cast<Request*>(child));
        else delete child;
      }
      curl_multi_cleanup(s->multi);
      delete s;
      break;
    }
  }
  return TRUE;
}

// The session's value of `option`, or nullptr for an option we do not keep.
DWORD* OptionSlot(Session* s, DWORD option) {
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: return &s->connectTimeoutMs;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return &s->receiveTimeoutMs;
    case INTERNET_OPTION_CONNECT_RETRIES: return &s->connectRetries;
    default: return nullptr;
  }
}

namespace {

// A request's proxy login. libcurl sends it only to the proxy (as
// Proxy-Authorization), never to the server, and only once the proxy asks.
BOOL SetProxyLogin(Request* r, DWORD option, const void* buffer, DWORD bufferLength) {
  if (buffer == nullptr && bufferLength > 0) return Fail(EINVAL);
  std::string value(static_cast<const char*>(buffer), ::strnlen(static_cast<const char*>(buffer), bufferLength));
  std::string& slot = option == INTERNET_OPTION_PROXY_USERNAME ? r->proxyUser : r->proxyPassword;
  std::fill(slot.begin(), slot.end(), '\0');
  slot = value;
  std::fill(value.begin(), value.end(), '\0');
  curl_easy_setopt(r->easy, option == INTERNET_OPTION_PROXY_USERNAME ? CURLOPT_PROXYUSERNAME : CURLOPT_PROXYPASSWORD,
                   slot.c_str());
  curl_easy_setopt(r->easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  return TRUE;
}

}  // namespace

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
  std::memcpy(target, buffer, sizeof(DWORD));
  return TRUE;
}

BOOL InternetQueryOption(HINTERNET h, DWORD option, void* buffer, DWORD* bufferLength) {
  if (auto* r = As<Request>(h, Kind::kRequest)) {
    if (option != INTERNET_OPTION_PROXY) return Fail(ERROR_INTERNET_INVALID_OPTION);
    if (bufferLength == nullptr) return Fail(EINVAL);
    return CopyOut(r->proxy, buffer, bufferLength);
  }
  auto* s = As<Session>(h, Kind::kSession);
  if (s == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  const DWORD* source = OptionSlot(s, option);
  if (source == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  if (buffer == nullptr || bufferLength == nullptr || *bufferLength < sizeof(DWORD)) return Fail(EINVAL);
  std::memcpy(buffer, source, sizeof(DWORD));
  *bufferLength = sizeof(DWORD);
  return TRUE;
}

BOOL InternetGetLastResponseInfo(DWORD* error, char* buffer, DWORD* bufferLength) {
  if (error) *error = 0;
  if (buffer && bufferLength && *bufferLength > 0) buffer[0] = 0;
  if (bufferLength) *bufferLength = 0;
  return FALSE;
}

bool InternetUrlOrigin(const char* url, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return false;
  out[0] = 0;
  if (url == nullptr || WebUrlError(url) != 0) return false;
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  bool ok = curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) {
    std::string origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : origin) c = bstr::Lower(c);
    ok = bstr::CopyP(out, cap, origin.c_str());
    if (!ok) out[0] = 0;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return ok;
}

void HttpLibraryVersion(int* major, int* minor) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  unsigned num = info ? info->version_num : 0;
  if (major) *major = static_cast<int>((num >> 16) & 0xFF);
  if (minor) *minor = static_cast<int>((num >> 8) & 0xFF);
}

}  // namespace plat
