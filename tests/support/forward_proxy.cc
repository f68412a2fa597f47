/*
 * Runs a small HTTP proxy on loopback, with one thread accepting and one more per connection. The
 * constructor opens the socket and starts Serve, which gives every accepted connection to Talk.
 * Talk cuts request heads out of the byte stream, logs each under the mutex and then picks the
 * reply, while Requests and Authorized read that same log under the same lock. The `answer`
 * callback is read without the lock, possibly from several threads at once. Shutdown rests on the
 * stop flag, which the waiting loops look at between short polls.
 */
#include "support/forward_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/fixture_export.h"

namespace testsupport {

std::string Base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes become four digits of 6 bits: "a:b" is 61 3A 62 in hex, which splits into 24, 19,
  // 41, 34 and gives "YTpi".
  for (; i + 2 < text.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                 static_cast<unsigned char>(text[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kDigits[(n >> k) & 63];
  }
  // One leftover byte gives two digits and "==", so "a" becomes "YQ=="; two give three digits and
  // a single "=".
  if (i < text.size()) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

ForwardProxy::ForwardProxy(std::string login) : expected_("Basic " + Base64(login)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still 0, so bind picks a free one and getsockname reads it back. On
  // failure port_ stays -1, ok() is false and no thread starts.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  if (ExportingFixtures()) NoteServer(port_, nullptr, "a forward proxy", true);
  thread_ = std::thread([this] { Serve(); });
}

ForwardProxy::~ForwardProxy() {
  if (ExportingFixtures()) NoteServer(port_, nullptr, "", false);
  // The flag goes up first so that the join can finish, and the listening socket is closed only
  // once no thread polls it.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string ForwardProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ForwardProxy::Seen> ForwardProxy::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

int ForwardProxy::Authorized() {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const Seen& s : seen_) n += s.proxyAuthorization == expected_ ? 1 : 0;
  return n;
}

void ForwardProxy::Serve() {
  std::vector<std::thread> talks;
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms limit bounds how long a stop request can go unnoticed when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    talks.emplace_back([this, c] {
      Talk(c);
      ::close(c);
    });
  }
  // Joining here means the destructor's single join also waits for every Talk, so none outlives
  // the object it uses.
  for (std::thread& t : talks) t.join();
}

namespace {

// The value of header `name` in a request head, or the empty text.
std::string Header(const std::string& head, const char* name) {
  const size_t n = std::strlen(name);
  // Each candidate starts right after a CR LF, which skips the request line and keeps
  // "Authorization" from matching inside "Proxy-Authorization".
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    if (head.size() >= at + 2 + n + 1 && strncasecmp(head.c_str() + at + 2, name, n) == 0 &&
        head[at + 2 + n] == ':') {
      size_t from = at + 2 + n + 1;
      while (from < head.size() && head[from] == ' ') ++from;
      return head.substr(from, head.find("\r\n", from) - from);
    }
  }
  return "";
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return; a SIGPIPE would end the whole
    // test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void ForwardProxy::Talk(int fd) {
  std::string in;
  while (!stop_) {
    size_t end;
    // The buffer is searched before polling, since one read may already have brought in the next
    // request.
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) return;
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      in.append(chunk, static_cast<size_t>(n));
    }
    // The head keeps the CR LF of its last header line, which Header needs to find that value's
    // end; the blank line is dropped from the buffer.
    const std::string head = in.substr(0, end + 2);
    in.erase(0, end + 4);
    Seen seen;
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    seen.method = head.substr(0, sp1);
    seen.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    seen.proxyAuthorization = Header(head, "Proxy-Authorization");
    seen.authorization = Header(head, "Authorization");
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(seen);
    }
    // The connection stays open after a 407, so the client can repeat the request with its login
    // on it.
    if (seen.proxyAuthorization != expected_) {
      if (!SendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                       "Proxy-Authenticate: Basic realm=\"test proxy\"\r\nContent-Length: 0\r\n\r\n"))
        return;
      continue;
    }
    if (seen.method == "CONNECT") {
      SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
      return;
    }
    Answer a = answer ? answer(seen) : Answer{};
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Answer\r\n" + a.headers +
                      "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
    if (!SendAll(fd, out)) return;
  }
}

}  // namespace testsupport
