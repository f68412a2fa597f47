/*
 * Accepts loopback connections on one background thread and runs the callback on that same thread,
 * so a second client waits in the backlog until the first is done. The constructor opens the
 * socket before starting the thread, and the destructor stops the thread before closing the
 * socket.
 */
#include "support/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "support/fixture_export.h"

namespace testsupport {

SocketServer::SocketServer(std::function<void(int)> serve, int backlog) : serve_(std::move(serve)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 asks for a free port, read back by getsockname; on failure port_ stays -1 and no thread
  // runs.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  if (ExportingFixtures()) NoteServer(port_, nullptr, "a bare socket server", true);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waking every 50 ms lets the loop see stop_ without a client.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      serve_(c);
      ::close(c);
    }
  });
}

SocketServer::~SocketServer() {
  if (ExportingFixtures()) NoteServer(port_, nullptr, "", false);
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string SocketServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport
