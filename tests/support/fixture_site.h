// A small HTTP site on 127.0.0.1 whose pages the tests write: what the page
// check, the crawls and lintrove-cli are run against.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_server.h"

namespace testsupport {

/// A site served on 127.0.0.1 from a background thread: pages by path (the
/// request's path with its query), everything else 404 with an empty body.
/// Pages may be added while it runs. Every request's path is recorded.
class FixtureSite {
 public:
  struct Page {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool unsized = false;     // sent chunked, without a Content-Length
    std::string credentials;  // "user:password": 401 without them
    int delayMs = 0;          // the answer waits this long
    int busyAnswers = 0;      // the first requests (since ForgetHits) get a 429...
    std::string retryAfter;   // ...with this Retry-After, when not empty
    int trickleMs = 0;        // the body comes in pieces of 8 bytes, this long apart (sent chunked)
    bool endless = false;     // the body is sent again and again, without end
    int crowdedAbove = 0;     // a 429 while more requests than this are being answered at once
    std::string contentType = "text/html";  // empty: the answer has no Content-Type
  };

  FixtureSite();
  ~FixtureSite();

  void Add(const std::string& path, const std::string& body);
  void Add(const std::string& path, const Page& page);
  // A 302 to `location`.
  void Redirect(const std::string& path, const std::string& location);

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const { return server_.Url(path); }
  int port() const { return server_.port(); }
  std::vector<std::string> Hits();
  // Every page, by path, as added.
  std::map<std::string, Page> Pages();
  // How many requests asked for a path that begins with `prefix`.
  int Count(const std::string& prefix);
  // How many requests for `path` carried its page's credentials.
  int Authorized(const std::string& path);
  // Every Authorization header received, as sent.
  std::vector<std::string> Authorizations();
  // The most requests the site was answering at one moment.
  int MostAtOnce() const { return most_; }
  // Counts and logs start again from nothing.
  void ForgetHits();

  // Called on the server thread for each request, before it is answered.
  std::function<void(const std::string& path)> onRequest;

 private:
  std::mutex mu_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> hits_;
  std::vector<std::string> authorizations_;
  std::map<std::string, int> authorized_;
  std::map<std::string, int> served_;  // per path, for the busy answers
  std::atomic<int> now_{0};
  std::atomic<int> most_{0};
  TestServer server_;  // last: stopped before anything its handler uses goes
};

}  // namespace testsupport
