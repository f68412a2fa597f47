// An HTTP server on 127.0.0.1 for tests, and a port that nothing listens on.
//
// Include this header rather than <httplib.h>: the installed cpp-httplib is a
// prebuilt library whose classes change layout with the options below, so every
// file that uses it must see the same ones.
#pragma once

#if defined(CPPHTTPLIB_HTTPLIB_H) && !defined(CPPHTTPLIB_OPENSSL_SUPPORT)
#error "include support/test_server.h before <httplib.h>"
#endif
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <string>
#include <thread>

/// Serves the routes registered on http() from a background thread, on a free
/// port of 127.0.0.1, from Start() until it is destroyed.
class TestServer {
 public:
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Register routes here before Start().
  httplib::Server& http() { return server_; }

  // Binds and starts serving; returns once the server accepts connections.
  bool Start();

  int port() const { return port_; }

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  int listening_ = -1;
};

// A port of 127.0.0.1 held by this process with no listener: connects to it
// are refused.
int ClosedPort();
