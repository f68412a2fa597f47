// The HTTP layer's handling of a server's answer, over arbitrary bytes: a
// server of its own on 127.0.0.1 sends the input as the whole answer (status
// line, headers, body) to every request, then closes the connection. The
// open (with the Retry-After re-asks of a 429 or 503), the queries of the
// status, the header block, Content-Length and Location, the read of the
// body and the check's redirect step must keep to their bounds and to what
// they promise, whatever the server says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/pagecheck.h"
#include "state/globals.h"
#include "fuzz_support.h"
#include "platform/winapi.h"

using fuzzsupport::Require;

namespace {

/// Answers every connection with the current input, whatever was asked.
class Answerer {
 public:
  Answerer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    Require(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                ::listen(fd_, 16) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
            "no server");
    port_ = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();
  }
  void Set(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_.assign(reinterpret_cast<const char*>(data), size);
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request, up to its blank line (or what comes within a second).
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mu_);
        answer = answer_;
      }
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string answer_;
};

void SetOption(plat::DWORD option, plat::DWORD value) {
  Require(plat::InternetSetOption(hOpen, option, &value, sizeof value) != 0, "an option is refused");
}

// Everything asked of one answer.
void Examine(const std::string& url, plat::DWORD flags) {
  plat::HINTERNET req = plat::InternetOpenUrl(hOpen, url.c_str(), nullptr, 0, flags, 0);
  if (req == nullptr) {
    const plat::DWORD code = plat::GetLastError();
    char text[251];
    Require(plat::FormatInetMessage(code, text, sizeof text) > 0 || code < 12000, "a failed open has no text");
    return;
  }
  plat::DWORD status = 0;
  plat::DWORD size = sizeof status;
  Require(plat::HttpQueryInfo(req, plat::HTTP_QUERY_STATUS_CODE | plat::HTTP_QUERY_FLAG_NUMBER, &status, &size,
                              nullptr) != 0,
          "an open answer has no status");
  Require(status <= 999, "a status of more than three digits");

  // The header block: text without a zero byte, its lines ending CR LF.
  plat::DWORD need = 0;
  plat::HttpQueryInfo(req, plat::HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &need, nullptr);
  Require(need > 0 && need <= 256 * 1024 + 1, "the header block is not bounded");
  std::string block(need, '\0');
  size = need;
  Require(plat::HttpQueryInfo(req, plat::HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &size, nullptr) != 0,
          "the header block cannot be read in the size it asked for");
  block.resize(size);
  Require(block.find('\0') == std::string::npos, "a zero byte in the header block");
  Require(block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0, "the header block ends mid-line");

  // Content-Length: as a number only when it is all digits.
  std::string length(block.size() + 1, '\0');
  size = static_cast<plat::DWORD>(length.size());
  const bool lengthText =
      plat::HttpQueryInfo(req, plat::HTTP_QUERY_CONTENT_LENGTH, length.data(), &size, nullptr) != 0;
  if (lengthText) length.resize(size);
  uint64_t n = 0;
  size = sizeof n;
  const bool lengthNumber = plat::HttpQueryInfo(req, plat::HTTP_QUERY_CONTENT_LENGTH | plat::HTTP_QUERY_FLAG_NUMBER64,
                                                &n, &size, nullptr) != 0;
  Require(!lengthNumber || lengthText, "a length number without its header");
  if (lengthNumber)
    Require(!length.empty() && length.find_first_not_of("0123456789") == std::string::npos,
            "a length number from no number");

  // The redirect step as the check takes it: a Location that fits szBuf's
  // usable characters, resolved by the program's rule.
  char location[kSzBufUsable];
  size = sizeof location;
  if (plat::HttpQueryInfo(req, plat::HTTP_QUERY_LOCATION, location, &size, nullptr)) {
    Require(size < sizeof location && std::memchr(location, 0, sizeof location) != nullptr,
            "a Location past its buffer");
    char target[2048];
    if (plat::pfnRedirectTarget != nullptr && plat::pfnRedirectTarget(url.c_str(), location, target, sizeof target)) {
      Require(std::strlen(target) < kUrlCap, "a redirect target longer than an address");
      plat::WebAddress to;
      char origin[300];
      Require(plat::InternetSplitUrl(target, &to) == plat::InternetUrlOrigin(target, origin, sizeof origin),
              "the target's split and origin disagree");
    }
  } else {
    Require(size > sizeof location || plat::GetLastError() != ENOBUFS, "a Location that fits is refused");
  }

  // The body, read through, bounded.
  char chunk[kReadBlock];
  uint64_t total = 0;
  plat::DWORD got = 0;
  while (total < (2u << 20) && plat::InternetReadFile(req, chunk, sizeof chunk, &got) && got > 0) {
    Require(got <= sizeof chunk, "a read past its buffer");
    total += got;
  }
  Require(plat::InternetCloseHandle(req) != 0, "the answer cannot be closed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Answerer* server = [] {
    // Straight to our own server: no proxy from the environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
    hOpen = plat::InternetOpen("fuzz", 0, nullptr, nullptr, 0);
    Require(hOpen != nullptr, "no HTTP session");
    nConnections = 1;
    InternetInitConnections();  // the program's redirect rule
    SetOption(plat::INTERNET_OPTION_CONNECT_TIMEOUT, 2000);
    SetOption(plat::INTERNET_OPTION_RECEIVE_TIMEOUT, 2000);
    SetOption(plat::INTERNET_OPTION_CONNECT_RETRIES, 1);
    // A Retry-After of 0 is asked again at once; anything longer is not
    // waited for.
    SetOption(plat::INTERNET_OPTION_RETRY_WAIT_LIMIT, 0);
    return new Answerer;
  }();
  server->Set(data, size < 65536 ? size : 65536);
  const plat::DWORD flags = plat::INTERNET_FLAG_RELOAD | plat::INTERNET_FLAG_NO_CACHE_WRITE |
                            plat::INTERNET_FLAG_NO_AUTO_REDIRECT;
  Examine(server->Url("/dir/page.htm"), flags);
  // As an image: kept for the run, its body never read.
  Examine(server->Url("/dir/pic.gif"), flags | plat::INTERNET_FLAG_KEEP_ANSWER | plat::INTERNET_FLAG_NO_BODY);
  plat::InternetForgetAnswers(hOpen);
  return 0;
}
