// A transfer: the easy handle's set-up, the header and body callbacks, and
// the waits.
//
// A request returns from its open once the final answer's headers are in; its
// body then arrives through a staging buffer of CURL_MAX_WRITE_SIZE bytes. The
// write callback pauses the transfer when a chunk does not fit, and a read
// empties the buffer and lets the transfer continue, so an unread body never
// costs more memory than the buffer. Every wait goes through Pump(), which
// enforces the receive time-out and the bound on a transfer's total waiting,
// and lets a desktop's events through while it waits.
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/bstr.h"
#include "platform/inet/inet-curl-handles.h"
#include "platform/pump.h"

namespace plat::inet {

namespace {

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

// The stop asked for, and the multi handles to wake when it grows.
std::atomic<int> g_stop{static_cast<int>(InternetStop::kNone)};
std::mutex g_watchedMu;
std::vector<CURLM*> g_watched;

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

// Bytes of a transfer fetched ahead that came later after the ones before
// than an open would have waited: that open would have timed out, so the
// answer may not stand in for it.
void NoteByte(Request* r) {
  const uint64_t now = NowMs();
  if (r->ahead && WentOut(r) && now - r->clock.lastByteMs >= ReceiveTimeout(r->session)) r->late = true;
  r->clock.lastByteMs = now;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Request*>(user);
  size_t len = size * count;
  NoteByte(r);
  if (HeadersIn(r)) return len;  // trailers after a chunked body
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
  if (line.empty() && r->status >= 200 && !MayBeRepeated(r)) TakeHeaders(r);
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Request*>(user);
  size_t len = size * count;
  NoteByte(r);
  if (!HeadersIn(r) && r->status >= 200) TakeHeaders(r);
  if (len == 0) return 0;
  if (r->headersOnly) {
    // Fetched ahead for an open that reads no body: the bytes are dropped,
    // so the connection can serve again, up to the bound of a drained body.
    r->discarded += len;
    return r->discarded > kMaxDroppedBody ? 0 : len;
  }
  Session* s = r->session;
  if (r->stageLen == 0) r->stageStart = 0;
  const size_t room = r->holdCap > r->stageLen ? r->holdCap - r->stageLen : 0;
  // What is fetched ahead holds at most kMaxHeldBytes together.
  const bool heldFull = r->ahead && s->heldBytes + len > kMaxHeldBytes;
  if (len > room || heldFull) {
    if (r->stageLen > 0) {
      r->paused = true;
      r->refusedLen = len;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same chunk over again on resume
    }
    if (len > kMaxChunk) {
      r->chunkTooLarge = true;
      return 0;
    }
  }
  if (r->stageStart + r->stageLen + len > r->stage.size()) {
    if (r->stageStart > 0) {
      std::memmove(r->stage.data(), r->stage.data() + r->stageStart, r->stageLen);
      r->stageStart = 0;
    }
    // An empty buffer takes any chunk up to the bound; one fetched ahead
    // grows up to what it may hold.
    if (r->stageLen + len > r->stage.size())
      r->stage.resize(std::max(r->stageLen + len, std::min(2 * r->stage.size(), r->holdCap)));
  }
  std::memcpy(r->stage.data() + r->stageStart + r->stageLen, data, len);
  r->stageLen += len;
  if (r->ahead) s->heldBytes += len;
  return len;
}

// Called once the connection of an attempt or hop is up, right before the
// request goes out: from here on we wait for the server's bytes.
int OnRequestOut(void* user, char*, char*, int, int) {
  auto* r = static_cast<Request*>(user);
  if (r->state == TransferState::kConnecting) MoveTo(r, TransferState::kSent);
  r->clock.lastByteMs = NowMs();
  return CURL_PREREQFUNC_OK;
}

void ResetTransfer(Request* r) {
  r->block.clear();
  r->status = 0;
  r->headerBad = r->chunkTooLarge = false;
  if (r->ahead) r->session->heldBytes -= r->stageLen;
  r->stageStart = r->stageLen = 0;
  r->discarded = 0;
  r->paused = false;
  r->late = false;
  r->clock.aheadWaitedMs = r->clock.steppedMs = 0;
  r->result = CURLE_OK;
  r->failure = 0;
  MoveTo(r, TransferState::kIdle);
}

bool Attach(Request* r) {
  ResetTransfer(r);
  r->clock.lastByteMs = NowMs();
  if (curl_multi_add_handle(r->session->multi, r->easy) != CURLM_OK) return false;
  r->inMulti = true;
  MoveTo(r, TransferState::kConnecting);
  SetRunning(r, true);
  return true;
}

bool IsConnectFailure(const Request* r, CURLcode rc) {
  return rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && !WentOut(r));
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
    EndTransfer(r, rc);
    SetRunning(r, false);
  }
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


bool HeadersReady(const Request* r) { return HeadersIn(r); }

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
  TakeHeaders(r);
  r->result = CURLE_OK;
  return true;
}

}  // namespace

