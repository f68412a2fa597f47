// A bare TCP server on 127.0.0.1, for answers no HTTP library would give:
// doors that slam, bodies cut short, connections reset or held silent.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

/// Accepts connections on a free port of 127.0.0.1 from a background thread
/// and hands each, in turn, to `serve`, closing it when `serve` returns. A
/// `serve` that waits looks at stopping() so that the server can go away.
/// Declare it after whatever `serve` uses: it stops first.
class SocketServer {
 public:
  explicit SocketServer(std::function<void(int connection)> serve, int backlog = 8);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // -1 when no port could be listened on.
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;
  bool stopping() const { return stop_; }

 private:
  std::function<void(int)> serve_;
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
