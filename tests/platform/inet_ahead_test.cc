// The HTTP layer's look-ahead, kept answers and politeness, against real
// servers on 127.0.0.1 that count what they are asked and how much at once.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bstr.h"
#include "platform/winapi.h"

using namespace plat;

namespace {

constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD kImage = kFlags | INTERNET_FLAG_KEEP_ANSWER | INTERNET_FLAG_NO_BODY;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  return s;
}

/// How many transfers are served at once, and the most seen.
struct AtOnce {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int n = ++now;
    int seen = most;
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void Leave() { --now; }
};

/// A server that counts the requests for each path and the transfers it
/// serves at once (also over several servers, through `together`).
class CountingServer {
 public:
  explicit CountingServer(AtOnce* together = nullptr) : together_(together) {
    using httplib::Request;
    using httplib::Response;
    auto& http = server_.http();
    // One request per connection: no idle connection keeps a worker
    // waiting when the server goes away.
    http.set_keep_alive_max_count(1);
    http.Get(R"(/page/(\d+))", [this](const Request& req, Response& res) {
      Hit(req);
      res.set_content(Pattern(std::stoul(req.matches[1])), "application/octet-stream");
    });
    // Waits the given milliseconds before it answers.
    http.Get(R"(/delay/(\d+)/.*)", [this](const Request& req, Response& res) {
      Hit(req);
      InFlight flight(this);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
      res.set_content("late", "text/plain");
    });
    // The first N requests of the path get a 429 (or 503) with the given
    // Retry-After ("-" for none), every later one a 200.
    http.Get(R"(/busy/(\d+)/(\d+)/([^/]+)/.*)", [this](const Request& req, Response& res) {
      if (Hit(req) > std::stoi(req.matches[1])) {
        res.set_content("free now", "text/plain");
        return;
      }
      res.status = std::stoi(req.matches[2]);
      if (req.matches[3] != "-") res.set_header("Retry-After", Unescape(req.matches[3]));
      res.set_content("busy", "text/plain");
    });
    // The first request's body breaks off; later ones are whole.
    http.Get("/breaks", [this](const Request& req, Response& res) {
      const bool first = Hit(req) == 1;
      res.set_content_provider(1000, "text/plain", [first](size_t offset, size_t, httplib::DataSink& sink) {
        if (first && offset > 0) return false;
        const std::string half = Pattern(500);
        sink.write(half.data(), half.size());
        return true;
      });
    });
    // /hop/N: a 302 to /hop/N-1, and /hop/0 a page.
    http.Get(R"(/hop/(\d+))", [this](const Request& req, Response& res) {
      Hit(req);
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("landed", "text/plain");
      } else {
        res.set_redirect("/hop/" + std::to_string(n - 1), 302);
      }
    });
    http.Get("/missing.gif", [this](const Request& req, Response& res) {
      Hit(req);
      res.status = 404;
      res.set_content("no such image", "text/plain");
    });
    http.Get("/pic.gif", [this](const Request& req, Response& res) {
      Hit(req);
      res.set_content(Pattern(3000), "image/gif");
    });
    EXPECT_TRUE(server_.Start());
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  int Count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_[path];
  }
  int Total() {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (auto& [path, count] : hits_) n += count;
    return n;
  }
  int MostAtOnce() const { return mine_.most; }

 private:
  struct InFlight {
    explicit InFlight(CountingServer* s) : s_(s) {
      s_->mine_.Enter();
      if (s_->together_) s_->together_->Enter();
    }
    ~InFlight() {
      s_->mine_.Leave();
      if (s_->together_) s_->together_->Leave();
    }
    CountingServer* s_;
  };
  static std::string Unescape(std::string v) {
    std::replace(v.begin(), v.end(), '_', ' ');
    return v;
  }
  int Hit(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu_);
    return ++hits_[req.path];
  }

  AtOnce* together_;
  AtOnce mine_;
  std::mutex mu_;
  std::map<std::string, int> hits_;
  TestServer server_;  // last: stopped before what its handlers use
};

class InetAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = InternetOpen("LintroveTest/1.23", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) SetOption(option, 3000);
    SetOption(INTERNET_OPTION_CONNECT_RETRIES, 1);
  }
  void TearDown() override {
    pfnWaitingForHost = nullptr;
    InternetCloseHandle(session_);
  }

  void SetOption(DWORD option, DWORD value) {
    ASSERT_TRUE(InternetSetOption(session_, option, &value, sizeof value));
  }
  void Connections(DWORD n) { SetOption(INTERNET_OPTION_MAX_CONNS_PER_SERVER, n); }

  // Lets the transfers run until `done` holds (at most 3 s).
  template <typename Pred>
  void AdvanceUntil(Pred done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      InternetAdvanceTransfers(session_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  struct Answer {
    bool opened = false;
    DWORD error = 0;
    DWORD status = 0;
    std::string headers;
    std::string body;
  };
  Answer Open(const std::string& url, DWORD flags = kFlags, bool readBody = true) {
    Answer a;
    HINTERNET req = InternetOpenUrl(session_, url.c_str(), nullptr, 0, flags, 0);
    if (req == nullptr) {
      a.error = GetLastError();
      return a;
    }
    a.opened = true;
    DWORD size = sizeof a.status;
    HttpQueryInfo(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &a.status, &size, nullptr);
    char block[8192];
    size = sizeof block;
    if (HttpQueryInfo(req, HTTP_QUERY_RAW_HEADERS_CRLF, block, &size, nullptr)) {
      a.headers.assign(block, size);
      // The date moves on from one answer to the next.
      const size_t date = a.headers.find("Date: ");
      if (date != std::string::npos) a.headers.erase(date, a.headers.find("\r\n", date) + 2 - date);
    }
    char chunk[7000];
    DWORD got = 0;
    while (readBody && InternetReadFile(req, chunk, sizeof chunk, &got) && got > 0) a.body.append(chunk, got);
    EXPECT_TRUE(InternetCloseHandle(req));
    return a;
  }

  HINTERNET session_ = nullptr;
};

// At every setting, a 429 or 503 whose Retry-After allows it is asked again,
// at most three times, and the last answer is the open's; a Retry-After of
// more than a minute, or none, is the answer.
TEST_F(InetAheadTest, RetryAfterIsWaitedForAndAskedAgain) {
  struct Case {
    const char* name;
    DWORD connections;
    const char* path;  // /busy/<busy answers>/<status>/<Retry-After>/
    DWORD status;
    int requests;
  } cases[] = {
      {"two waits then free", 1, "/busy/2/429/0/a", 200, 3},
      {"503 too", 1, "/busy/1/503/0/b", 200, 2},
      {"a date already past", 1, "/busy/1/429/Sun,_06_Nov_1994_08:49:37_GMT/c", 200, 2},
      {"at most three times", 1, "/busy/9/429/0/d", 429, 4},
      {"more than a minute", 1, "/busy/9/429/61/e", 429, 1},
      {"none: the answer", 1, "/busy/9/503/-/f", 503, 1},
      {"fetched ahead, the same", 4, "/busy/2/429/0/g", 200, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingServer server;
    Connections(c.connections);
    if (c.connections > 1) {
      ASSERT_TRUE(InternetPrefetchUrl(session_, server.Url(c.path).c_str(), kFlags, 100000));
      AdvanceUntil([&] { return server.Count(c.path) == c.requests; });
    }
    Answer a = Open(server.Url(c.path));
    ASSERT_TRUE(a.opened) << a.error;
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(server.Count(c.path), c.requests);
  }
}

// A run waits for one server's Retry-After only so long in all (here 2.5 s
// where a run has 120): the wait that would go past it is not made, that
// server's answers are taken as they come from then on, and that is said
// once. The time is the wall time waited, whatever the requests.
TEST_F(InetAheadTest, RetryAfterWaitsForOneServerAreBounded) {
  static std::vector<std::pair<std::string, DWORD>> said;
  said.clear();
  pfnWaitLimitReached = [](const char* host, DWORD seconds) { said.emplace_back(host, seconds); };
  for (DWORD connections : {1u, 4u}) {
    SCOPED_TRACE(connections);
    said.clear();
    CountingServer server, other;
    Connections(connections);
    SetOption(INTERNET_OPTION_RETRY_WAIT_LIMIT, 2500);
    const auto start = std::chrono::steady_clock::now();
    // Waits 1 s twice; the third second would pass the limit.
    EXPECT_EQ(Open(server.Url("/busy/9/429/1/a")).status, 429u);
    EXPECT_EQ(server.Count("/busy/9/429/1/a"), 3);
    // Taken as it comes, at once; another server still gets its wait.
    EXPECT_EQ(Open(server.Url("/busy/9/503/1/b")).status, 503u);
    EXPECT_EQ(server.Count("/busy/9/503/1/b"), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 2.5);
    EXPECT_EQ(Open(other.Url("/busy/1/429/1/c")).status, 200u);
    EXPECT_EQ(said, (std::vector<std::pair<std::string, DWORD>>{{server.Host(), 2}}));
    // A new run waits again.
    InternetForgetAnswers(session_);
    EXPECT_EQ(Open(server.Url("/busy/1/429/1/d")).status, 200u);
    EXPECT_EQ(server.Count("/busy/1/429/1/d"), 2);
  }
  pfnWaitLimitReached = nullptr;
}

// An image or a redirect target (an open that keeps its answer) still
// turned away after its waits is asked again by a later open, once, without
// waiting again, at any number of connections; in a new run it is waited
// for again.
TEST_F(InetAheadTest, ATurnedAwayImageIsNotWaitedForAgain) {
  for (DWORD connections : {1u, 4u}) {
    SCOPED_TRACE(connections);
    CountingServer server;
    Connections(connections);
    const std::string image = server.Url("/busy/99/429/0/pic.gif");
    EXPECT_EQ(Open(image, kImage, false).status, 429u);
    EXPECT_EQ(server.Count("/busy/99/429/0/pic.gif"), 4) << "asked again three times";
    if (connections > 1) {
      ASSERT_TRUE(InternetPrefetchUrl(session_, image.c_str(), kFlags, 0));
      AdvanceUntil([] { return false; });
      EXPECT_EQ(server.Count("/busy/99/429/0/pic.gif"), 4) << "not fetched ahead";
    }
    for (int page = 0; page < 2; ++page) EXPECT_EQ(Open(image, kImage, false).status, 429u);
    EXPECT_EQ(server.Count("/busy/99/429/0/pic.gif"), 6) << "once on each page";
    InternetForgetAnswers(session_);
    EXPECT_EQ(Open(image, kImage, false).status, 429u);
    EXPECT_EQ(server.Count("/busy/99/429/0/pic.gif"), 10);
  }
}

// A transfer fetched ahead that falls silent for the time-out is dropped and
// never fetched ahead again in the run (a page that shows the image again,
// a BASE that moves the queue): the open asks once, live. A new run may
// fetch it ahead again.
TEST_F(InetAheadTest, WhatFellSilentAheadIsNotFetchedAheadAgain) {
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 500);
  CountingServer server;
  Connections(4);
  const std::string url = server.Url("/delay/1500/pic.gif");
  for (int hint = 0; hint < 3; ++hint) {
    InternetPrefetchUrl(session_, url.c_str(), kImage, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until) {
      InternetAdvanceTransfers(session_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    InternetCancelPrefetch(session_);  // as a Suspend or a moved base does
  }
  EXPECT_EQ(server.Count("/delay/1500/pic.gif"), 1) << "fetched ahead once";
  EXPECT_EQ(Open(url, kImage, false).error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_EQ(server.Count("/delay/1500/pic.gif"), 2) << "the open's own";
  InternetForgetAnswers(session_);
  InternetPrefetchUrl(session_, url.c_str(), kImage, 0);
  AdvanceUntil([&] { return server.Count("/delay/1500/pic.gif") == 3; });
  EXPECT_EQ(server.Count("/delay/1500/pic.gif"), 3);
}

// The wait is said, with the host, while it lasts.
TEST_F(InetAheadTest, AWaitForAHostIsSaid) {
  static std::vector<std::pair<std::string, DWORD>> said;
  said.clear();
  pfnWaitingForHost = [](const char* host, DWORD seconds) { said.emplace_back(host, seconds); };
  CountingServer server;
  const auto start = std::chrono::steady_clock::now();
  Answer a = Open(server.Url("/busy/1/429/1/wait"));
  EXPECT_EQ(a.status, 200u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(said, (std::vector<std::pair<std::string, DWORD>>{{server.Host(), 1}, {server.Host(), 0}}));
}

// An answer fetched ahead, whole or still under way, is the open's: the same
// status, headers and body, and no second request.
TEST_F(InetAheadTest, AnAnswerFetchedAheadIsTheOpensOwn) {
  CountingServer server;
  Connections(1);
  const Answer live = Open(server.Url("/page/300000"));
  Connections(4);
  struct Case {
    const char* name;
    DWORD hold;        // body bytes held ahead
    bool waitForIt;    // the answer is in before the open
  } cases[] = {
      {"whole", 400000, true},
      {"held in part, the rest read by the open", 20000, true},
      {"still under way", 400000, false},
  };
  int requests = server.Count("/page/300000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(InternetPrefetchUrl(session_, server.Url("/page/300000").c_str(), kFlags, c.hold));
    if (c.waitForIt) {
      AdvanceUntil([&] { return server.Count("/page/300000") == requests + 1; });
      for (int i = 0; i < 50; ++i) {
        InternetAdvanceTransfers(session_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const Answer a = Open(server.Url("/page/300000"));
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers, live.headers);
    EXPECT_TRUE(a.body == live.body) << a.body.size();
    EXPECT_EQ(server.Count("/page/300000"), ++requests);
  }
}

// Only a whole answer is handed on: a body that broke off, a refused
// connection, and an answer fetched without its body for an open that reads
// one are left, and the open asks for itself.
TEST_F(InetAheadTest, WhatCannotServeIsDroppedAndTheOpenAsksItself) {
  CountingServer server;
  Connections(4);
  ASSERT_TRUE(InternetPrefetchUrl(session_, server.Url("/breaks").c_str(), kFlags, 100000));
  AdvanceUntil([&] { return server.Count("/breaks") == 1; });
  for (int i = 0; i < 100; ++i) InternetAdvanceTransfers(session_), std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Answer a = Open(server.Url("/breaks"));
  EXPECT_EQ(a.body, Pattern(500) + Pattern(500));
  EXPECT_EQ(server.Count("/breaks"), 2);

  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
  ASSERT_TRUE(InternetPrefetchUrl(session_, refused.c_str(), kFlags, 100000));
  a = Open(refused);
  EXPECT_FALSE(a.opened);
  EXPECT_EQ(a.error, ERROR_INTERNET_CANNOT_CONNECT);

  ASSERT_TRUE(InternetPrefetchUrl(session_, server.Url("/page/10").c_str(), kFlags, 0));
  AdvanceUntil([&] { return server.Count("/page/10") == 1; });
  a = Open(server.Url("/page/10"));
  EXPECT_EQ(a.body, Pattern(10));
  EXPECT_EQ(server.Count("/page/10"), 2);
}

// A redirect fetched ahead brings its target ahead too, hop by hop, where
// the program's rule (pfnRedirectTarget) resolves it, and only there.
TEST_F(InetAheadTest, RedirectTargetsAreFetchedAheadToo) {
  // The rule here: a Location is a path on the server that answered it; the
  // one to /hop/0 is refused.
  static bool refuseLast;
  pfnRedirectTarget = [](const char* from, const char* location, char* out, size_t cap) {
    const std::string origin(from, std::strchr(std::strstr(from, "://") + 3, '/') - from);
    if (refuseLast && std::strcmp(location, "/hop/0") == 0) return false;
    return bstr::CopyP(out, cap, (origin + location).c_str());
  };
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    refuseLast = refuse;
    CountingServer server;
    Connections(4);
    ASSERT_TRUE(InternetPrefetchUrl(session_, server.Url("/hop/2").c_str(), kFlags, 100000));
    AdvanceUntil([&] { return server.Count("/hop/1") == 1; });
    if (!refuse) {
      AdvanceUntil([&] { return server.Count("/hop/0") == 1; });
      EXPECT_EQ(server.Count("/hop/0"), 1) << "fetched ahead";
    }
    for (const char* hop : {"/hop/2", "/hop/1"}) EXPECT_EQ(Open(server.Url(hop)).status, 302u) << hop;
    EXPECT_EQ(server.Count("/hop/0"), refuse ? 0 : 1) << "a target the rule refuses is never fetched ahead";
    InternetForgetAnswers(session_);
  }
  pfnRedirectTarget = nullptr;
}

// With more than one connection, an answer opened to be kept is given again
// to a later open that reads no body of it, without a request; a 200 whose
// body is read is always asked for. With one connection nothing is kept;
// forgetting starts afresh.
TEST_F(InetAheadTest, KeptAnswersStandInForRequestsThatReadNoBody) {
  for (DWORD connections : {1u, 4u}) {
    SCOPED_TRACE(connections);
    CountingServer server;
    Connections(connections);
    const Answer first = Open(server.Url("/pic.gif"), kImage, false);
    const Answer again = Open(server.Url("/pic.gif"), kImage);
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.headers, first.headers);
    EXPECT_EQ(again.body, connections == 1 ? Pattern(3000) : "");
    const DWORD redirectHop = kFlags | INTERNET_FLAG_KEEP_ANSWER;
    EXPECT_EQ(Open(server.Url("/missing.gif"), redirectHop).status, 404u);
    EXPECT_EQ(Open(server.Url("/missing.gif"), redirectHop).status, 404u);
    EXPECT_EQ(Open(server.Url("/page/5"), redirectHop).body, Pattern(5));
    EXPECT_EQ(Open(server.Url("/page/5"), redirectHop).body, Pattern(5));
    const int once = connections == 1 ? 2 : 1;
    EXPECT_EQ(server.Count("/pic.gif"), once);
    EXPECT_EQ(server.Count("/missing.gif"), once);
    EXPECT_EQ(server.Count("/page/5"), 2);

    InternetForgetAnswers(session_);
    Open(server.Url("/pic.gif"), kImage);
    EXPECT_EQ(server.Count("/pic.gif"), once + 1);
  }
}

// Per server at most `connections` transfers at once, over all servers at
// most four times that, and they do run side by side.
TEST_F(InetAheadTest, TransfersAtOnceStayWithinTheLimits) {
  AtOnce together;
  std::vector<std::unique_ptr<CountingServer>> servers;
  for (int i = 0; i < 5; ++i) servers.push_back(std::make_unique<CountingServer>(&together));
  Connections(2);
  std::vector<std::string> urls;
  for (int k = 0; k < 6; ++k) {
    for (auto& server : servers) urls.push_back(server->Url("/delay/40/" + std::to_string(k)));
  }
  for (const std::string& url : urls) InternetPrefetchUrl(session_, url.c_str(), kFlags, 1000);
  for (const std::string& url : urls) EXPECT_EQ(Open(url).body, "late");
  for (auto& server : servers) {
    EXPECT_LE(server->MostAtOnce(), 2);
    EXPECT_EQ(server->Total(), 6);
  }
  EXPECT_LE(together.most, 8);
  EXPECT_GT(together.most, 2) << "transfers ran one after the other";
}

// A transfer fetched ahead that holds all it may (a page longer than its
// scan limit) stays paused: an open's wait meanwhile leaves the processor
// alone instead of handing it the chunk it refused again and again.
TEST_F(InetAheadTest, AFullTransferFetchedAheadWaitsWithoutSpinning) {
  CountingServer server;
  Connections(8);
  const std::string page = server.Url("/page/300000");
  ASSERT_TRUE(InternetPrefetchUrl(session_, page.c_str(), kFlags, 100001));
  int steps = 0;
  AdvanceUntil([&] { return ++steps > 200; });
  const std::clock_t before = std::clock();
  EXPECT_EQ(Open(server.Url("/delay/1000/wait")).body, "late");
  const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_LT(cpuSeconds, 0.5) << "the wait of a second kept the processor busy";
  // The page is whole for its open.
  EXPECT_EQ(Open(page).body, Pattern(300000));
  EXPECT_EQ(server.Count("/page/300000"), 1);
}

// A 429 without a Retry-After halves the server's limit for the rest of the
// run.
TEST_F(InetAheadTest, A429WithoutRetryAfterHalvesTheLimit) {
  CountingServer server;
  Connections(4);
  EXPECT_EQ(Open(server.Url("/busy/1/429/-/slow-down")).status, 429u);
  std::vector<std::string> urls;
  for (int k = 0; k < 8; ++k) urls.push_back(server.Url("/delay/40/" + std::to_string(k)));
  for (const std::string& url : urls) InternetPrefetchUrl(session_, url.c_str(), kFlags, 1000);
  for (const std::string& url : urls) Open(url);
  EXPECT_EQ(server.MostAtOnce(), 2);
}

}  // namespace