bool InsideEventHandlers() { return g_inEvents; }

DWORD ReceiveTimeout(const Session* s) {
  return s->receiveTimeoutMs ? s->receiveTimeoutMs : kDefaultTimeoutMs;
}

bool PerformTransfers(Session* s) {
  int running = 0;
  if (curl_multi_perform(s->multi, &running) != CURLM_OK) return false;
  CollectDone(s);
  return true;
}

void WaitForActivity(Session* s, uint64_t maxMs) {
  uint64_t wait = pfnPumpPlatformEvents ? std::min(maxMs, kEventSliceMs) : maxMs;
  curl_multi_poll(s->multi, nullptr, 0, static_cast<int>(std::max<uint64_t>(wait, 1)), nullptr);
  LetEventsThrough();
}

// An internationalized host by its punycode form ("bücher.example" is
// "xn--bcher-kva.example"), through libcurl's IDN conversion, which reads the
// name in the thread's character set: UTF-8 for the time of the call. `host`
// unchanged when it is plain ASCII or cannot be converted.
std::string PunycodeHost(const std::string& scheme, const std::string& host) {
  if (std::none_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return host;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return host;
  std::string out = host;
  const locale_t before = uselocale(utf8);
  if (CURLU* u = curl_url()) {
    char* ascii = nullptr;
    const std::string url = scheme + host + "/";
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &ascii, CURLU_PUNYCODE) == CURLUE_OK && ascii != nullptr)
      out = ascii;
    curl_free(ascii);
    curl_url_cleanup(u);
  }
  uselocale(before);
  return out;
}

std::string AsSent(std::string_view url) {
  // The scheme and the authority stay as written: an internationalized host
  // goes to libcurl, which asks for it by its punycode form. The path and the
  // query go as a browser sends them: controls, blanks, quotes, '<', '>',
  // '`' and every byte above 0x7F %-encoded (UTF-8 byte by byte), '{' and
  // '}' in the path, '\'' in the query; a '%' is kept, as browsers keep it.
  // The fragment is never sent.
  static const char kHex[] = "0123456789ABCDEF";
  // The authority is found where libcurl finds it: after the scheme that
  // starts the address and the one to three slashes it takes there
  // ("http:/host" is host "host"). A "://" further on is part of the path or
  // the query, and is encoded as such, so that the text sent splits into the
  // same host, path and query when it is read again.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t begin = 0;
  if (!url.empty() && letter(url[0])) {
    size_t n = 1;
    while (n < url.size() && (letter(url[n]) || (url[n] >= '0' && url[n] <= '9') || url[n] == '+' || url[n] == '-' ||
                              url[n] == '.'))
      ++n;
    if (n < url.size() && url[n] == ':') {
      size_t slashes = n + 1;
      while (slashes < url.size() && url[slashes] == '/') ++slashes;
      if (slashes > n + 1) begin = slashes;
    }
  }
  size_t from = begin == 0 ? 0 : url.find_first_of("/?#", begin);
  if (from == std::string_view::npos) from = url.size();
  std::string sent(url.substr(0, from));
  if (begin != 0) {
    // The host between a login and a port.
    size_t hostFrom = sent.rfind('@');
    hostFrom = hostFrom == std::string::npos || hostFrom < begin ? begin : hostFrom + 1;
    size_t hostTo = sent.find(':', hostFrom);
    if (hostTo == std::string::npos || sent[hostFrom] == '[') hostTo = sent.size();
    const std::string host = sent.substr(hostFrom, hostTo - hostFrom);
    const std::string ascii = PunycodeHost(sent.substr(0, begin), host);
    if (ascii != host) sent.replace(hostFrom, hostTo - hostFrom, ascii);
  }
  sent.reserve(url.size() + 16);
  bool query = false;
  for (size_t i = from; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '#') {
      sent.append(url.substr(i));
      break;
    }
    if (c == '?') query = true;
    const bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' ||
                        (!query && (c == '{' || c == '}')) || (query && c == '\'');
    if (encode) {
      sent += '%';
      sent += kHex[c >> 4];
      sent += kHex[c & 15];
    } else {
      sent += static_cast<char>(c);
    }
  }
  return sent;
}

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

