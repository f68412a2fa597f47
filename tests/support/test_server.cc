#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/fixture_export.h"

TestServer::~TestServer() {
  if (testsupport::ExportingFixtures()) testsupport::NoteServer(port_, nullptr, "", false);
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool TestServer::Start() {
  // Without it the answer's header and body wait on each other's
  // acknowledgement on a kept-alive connection (Nagle against delayed ACK).
  server_.set_tcp_nodelay(true);
  if (testsupport::ExportingFixtures()) {
    server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      testsupport::RecordExchange(port_, req, res);
    });
  }
  server_.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_ = sock;
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) return false;
  // The library listens with a backlog of 5: a burst of new connections (a
  // client with several at once) would have its extra SYNs dropped and tried
  // again only a second later.
  if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  for (int i = 0; i < 500 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (testsupport::ExportingFixtures()) {
    testsupport::NoteServer(port_, nullptr, "a server with handlers of its own", true);
  }
  return server_.is_running();
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int ClosedPort() {
  // The socket stays bound, never listening, for the life of the test
  // process: a connect is refused, and no server of a parallel test can be
  // given the port in the meantime.
  static const int port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      return -1;
    }
    return static_cast<int>(ntohs(addr.sin_port));
  }();
  return port;
}
