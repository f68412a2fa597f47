// A forward proxy on 127.0.0.1 for tests, which asks for a login of its own
// and records what every request carried.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// Answers plain http requests (an absolute address as the target) and
/// CONNECT requests from background threads, each connection kept alive
/// between requests as a proxy would. A request without the right
/// Proxy-Authorization (Basic, for `login`) gets 407 with a Basic challenge.
/// An authorized http request is answered by `answer` (200 "via proxy" when
/// unset) on behalf of the server it names; an authorized CONNECT gets 200 and
/// its connection is closed, as no tunnel is opened.
class ForwardProxy {
 public:
  struct Seen {
    std::string method, target;
    std::string proxyAuthorization;  // the header's value, empty when absent
    std::string authorization;
  };
  struct Answer {
    int status = 200;
    std::string headers;  // extra header lines, each ending in CR LF
    std::string body = "via proxy";
  };

  // `login` is "user:password".
  explicit ForwardProxy(std::string login);
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  // Set before the first request.
  std::function<Answer(const Seen&)> answer;

  bool ok() const { return port_ > 0; }
  // "http://127.0.0.1:PORT", for http_proxy.
  std::string Url() const;
  std::vector<Seen> Requests();
  // How many requests carried the right Proxy-Authorization.
  int Authorized();

 private:
  void Serve();
  void Talk(int fd);

  std::string expected_;  // "Basic " and the base64 of the login
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// The base64 of `text`, as a Basic login is sent.
std::string Base64(const std::string& text);

}  // namespace testsupport