// Creates the easy handle with everything but the headers, which Launch() sets.
bool Configure(Request* r, const std::string& url) {
  CURL* e = curl_easy_init();
  if (e == nullptr) return false;
  r->easy = e;
  Session* s = r->session;
  const std::string sent = AsSent(url);
  r->url = sent;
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
  // An answer compressed in an encoding libcurl knows is decoded, asked for
  // or not: the scanner reads the page as a browser shows it. None is
  // offered (the header libcurl would add is taken out in Launch): a
  // Content-Length then stays the size of the body, and a body cut short
  // hands on all that came.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r->follow ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Where a server offers HTTP/2, transfers to it share one connection.
  if (bstr::StartsNoCase(sent.c_str(), "https:")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  r->origin = OriginOf(sent.c_str());
  r->stage.resize(CURL_MAX_WRITE_SIZE);
  return true;
}

void Detach(Request* r) {
  if (r->inMulti) curl_multi_remove_handle(r->session->multi, r->easy);
  r->inMulti = false;
  SetRunning(r, false);
}

std::string OriginHost(const std::string& origin) {
  const size_t at = origin.find("://");
  std::string host = at == std::string::npos ? origin : origin.substr(at + 3);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.resize(colon);
  return host;
}

bool Launch(Request* r, const std::vector<std::string>& extra) {
  Detach(r);
  curl_slist_free_all(r->headerList);
  r->headerList = nullptr;
  if (&extra != &r->extra) r->extra = extra;
  std::vector<std::string> all = r->baseHeaders;
  all.insert(all.end(), r->extra.begin(), r->extra.end());
  all.emplace_back("Accept-Encoding:");
  // A request that libcurl lets follow redirects by itself (the login
  // retry) could carry them elsewhere: it gets none.
  if (!r->follow) {
    const std::string host = OriginHost(r->origin);
    for (const auto& [to, header] : r->session->hostHeaders) {
      if (to == host) all.push_back(header);
    }
  }
  for (const std::string& h : all) {
    curl_slist* next = curl_slist_append(r->headerList, h.c_str());
    if (next == nullptr) return false;
    r->headerList = next;
  }
  curl_easy_setopt(r->easy, CURLOPT_HTTPHEADER, r->headerList);
  r->attempts = 1;
  r->clock.waitedMs = 0;
  const Host& host = HostOf(r);
  r->aheadOverAtLaunch = host.aheadStarted - static_cast<uint64_t>(host.aheadRunning);
  return Attach(r);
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
  // An open that took over a transfer fetched ahead waits for its server as
  // long as it would have waited for its own: the silence before it took
  // over counts, until a byte comes.
  uint64_t start = NowMs();
  if (r->clock.silentMs != 0 && r->clock.lastByteMs == r->clock.silentSinceMs) start -= r->clock.silentMs;
  uint64_t prev = NowMs();
  for (;;) {
    if (!Advance(s)) return ERROR_INTERNET_INTERNAL_ERROR;
    uint64_t now = NowMs();
    // The budget runs from the first time a request went out; connecting is
    // bounded by the connect time-out and the number of attempts instead.
    if (WentOut(r) || r->clock.waitedMs > 0) r->clock.waitedMs += now - prev;
    prev = now;
    if (ready(r) || Ended(r)) return 0;
    if (Stopping() == InternetStop::kAll) return ERROR_INTERNET_OPERATION_CANCELLED;

    uint64_t wait = pfnPumpPlatformEvents ? kEventSliceMs : 1000;
    if (WentOut(r)) {
      uint64_t idle = now - std::max(start, r->clock.lastByteMs);
      if (idle >= recv || r->clock.waitedMs >= budget) return ERROR_INTERNET_TIMEOUT;
      wait = std::min({wait, recv - idle, budget - r->clock.waitedMs});
    }
    r->clock.silentMs = 0;  // counted in this wait
    if (curl_multi_poll(s->multi, nullptr, 0, static_cast<int>(std::max<uint64_t>(wait, 1)),
                        nullptr) != CURLM_OK)
      return ERROR_INTERNET_INTERNAL_ERROR;
    if (pfnPumpPlatformEvents) {
      const uint64_t before = NowMs();
      if (WentOut(r) || r->clock.waitedMs > 0) r->clock.waitedMs += before - prev;
      LetEventsThrough();
      prev = NowMs();
    }
  }
}

bool BodyReady(const Request* r) { return r->stageLen > 0; }

InternetStop Stopping() { return static_cast<InternetStop>(g_stop.load()); }

void WatchForStops(CURLM* multi, bool on) {
  std::lock_guard<std::mutex> lock(g_watchedMu);
  if (on) g_watched.push_back(multi);
  else g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), multi), g_watched.end());
}

// Waits for the final answer's headers. Returns 0 or the error code.
DWORD AwaitHeaders(Request* r) {
  DWORD err = Pump(r, HeadersReady);
  if (err == 0 && !HeadersIn(r)) {
    // Ended before the final headers were taken.
    err = MapResult(r, r->result);
    if (err == 0 && r->status >= 200) TakeHeaders(r);  // a last answer without a body
    else if (err == 0) err = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    else if (Ended(r) && TunnelWantsLogin(r)) err = 0;
  }
  if (err != 0) {
    Detach(r);
    r->failure = err;
  }
  return err;
}

// Waits for the final answer's headers and asks again as long as a 429 or
// 503's Retry-After allows. A 429 or 503 met while transfers fetched ahead
// ran on the server is asked again once, on its own there, as it would have
// been asked with no look-ahead. Returns 0 or the error code.
DWORD AwaitAnswer(Request* r) {
  // The attempt under way is the one asked alone on its server: the
  // look-ahead stays away from there until its headers are in.
  bool alone = false;
  for (;;) {
    if (r->state == TransferState::kDue) {
      if (!WaitUntilDue(r)) {
        // Cut short: the 429 or 503 is the answer, without its body.
        r->result = CURLE_OK;
        r->stageStart = r->stageLen = 0;
        r->paused = false;
        MoveTo(r, TransferState::kDone);
        return 0;
      }
      WaitForPlace(r->session, HostOf(r));
      if (!Launch(r, r->extra)) return ERROR_INTERNET_INTERNAL_ERROR;
    }
    const DWORD err = AwaitHeaders(r);
    if (alone) {
      HostOf(r).openWaiting = false;
      alone = false;
    }
    if (err != 0) return err;
    if (Judged(r)) return 0;  // looked at where it was fetched ahead
    if (ComesBackLater(r)) {
      MoveTo(r, TransferState::kDue);
      Detach(r);
      continue;
    }
    TakeJudged(r);
    if (r->askedAlone || !TurnedAwayAmongOthers(r)) return 0;
    r->askedAlone = true;
    Detach(r);
    Host& host = HostOf(r);
    host.openWaiting = true;  // nothing more fetched ahead there until its answer is in
    alone = true;
    WaitAlone(r->session, host);
    if (!Launch(r, r->extra)) {
      host.openWaiting = false;
      return ERROR_INTERNET_INTERNAL_ERROR;
    }
  }
}

// Lets a paused transfer go on; libcurl may hand its held chunk over at once.
void Resume(Request* r) {
  if (!r->paused) return;
  r->paused = false;
  r->clock.lastByteMs = NowMs();  // nothing came while paused: that was our wait, not the server's
  curl_easy_pause(r->easy, CURLPAUSE_CONT);
}

}  // namespace plat::inet

namespace plat {

void InternetStopWaits(InternetStop how) {
  int now = inet::g_stop.load();
  while (static_cast<int>(how) > now && !inet::g_stop.compare_exchange_weak(now, static_cast<int>(how))) {
  }
  // curl_multi_wakeup may be called from any thread: a wait in
  // curl_multi_poll returns at once and sees the stop.
  std::lock_guard<std::mutex> lock(inet::g_watchedMu);
  for (CURLM* multi : inet::g_watched) curl_multi_wakeup(multi);
}

void InternetResumeWaits() { inet::g_stop = static_cast<int>(InternetStop::kNone); }

InternetStop InternetWaitsStopped() { return inet::Stopping(); }

}  // namespace plat
