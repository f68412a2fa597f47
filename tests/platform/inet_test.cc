// The HTTP layer against real servers on 127.0.0.1.
#include "support/test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/inet/inet-curl-handles.h"
#include "platform/winapi.h"
#include "support/saved_env.h"
#include "support/socket_server.h"

using namespace plat;
using namespace std::string_literals;

namespace {

// /echo sends this back as the UA line, and RequestHeadersSent compares it with a literal copy of
// the text, so the two have to change together.
constexpr char kAgent[] = "LintroveTest/1.23";
constexpr DWORD kOpenFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;

// Deterministic bytes of every value, so a dropped or repeated chunk shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // 131 is odd, so 256 neighbouring positions run through all byte values: 0, 131, 6 and so on.
  // The i / 7919 term moves the sequence on by one every 7919 bytes, so it does not simply repeat
  // every 256. Byte 7919 is 78 where the product alone would give 77.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  return s;
}

// The steady clock does not jump when the system time is set, so the time-out bounds in the tests
// measure real elapsed time.
long long MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t)
      .count();
}

// Waits up to `ms` for `flag`, so that a handler never outlives its test by much.
void SleepUnless(const std::atomic<bool>& flag, int ms) {
  // The wait is cut into 10 ms steps, so a raised flag is noticed within about one step. 50 ms
  // makes 5 steps and 3000 ms makes 300; a value under 10 does not wait at all.
  for (int i = 0; i < ms / 10 && !flag; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct ReadResult {
  // Holds what arrived before the end or the failure, so a test can check the part of a body that
  // came through ahead of an error.
  std::string body;
  bool ok = true;  // ended with a 0-byte read rather than a failure
  DWORD error = 0;
};

// Reads until a 0-byte read marks the end or a read fails, appending as it goes. The error code is
// copied right after the failing call, before another call can replace it. The handle stays open
// and belongs to the caller.
ReadResult ReadAll(HINTERNET req, DWORD chunk) {
  ReadResult out;
  std::vector<char> buf(chunk);
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(req, buf.data(), chunk, &got)) {
      out.ok = false;
      out.error = GetLastError();
      return out;
    }
    if (got == 0) return out;
    // A count above the chunk size means the count or the buffer is no longer to be trusted;
    // appending that many bytes would read past the end of buf, so the loop stops here with the
    // test marked as failed.
    if (got > chunk) {
      ADD_FAILURE() << "read " << got << " bytes into " << chunk;
      return out;
    }
    out.body.append(buf.data(), got);
  }
}

// The NUMBER flag asks for the header as a DWORD instead of text. A failed query shows in *ok, not
// in the returned value, and nothing runs after it, so the caller can still read its last error.
DWORD QueryNumber(HINTERNET req, DWORD level, bool* ok) {
  DWORD value = 0, size = sizeof value;
  *ok = HttpQueryInfo(req, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != FALSE;
  return value;
}

/// A server on 127.0.0.1 that answers every connection with fixed bytes, for
/// answers no HTTP library would give.
class RawServer {
 public:
  enum class End { kClose, kReset };
  // The reply is sent byte for byte as given, so malformed or unfinished answers and embedded zero
  // bytes reach the client unchanged.
  RawServer(std::string reply, End end) : reply_(std::move(reply)), end_(end) {}
  std::string Url() const { return server_.Url("/"); }

 private:
  void Serve(int c) {
    // One read takes in the request, whose content does not matter. Without it the socket would be
    // closed with unread input, which TCP may answer with a reset, and a kClose case would then
    // look like a kReset one.
    char req[4096];
    (void)::recv(c, req, sizeof req, 0);
    // An empty reply sends nothing, so the client sees just the end of the connection.
    // MSG_NOSIGNAL turns a write to a client that has already gone into an error return instead of
    // a SIGPIPE that would end the test process.
    if (!reply_.empty()) (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    if (end_ == End::kReset) {
      // Lingering switched on with a time of zero makes the close of this socket send a reset
      // instead of the normal end of stream.
      linger lg{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
  }
  std::string reply_;
  End end_;
  // Declared last, because its handler reads reply_ and end_: both exist before the server can
  // call Serve, and the server is destroyed before they are.
  testsupport::SocketServer server_{[this](int c) { Serve(c); }};
};

// Gives each test its own HTTP server and its own session. The handlers run on the server's
// threads while the test body runs on another, so what they share is either atomic (release_,
// hugeSent_) or guarded by mu_ (ports_).
class InetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The routes go in before the server starts, so no request can arrive while the table is being
    // filled.
    AddRoutes(server_.http());
    ASSERT_TRUE(server_.Start());
    // No proxy is named here. The proxy tests change the environment variables and expect requests
    // made on this session to follow them.
    session_ = InternetOpen(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
    // Short limits keep a broken test from hanging for long. Tests about time-outs lower the
    // receive limit further, to 250 or 300 ms.
    SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 2000);
    SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000);
    SetOption(INTERNET_OPTION_CONNECT_RETRIES, 1);
  }

  void TearDown() override {
    // Raised first, so that handlers sleeping in SleepUnless or streaming an endless body return
    // soon instead of holding up the end of the server, which is destroyed after this method.
    release_ = true;
    // A test that closes the session itself sets session_ to nullptr, which keeps it from being
    // closed a second time here.
    if (session_) InternetCloseHandle(session_);
  }

  void SetOption(DWORD option, DWORD value) {
    // A fatal assertion leaves just the function it stands in. If the option is refused, the test
    // is marked as failed but its body goes on after this helper returns.
    ASSERT_TRUE(InternetSetOption(session_, option, &value, sizeof value));
  }

  // Returns nullptr on failure with the last error still in place for the caller to check. A
  // handle that comes back is the caller's to close, or goes with the session.
  HINTERNET Open(const std::string& url, DWORD flags = kOpenFlags) {
    return InternetOpenUrl(session_, url.c_str(), nullptr, 0, flags, 0);
  }

  // A credential request to this server: open, send, and the request handle
  // (nullptr with the last error kept when the send fails).
  HINTERNET Send(const std::string& path, const char* user, const char* password,
                 const char* host = nullptr) {
    std::string hostPort = host ? host : "127.0.0.1:" + std::to_string(server_.port());
    HINTERNET conn = InternetConnect(session_, hostPort.c_str(), INTERNET_INVALID_PORT_NUMBER,
                                     user, password, INTERNET_SERVICE_HTTP, 0, 0);
    if (conn == nullptr) return nullptr;
    // The flags hold no INTERNET_FLAG_NO_AUTO_REDIRECT, so redirects are followed inside the send.
    // The referrer given here is what /echo reports back in RequestHeadersSent.
    HINTERNET req = HttpOpenRequest(conn, "GET", path.c_str(), "HTTP/1.0",
                                    "http://referrer.test/page.htm", nullptr,
                                    INTERNET_FLAG_RELOAD, 0);
    BOOL sent = req && HttpSendRequest(req, nullptr, 0, nullptr, 0);
    // Saved before the handles are closed, since closing may change the last error; it is put back
    // just before the nullptr return.
    DWORD err = GetLastError();
    // The connection handle goes away here while callers still read from the request, so a request
    // has to stay usable after its connection handle is closed. Closing the session is different:
    // that ends its requests too.
    InternetCloseHandle(conn);
    if (!sent) {
      if (req) InternetCloseHandle(req);
      SetLastError(err);
      return nullptr;
    }
    return req;
  }

  // The handlers outlive this call and run later on server threads. Those that capture this may
  // touch only members that live as long as the server does, which is why the members they use are
  // declared before server_.
  void AddRoutes(httplib::Server& http) {
    using httplib::DataSink;
    using httplib::Request;
    using httplib::Response;
    http.Get(R"(/body/(\d+))", [](const Request& req, Response& res) {
      // RawHeadersReportTheSizeTheyNeed looks for this exact line among the raw headers.
      res.set_header("X-Test", "yes");
      res.set_content(Pattern(std::stoul(req.matches[1])), "application/octet-stream");
    });
    http.Get(R"(/chunked/(\d+))", [](const Request& req, Response& res) {
      // The provider is called after this handler has returned, so the body is held by a
      // shared_ptr that the lambda copies; a local string would be gone by then.
      auto all = std::make_shared<std::string>(Pattern(std::stoul(req.matches[1])));
      res.set_chunked_content_provider("application/octet-stream",
                                       [all](size_t offset, DataSink& sink) {
                                         // 5000 does not divide the tested sizes above 1, so chunk
                                         // edges fall away from them. A body of 16384 goes out as
                                         // 5000, 5000, 5000 and 1384, and the last piece brings
                                         // offset + piece to 16384, which calls done().
                                         size_t piece = std::min<size_t>(5000, all->size() - offset);
                                         // For a body of size 0 the write is skipped and done()
                                         // follows at once, giving a chunked answer with no data.
                                         if (piece > 0) sink.write(all->data() + offset, piece);
                                         if (offset + piece == all->size()) sink.done();
                                         return true;
                                       });
    });
    // Both announce more than they send, then close the connection.
    http.Get("/cut/length", [](const Request&, Response& res) {
      // The header promises 1000 bytes. The first call writes 500, the next arrives with offset
      // 500, and returning false there drops the connection with half of the body missing.
      res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, DataSink& sink) {
        if (offset > 0) return false;
        sink.write(Pattern(500).data(), 500);
        return true;
      });
    });
    // No length is announced here. What shows the cut is the missing final chunk, because done()
    // is not called before the provider gives up.
    http.Get("/cut/chunked", [](const Request&, Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, DataSink& sink) {
        if (offset > 0) return false;
        sink.write(Pattern(500).data(), 500);
        return true;
      });
    });
    http.Get(R"(/status/(\d+))", [](const Request& req, Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status page", "text/plain");
    });
    http.Get("/moved", [this](const Request&, Response& res) {
      res.set_redirect(server_.Url("/body/5"), 301);
    });
    http.Get("/found", [this](const Request&, Response& res) {
      res.set_redirect(server_.Url("/body/6"), 302);
    });
    http.Get(R"(/location/(\d+))", [](const Request& req, Response& res) {
      std::string target = "http://127.0.0.1/";
      // Pads or cuts the address to exactly the requested length. The prefix has 17 characters, so
      // 249 gives 232 letters after it; a number below 17 would cut into the prefix itself.
      target.resize(std::stoul(req.matches[1]), 'a');
      res.set_redirect(target, 302);
    });
    // 5 GB as fast as the client takes them.
    http.Get("/huge", [this](const Request&, Response& res) {
      // The length is above 4294967295, the largest DWORD, so it cannot be reported as it stands
      // in a numeric query.
      res.set_content_provider(5000000000ull, "application/octet-stream",
                               [this](size_t, size_t, DataSink& sink) {
                                 // Built once and reused for each call, so that making the data
                                 // does not slow the stream down.
                                 static const std::string piece = Pattern(65536);
                                 if (release_ || !sink.write(piece.data(), piece.size()))
                                   return false;
                                 // Counts bytes the sink has accepted, not bytes the client has
                                 // read, and adds up over all /huge requests of one test.
                                 hugeSent_ += piece.size();
                                 return true;
                               });
    });
    http.Get("/port", [this](const Request& req, Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      // The client's port stands for its TCP connection: two requests with the same number came
      // over the same one. The lock is needed because handlers can run on different threads.
      ports_.push_back(req.remote_port);
      res.set_content("ok", "text/plain");
    });
    http.Get("/slow", [this](const Request&, Response& res) {
      // The wait comes before the headers, so it is the open that times out. In /stall the headers
      // go out first and it is the read that does.
      SleepUnless(release_, 3000);
      res.set_content("late", "text/plain");
    });
    // Headers, then silence.
    http.Get("/stall", [this](const Request&, Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, DataSink&) {
        SleepUnless(release_, 3000);
        return false;
      });
    });
    // A byte every 50 ms, for ever.
    http.Get("/trickle", [this](const Request&, Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, DataSink& sink) {
        // 50 ms is well below the receive time-outs of 250 and 300 ms that tests set, so a limit
        // on silence alone would not trip on this route.
        SleepUnless(release_, 50);
        return !release_ && sink.write("x", 1);
      });
    });
    http.Get("/echo", [](const Request& req, Response& res) {
      res.set_content("UA=" + req.get_header_value("User-Agent") +
                          "\nPragma=" + req.get_header_value("Pragma") +
                          "\nCache-Control=" + req.get_header_value("Cache-Control") +
                          "\nReferer=" + req.get_header_value("Referer") + "\n",
                      "text/plain");
    });
    http.Get("/private", [](const Request& req, Response& res) {
      if (req.get_header_value("Authorization") == "Basic dXNlcjpzM2NyZXQ=") {  // user:s3cret
        res.set_content("welcome", "text/plain");
        return;
      }
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      res.set_content("who are you?", "text/plain");
    });
    http.Get("/go", [this](const Request&, Response& res) {
      // The target has the same scheme, host and port, so the login is expected to go along and
      // /private to answer 200.
      res.set_redirect(server_.Url("/private"), 302);
    });
    http.Get("/away", [this](const Request&, Response& res) {
      // Same server and port, but under the name localhost instead of 127.0.0.1. To the client
      // that is another host, so the login must stay behind and the answer is 401.
      res.set_redirect("http://localhost:" + std::to_string(server_.port()) + "/private", 302);
    });
    http.Get("/loop", [](const Request&, Response& res) { res.set_redirect("/loop", 302); });
    http.Get("/tofile", [](const Request&, Response& res) {
      res.set_redirect("file:///etc/passwd", 302);
    });
  }

  // Declared before the server: its handlers read them until it has stopped.
  std::atomic<bool> release_{false};
  // Guards ports_ between the /port handler and the test that reads it.
  std::mutex mu_;
  std::vector<int> ports_;
  std::atomic<size_t> hugeSent_{0};
  // Last of the members the handlers use, so it is destroyed before them.
  TestServer server_;
  // nullptr before SetUp has opened it and again after a test has closed it; TearDown closes it in
  // the remaining case.
  HINTERNET session_ = nullptr;
};

// Runs 36 combinations: two ways of sending, six sizes and three read sizes. The sizes cover
// empty, one byte, one below, at and above 16384, and 1 MiB, so both small reads out of a large
// buffer and reads across buffer edges occur.
TEST_F(InetTest, BodiesArriveWholeWhateverTheReadSize) {
  const size_t sizes[] = {0, 1, 16383, 16384, 16385, 1u << 20};
  const DWORD reads[] = {1, 7, 4096};
  for (const char* kind : {"/body/", "/chunked/"}) {
    for (size_t size : sizes) {
      for (DWORD chunk : reads) {
        SCOPED_TRACE(std::string(kind) + std::to_string(size) + " read " + std::to_string(chunk));
        HINTERNET req = Open(server_.Url(kind + std::to_string(size)));
        ASSERT_NE(req, nullptr) << GetLastError();
        bool ok = false;
        EXPECT_EQ(QueryNumber(req, HTTP_QUERY_STATUS_CODE, &ok), 200u);
        DWORD length = QueryNumber(req, HTTP_QUERY_CONTENT_LENGTH, &ok);
        // The second character tells /body/ from /chunked/. A chunked answer has no
        // Content-Length, so the query must fail with "header not found" and not return a made-up
        // 0.
        if (kind[1] == 'b') {
          EXPECT_TRUE(ok);
          EXPECT_EQ(length, size);
        } else {
          EXPECT_FALSE(ok);
          EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        }
        ReadResult got = ReadAll(req, chunk);
        EXPECT_TRUE(got.ok) << got.error;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size received and not up to 1
        // MiB of binary data.
        EXPECT_TRUE(got.body == Pattern(size)) << "got " << got.body.size() << " bytes";
        // Starts at 1 so that a read which succeeds but leaves the count untouched does not pass
        // as the end of the body.
        DWORD n = 1;
        char byte;
        EXPECT_TRUE(InternetReadFile(req, &byte, 1, &n));  // the end stays the end
        EXPECT_EQ(n, 0u);
        EXPECT_TRUE(InternetCloseHandle(req));
      }
    }
  }
}

// A caller that saw a normal end here would take half a document for a whole one. The 500 bytes
// that did arrive still have to be delivered before the failure is reported.
TEST_F(InetTest, BodyCutShortFailsTheReadInsteadOfEnding) {
  for (const char* path : {"/cut/length", "/cut/chunked"}) {
    SCOPED_TRACE(path);
    HINTERNET req = Open(server_.Url(path));
    ASSERT_NE(req, nullptr) << GetLastError();
    ReadResult got = ReadAll(req, 4096);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(got.body, Pattern(500));
    DWORD n = 0;
    char byte;
    EXPECT_FALSE(InternetReadFile(req, &byte, 1, &n));  // and keeps failing
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
    InternetCloseHandle(req);
  }
}

// Error statuses count as successful opens: the handle is valid and the status is read from it.
// The redirect targets must come back exactly as the server wrote them.
TEST_F(InetTest, StatusesAndRedirectsComeBackUnfollowed) {
  struct Case {
    const char* path;
    DWORD status;
    std::string location;  // empty: no Location header
  } const cases[] = {
      {"/status/404", 404, ""},
      {"/status/503", 503, ""},
      {"/moved", 301, server_.Url("/body/5")},
      {"/found", 302, server_.Url("/body/6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HINTERNET req = Open(server_.Url(c.path));
    ASSERT_NE(req, nullptr) << GetLastError();
    bool ok = false;
    EXPECT_EQ(QueryNumber(req, HTTP_QUERY_STATUS_CODE, &ok), c.status);
    char location[251];
    DWORD size = sizeof location;
    // size goes in as the room in the buffer and comes out as the text length without its
    // terminator.
    BOOL found = HttpQueryInfo(req, HTTP_QUERY_LOCATION, location, &size, nullptr);
    if (c.location.empty()) {
      EXPECT_FALSE(found);
      EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(std::string(location), c.location);
      EXPECT_EQ(size, c.location.size());
    }
    InternetCloseHandle(req);
  }
}

TEST_F(InetTest, LocationMustFitWithItsTerminator) {
  // The buffer holds 251 bytes. A length of 250 needs 251 with the terminator and just fits; 251
  // needs 252 and must be refused, with size set to 252 so that the caller knows what to allocate.
  for (size_t length : {249u, 250u, 251u, 400u}) {
    SCOPED_TRACE(length);
    HINTERNET req = Open(server_.Url("/location/" + std::to_string(length)));
    ASSERT_NE(req, nullptr) << GetLastError();
    char location[251];
    DWORD size = sizeof location;
    BOOL found = HttpQueryInfo(req, HTTP_QUERY_LOCATION, location, &size, nullptr);
    if (length + 1 <= sizeof location) {
      ASSERT_TRUE(found);
      EXPECT_EQ(size, length);
      EXPECT_EQ(std::strlen(location), length);
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOBUFS));
      EXPECT_EQ(size, length + 1);
    }
    InternetCloseHandle(req);
  }
}

TEST_F(InetTest, RawHeadersReportTheSizeTheyNeed) {
  HINTERNET req = Open(server_.Url("/body/5"));
  ASSERT_NE(req, nullptr) << GetLastError();
  DWORD size = 0;
  EXPECT_FALSE(HttpQueryInfo(req, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOBUFS));
  const DWORD needed = size;
  // A bare "HTTP/1.1 200 OK" with its two line ends and a terminator takes 20 bytes, so more than
  // that means some header is present. It also keeps needed - 1 and the substr below within range.
  ASSERT_GT(needed, 20u);

  // One byte more than needed, filled with '#', so that a write past the stated size shows in the
  // last byte.
  std::vector<char> buf(needed + 1, '#');
  size = needed - 1;  // room for the text but not its terminator
  EXPECT_FALSE(HttpQueryInfo(req, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOBUFS));
  EXPECT_EQ(size, needed);

  size = needed;
  ASSERT_TRUE(HttpQueryInfo(req, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &size, nullptr));
  // The meaning of size depends on the outcome: a refused call counts the terminator, a successful
  // one leaves it out.
  EXPECT_EQ(size, needed - 1);
  EXPECT_EQ(buf[needed - 1], '\0');
  EXPECT_EQ(buf[needed], '#');
  std::string text(buf.data());
  EXPECT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nX-Test: yes\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  InternetCloseHandle(req);
}

// Answers that only a hand-written server gives.
TEST_F(InetTest, OddAnswers) {
  struct Case {
    const char* name;
    // A std::string, because one reply contains a zero byte. That literal carries the s suffix;
    // built from a plain char pointer, the reply would end at the zero.
    std::string reply;
    RawServer::End end;
    DWORD error;          // the open's failure, or 0
    // The expected text has CRLF line ends even where the server sent bare line feeds, and an
    // interim 100 answer does not appear in it.
    std::string headers;  // the raw headers when it succeeds
  } const cases[] = {
      {"interim answer dropped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       RawServer::End::kClose, 0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\nX-A: b\n\nok",
       RawServer::End::kClose, 0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: b\r\n\r\n"},
      {"garbage", "garbage\r\n\r\n", RawServer::End::kClose, ERROR_HTTP_INVALID_SERVER_RESPONSE,
       ""},
      {"no answer", "", RawServer::End::kClose, ERROR_HTTP_INVALID_SERVER_RESPONSE, ""},
      {"reset", "", RawServer::End::kReset, ERROR_INTERNET_CONNECTION_RESET, ""},
      {"endless headers", "HTTP/1.1 200 OK\r\n" + [] {
         std::string lines;
         // The lines add up to 668,890 bytes, and no blank line follows them, so the header block
         // does not end. The client has to give up with an error instead of storing whatever it is
         // sent.
         for (int i = 0; i < 40000; ++i) lines += "X-Filler: " + std::to_string(i) + "\r\n";
         return lines;
       }(),
       RawServer::End::kClose, ERROR_HTTP_INVALID_SERVER_RESPONSE, ""},
      {"zero byte in a header", "HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n"s,
       RawServer::End::kClose, ERROR_HTTP_INVALID_SERVER_RESPONSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, gone at the end of the pass, also when a failing case leaves
    // through continue.
    RawServer raw(c.reply, c.end);
    HINTERNET req = Open(raw.Url());
    if (c.error) {
      EXPECT_EQ(req, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(req, nullptr) << GetLastError();
    char buf[256];
    DWORD size = sizeof buf;
    ASSERT_TRUE(HttpQueryInfo(req, HTTP_QUERY_RAW_HEADERS_CRLF, buf, &size, nullptr));
    EXPECT_EQ(std::string(buf), c.headers);
    EXPECT_EQ(ReadAll(req, 7).body, "ok");
    InternetCloseHandle(req);
  }
}

TEST_F(InetTest, HugeLengthIsCappedAndAnUnreadBodyClosesAtOnce) {
  HINTERNET req = Open(server_.Url("/huge"));
  ASSERT_NE(req, nullptr) << GetLastError();
  bool ok = false;
  // 5000000000 must be capped at the largest DWORD. Plain truncation would give 705032704, a
  // believable but wrong length.
  EXPECT_EQ(QueryNumber(req, HTTP_QUERY_CONTENT_LENGTH, &ok), 0xFFFFFFFFu);
  EXPECT_TRUE(ok);
  char buf[100];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(req, buf, sizeof buf, &got));
  EXPECT_EQ(got, sizeof buf);
  // While another request of the session waits, this unread one is paused:
  // the server gets rid of what the sockets and the staging buffer hold, not
  // of gigabytes.
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
  HINTERNET other = Open(server_.Url("/stall"));
  ASSERT_NE(other, nullptr) << GetLastError();
  // This read waits out the 300 ms time-out. That gives the /huge transfer time to run on in the
  // background if it were not paused, which the byte count below would then show.
  EXPECT_FALSE(ReadAll(other, 4096).ok);
  InternetCloseHandle(other);
  // The limit is 64 MiB: generous for socket and staging buffers, yet far below the 5 GB on offer.
  EXPECT_LT(hugeSent_.load(), 64u << 20);
  // The paused request has to pick up again after the other one is closed, and without an error
  // for the time it stood still.
  ASSERT_TRUE(InternetReadFile(req, buf, sizeof buf, &got));
  EXPECT_EQ(got, sizeof buf);
  // Closing must drop the connection. Reading the remaining gigabytes first would take much longer
  // than the 500 ms allowed.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(InternetCloseHandle(req));
  EXPECT_LT(MsSince(start), 500);

  // A session closes the requests still open on it.
  HINTERNET open = Open(server_.Url("/huge"));
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(InternetCloseHandle(session_));
  session_ = nullptr;
  // The handle was closed along with its session, so closing it again is reported as a wrong
  // handle, the same error an unknown pointer gets.
  EXPECT_FALSE(InternetCloseHandle(open));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

TEST_F(InetTest, SequentialOpensShareOneConnection) {
  for (int i = 0; i < 3; ++i) {
    HINTERNET req = Open(server_.Url("/port"));
    ASSERT_NE(req, nullptr) << GetLastError();
    // Each body is read to its end before the handle is closed, which leaves the connection free
    // for the next request; an unread rest would be in the way.
    EXPECT_EQ(ReadAll(req, 4096).body, "ok");
    InternetCloseHandle(req);
  }
  std::lock_guard<std::mutex> lock(mu_);
  ASSERT_EQ(ports_.size(), 3u);
  // Three requests but one distinct port, so the three came over the same connection even though
  // each had its own handle.
  EXPECT_EQ(std::set<int>(ports_.begin(), ports_.end()).size(), 1u);
}

TEST_F(InetTest, SilentServerTimesOutTheOpen) {
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Open(server_.Url("/slow")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  // The lower bound lies a little under 300 ms to allow for timer slack. The upper one lies under
  // the 3 s that the handler sleeps, so an open that simply waited for the late answer would fail.
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LT(MsSince(start), 1500);
}

TEST_F(InetTest, BodyThatNeverEndsTimesOutTheRead) {
  struct Case {
    const char* path;
    // Measured from before the open. For /trickle the limit comes to 2400 ms, and 2000 to 4000
    // leaves room around it for slow machines.
    long long atLeastMs, belowMs;
  } const cases[] = {
      {"/stall", 250, 1500},     // no byte for the receive time-out
      {"/trickle", 2000, 4000},  // bytes keep coming, but 8 x 300 ms of waiting is the limit
  };
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto start = std::chrono::steady_clock::now();
    HINTERNET req = Open(server_.Url(c.path));
    ASSERT_NE(req, nullptr) << GetLastError();
    ReadResult got = ReadAll(req, 4096);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, ERROR_INTERNET_TIMEOUT);
    EXPECT_GE(MsSince(start), c.atLeastMs);
    EXPECT_LT(MsSince(start), c.belowMs);
    InternetCloseHandle(req);
  }
}

TEST_F(InetTest, TimeBetweenReadsIsNotWaitingTime) {
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 250);  // at most 2 s of waiting
  HINTERNET req = Open(server_.Url("/trickle"));
  ASSERT_NE(req, nullptr) << GetLastError();
  auto start = std::chrono::steady_clock::now();
  // The loop runs for at least 2400 ms, past the 2 s allowance, and each pause is longer than the
  // 250 ms time-out. If the pauses counted as waiting, a read would fail before the end.
  while (MsSince(start) < 2400) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // busy with other checks
    char buf[64];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(req, buf, sizeof buf, &got)) << GetLastError();
    // At one byte per 50 ms several bytes gather during each pause, so the next read should have
    // something to return.
    EXPECT_GT(got, 0u);
  }
  InternetCloseHandle(req);
}

// With retries raised to 3 the error must still be that of the connection attempt itself. Names
// under .invalid are reserved and do not resolve, so the second case does not depend on the
// network.
TEST_F(InetTest, ConnectionFailures) {
  SetOption(INTERNET_OPTION_CONNECT_RETRIES, 3);
  struct Case {
    std::string url;
    DWORD error;
  } const cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", ERROR_INTERNET_CANNOT_CONNECT},
      {"http://name.invalid/", ERROR_INTERNET_NAME_NOT_RESOLVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Open(c.url), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Two kinds of refusal are kept apart: an address with a scheme other than http or https, in upper
// or lower case and with or without slashes, and text that does not parse as an address, such as
// one with no colon or an unclosed bracket.
TEST_F(InetTest, OnlyWebAddressesAreFetched) {
  struct Case {
    const char* url;
    DWORD error;
  } const cases[] = {
      {"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"FILE:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"ftp://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"gopher://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"dict://127.0.0.1/d:word", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"mailto:someone@example.org", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"javascript:alert(1)", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"", ERROR_INTERNET_INVALID_URL},
      {"http://", ERROR_INTERNET_INVALID_URL},
      {"http://[::1/", ERROR_INTERNET_INVALID_URL},
      {"http//127.0.0.1/", ERROR_INTERNET_INVALID_URL},
      {"not a url", ERROR_INTERNET_INVALID_URL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Open(c.url), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Called directly because Open takes a std::string, which cannot carry a null pointer.
  EXPECT_EQ(InternetOpenUrl(session_, nullptr, nullptr, 0, kOpenFlags, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
}

TEST_F(InetTest, RequestHeadersSent) {
  struct Case {
    DWORD flags;
    const char* expected;
  } const cases[] = {
      {kOpenFlags, "UA=LintroveTest/1.23\nPragma=\nCache-Control=\nReferer=\n"},
      {kOpenFlags | INTERNET_FLAG_PRAGMA_NOCACHE,
       "UA=LintroveTest/1.23\nPragma=no-cache\nCache-Control=no-cache\nReferer=\n"},
  };
  for (const Case& c : cases) {
    HINTERNET req = Open(server_.Url("/echo"), c.flags);
    ASSERT_NE(req, nullptr) << GetLastError();
    EXPECT_EQ(ReadAll(req, 4096).body, c.expected);
    InternetCloseHandle(req);
  }
  // Sent without a login. The Referer line is filled in here alone, since Send passes a referrer
  // and Open has no way to give one.
  HINTERNET req = Send("/echo", nullptr, nullptr);
  ASSERT_NE(req, nullptr) << GetLastError();
  EXPECT_EQ(ReadAll(req, 4096).body,
            "UA=LintroveTest/1.23\nPragma=\nCache-Control=\nReferer=http://referrer.test/page.htm\n");
  InternetCloseHandle(req);
}

TEST_F(InetTest, CredentialRequest) {
  const std::string localhost = "localhost:" + std::to_string(server_.port());
  struct Case {
    const char* name;
    const char* path;
    const char* password;
    // A 401 is no send error: the request went through and its status and body can be read.
    // Redirects that cannot be completed do fail the send, and then there is no handle and the
    // status and body columns go unused.
    DWORD error;  // of the send, or 0
    DWORD status;
    const char* body;
  } const cases[] = {
      {"right login", "/private", "s3cret", 0, 200, "welcome"},
      {"wrong login", "/private", "guess", 0, 401, "who are you?"},
      {"redirect followed", "/go", "s3cret", 0, 200, "welcome"},
      {"login kept from another host", "/away", "s3cret", 0, 401, "who are you?"},
      {"endless redirects", "/loop", "s3cret", ERROR_HTTP_REDIRECT_FAILED, 0, ""},
      {"redirect to a file", "/tofile", "s3cret", ERROR_HTTP_REDIRECT_FAILED, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HINTERNET req = Send(c.path, "user", c.password);
    if (c.error) {
      EXPECT_EQ(req, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(req, nullptr) << GetLastError();
    bool ok = false;
    EXPECT_EQ(QueryNumber(req, HTTP_QUERY_STATUS_CODE, &ok), c.status);
    EXPECT_EQ(ReadAll(req, 7).body, c.body);
    InternetCloseHandle(req);
  }
  // The host may carry the port.
  HINTERNET req = Send("/private", "user", "s3cret", localhost.c_str());
  ASSERT_NE(req, nullptr) << GetLastError();
  EXPECT_EQ(ReadAll(req, 4096).body, "welcome");
  InternetCloseHandle(req);
}

TEST_F(InetTest, ProxyFromTheEnvironment) {
  std::string seen;
  std::mutex seenMu;
  // Declared after seen and seenMu, which its handler refers to, so it is destroyed before them.
  TestServer proxy;
  proxy.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(seenMu);
    // A client sends a proxy the full address as the request target, not just the path, and the
    // last check relies on that.
    seen = req.target;
    res.set_content("via proxy", "text/plain");
  });
  ASSERT_TRUE(proxy.Start());
  HINTERNET req;
  {
    testsupport::SavedEnv httpProxy("http_proxy"), noProxy("no_proxy"), noProxyUpper("NO_PROXY");
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // The host cannot be resolved, so an answer proves that the request went to the proxy. The
    // body is read after this block has ended, so the choice of proxy must be settled by the time
    // Open returns.
    req = Open("http://site.invalid/page.htm");
  }
  ASSERT_NE(req, nullptr) << GetLastError();
  EXPECT_EQ(ReadAll(req, 4096).body, "via proxy");
  InternetCloseHandle(req);
  InternetCloseHandle(session_);  // lets the proxy's connection go before the proxy stops
  session_ = nullptr;
  // The proxy is still running at this point and its handler writes seen on another thread, hence
  // the lock.
  std::lock_guard<std::mutex> lock(seenMu);
  EXPECT_EQ(seen, "http://site.invalid/page.htm");
}

// Which requests go through the proxy of the environment: a request is asked
// which proxy it uses before it is sent, for each setting of the variables.
TEST_F(InetTest, ProxyChosenFromTheEnvironment) {
  const char* const names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                               "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // set tells a variable that was absent from one that was present but empty; the two are put back
  // differently.
  struct Saved {
    std::string value;
    bool set = false;
  } saved[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    // Copied into a std::string because the pointer from getenv may stop being valid once the
    // environment is changed.
    if (const char* v = std::getenv(names[i])) saved[i] = {v, true};
  }
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    // An IPv6 host is written in brackets here, while no_proxy lists it without them; the two
    // forms must still match.
    const char* host;
    bool secure;
    const char* proxy;
  } const cases[] = {
      {"none set", {}, "site.test", false, ""},
      {"http_proxy", {{"http_proxy", "http://p:1"}}, "site.test", false, "http://p:1"},
      {"HTTP_PROXY is not read", {{"HTTP_PROXY", "http://p:1"}}, "site.test", false, ""},
      {"http_proxy is for http only", {{"http_proxy", "http://p:1"}}, "site.test", true, ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "site.test", true, "http://p:2"},
      {"https_proxy first", {{"https_proxy", "http://p:3"}, {"HTTPS_PROXY", "http://p:2"}}, "site.test", true,
       "http://p:3"},
      {"all_proxy", {{"all_proxy", "http://p:4"}}, "site.test", false, "http://p:4"},
      {"no_proxy name", {{"http_proxy", "http://p:1"}, {"no_proxy", "other.test, site.test"}}, "site.test",
       false, ""},
      {"no_proxy domain", {{"http_proxy", "http://p:1"}, {"no_proxy", ".test"}}, "www.site.test", false, ""},
      {"no_proxy is no suffix of a name", {{"http_proxy", "http://p:1"}, {"no_proxy", "te.test"}},
       "site.test", false, "http://p:1"},
      {"no_proxy star", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, "site.test", false, ""},
      {"NO_PROXY", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "site.test"}}, "site.test", false, ""},
      {"no_proxy network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "10.1.2.3", false, ""},
      {"no_proxy other network", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "11.1.2.3", false,
       "http://p:1"},
      {"no_proxy IPv6", {{"http_proxy", "http://p:1"}, {"no_proxy", "::1"}}, "[::1]", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so neither the caller's environment nor the previous case can
    // influence the result.
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
    HINTERNET connect = InternetConnect(session_, c.host, INTERNET_INVALID_PORT_NUMBER, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(connect, nullptr);
    // The request is created but not sent, so the made-up hosts and proxies are not contacted.
    HINTERNET req = HttpOpenRequest(connect, "GET", "/", "HTTP/1.1", nullptr, nullptr,
                                    c.secure ? INTERNET_FLAG_SECURE : 0, 0);
    ASSERT_NE(req, nullptr) << GetLastError();
    char proxy[64];
    DWORD size = sizeof proxy;
    EXPECT_TRUE(InternetQueryOption(req, INTERNET_OPTION_PROXY, proxy, &size));
    EXPECT_STREQ(proxy, c.proxy);
    InternetCloseHandle(req);
    InternetCloseHandle(connect);
  }
  for (size_t i = 0; i < std::size(names); ++i) {
    if (saved[i].set) ::setenv(names[i], saved[i].value.c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

// The origin the stored login may go to is the one the transfer connects to,
// whatever else the address holds.
TEST(InetUrlOrigin, SchemeHostAndPortAsConnected) {
  struct Case {
    const char* url;
    // Scheme and host come out in lower case, the port is always written out (80 for http, 443 for
    // https), and a login in the address is dropped. The host ends at the first '?' or '#', so an
    // '@' after either belongs to the query or fragment and cannot name the host.
    const char* origin;  // nullptr: none
  } const cases[] = {
      {"http://Site.Test/a/b.htm", "http://site.test:80"},
      {"HTTPS://site.test/", "https://site.test:443"},
      {"http://site.test:8080", "http://site.test:8080"},
      {"http://user:pw@site.test:81/x", "http://site.test:81"},
      {"http://site.test?@127.0.0.1:81/x", "http://site.test:80"},
      {"http://site.test#@127.0.0.1:81/x", "http://site.test:80"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"ftp://site.test/", nullptr},
      {"C:\\site\\index.htm", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Starts as "x" so that a refused address must actively clear the buffer; left alone, it would
    // fail the comparison with an empty string.
    char out[64] = "x";
    EXPECT_EQ(InternetUrlOrigin(c.url, out, sizeof out), c.origin != nullptr);
    EXPECT_STREQ(out, c.origin ? c.origin : "");
  }
  char small[8];
  EXPECT_FALSE(InternetUrlOrigin("http://site.test/", small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST_F(InetTest, UntrustedCertificate) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time from writing to each other's key and
  // certificate.
  fs::path dir = fs::temp_directory_path() / ("inet_test_tls_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                     "-subj /CN=127.0.0.1 -days 2 -keyout " + key + " -out " + cert +
                     " >/dev/null 2>&1";
  // The directory is removed before the skip, because GTEST_SKIP returns from the test at once.
  if (std::system(make.c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no openssl command to make a certificate";
  }
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  tls.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  // Bound on this thread, so the port number is known before the server thread starts and the
  // client connects.
  int port = tls.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // From here to the join the checks are EXPECT ones. An ASSERT would return with the thread still
  // joinable, and destroying it in that state ends the process.
  std::thread serve([&] { tls.listen_after_bind(); });
  EXPECT_EQ(Open("https://127.0.0.1:" + std::to_string(port) + "/"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
  // listen_after_bind returns once the server is stopped, so joining first would wait for ever.
  tls.stop();
  serve.join();
  fs::remove_all(dir);
}

TEST_F(InetTest, HandlesAndOptions) {
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // A valid pointer that is not a handle. It must be turned down as unknown, without its memory
  // being treated as a handle object.
  int notAHandle = 0;
  EXPECT_FALSE(InternetCloseHandle(&notAHandle));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

  DWORD value = 1000;
  EXPECT_FALSE(InternetSetOption(session_, 999, &value, sizeof value));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);

  // error and text start with other values, so the checks show that the call clears both outputs
  // even though it returns FALSE.
  DWORD error = 5;
  char text[16] = "x";
  DWORD size = sizeof text;
  EXPECT_FALSE(InternetGetLastResponseInfo(&error, text, &size));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(text[0], '\0');

  int major = 0, minor = -1;
  HttpLibraryVersion(&major, &minor);
  EXPECT_GE(major, 7);
  EXPECT_GE(minor, 0);
}

TEST(InetMessages, EveryCodeWeProduceHasALine) {
  const DWORD codes[] = {ERROR_INTERNET_TIMEOUT,
                         ERROR_INTERNET_INTERNAL_ERROR,
                         ERROR_INTERNET_INVALID_URL,
                         ERROR_INTERNET_UNRECOGNIZED_SCHEME,
                         ERROR_INTERNET_NAME_NOT_RESOLVED,
                         ERROR_INTERNET_INVALID_OPTION,
                         ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
                         ERROR_INTERNET_CANNOT_CONNECT,
                         ERROR_INTERNET_CONNECTION_ABORTED,
                         ERROR_INTERNET_CONNECTION_RESET,
                         ERROR_INTERNET_SEC_CERT_DATE_INVALID,
                         ERROR_INTERNET_SEC_CERT_CN_INVALID,
                         ERROR_INTERNET_INVALID_CA,
                         ERROR_HTTP_HEADER_NOT_FOUND,
                         ERROR_HTTP_INVALID_SERVER_RESPONSE,
                         ERROR_HTTP_INVALID_QUERY_REQUEST,
                         ERROR_HTTP_REDIRECT_FAILED,
                         ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
                         ERROR_INTERNET_SEC_CERT_REVOKED};
  for (DWORD code : codes) {
    char buf[256];
    size_t n = FormatInetMessage(code, buf, sizeof buf);
    // More than 2 characters means there is text besides the closing line break. The returned
    // count leaves out the terminator, as the comparison with strlen shows.
    ASSERT_GT(n, 2u) << code;
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_EQ(std::string(buf + n - 2), "\r\n") << code;
  }
  char buf[16] = "x";
  // A code with no line of its own gives 0 and an empty buffer, so a caller that prints the buffer
  // anyway shows nothing instead of old content.
  EXPECT_EQ(FormatInetMessage(12999, buf, sizeof buf), 0u);
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace

// --- a request's states ------------------------------------------------------------
// The moves the HTTP layer allows between a request's states, read as a whole:
// none loses what the answer has reached, every state can be reached, and an
// end in each running state keeps what that state had.

namespace {

using plat::inet::TransferState;

// Both state tests loop over this list, so a state added to the enum has to be added here too;
// otherwise its moves go unchecked.
constexpr TransferState kAllStates[] = {
    TransferState::kIdle,        TransferState::kConnecting,   TransferState::kSent,
    TransferState::kHeaders,     TransferState::kReading,      TransferState::kDue,
    TransferState::kEndedUnsent, TransferState::kEndedUnanswered, TransferState::kEndedUnjudged,
    TransferState::kDone,        TransferState::kHeld,
};

struct Facts {
  // What a state says about its request: sent, headers received, answer judged, and transfer
  // finished.
  bool went, headers, judged, ended;
};

// Sets nothing but the state on a new Request, so the four answers are those of the state and not
// of other fields.
Facts FactsOf(TransferState state) {
  plat::inet::Request r;
  r.state = state;
  return {plat::inet::WentOut(&r), plat::inet::HeadersIn(&r), plat::inet::Judged(&r), plat::inet::Ended(&r)};
}

TEST(InetStates, NoMoveButANewAttemptLosesWhatTheAnswerReached) {
  for (TransferState from : kAllStates) {
    for (TransferState to : kAllStates) {
      // A move back to kIdle starts a new attempt, where forgetting the old answer is intended, so
      // those moves are left out along with the forbidden ones.
      if (to == TransferState::kIdle || !plat::inet::MayMove(from, to)) continue;
      SCOPED_TRACE(std::string(plat::inet::StateName(from)) + " -> " + plat::inet::StateName(to));
      const Facts a = FactsOf(from), b = FactsOf(to);
      EXPECT_NE(from, to);
      // Reads as "if it was true before, it is still true after". Sent, headers and judged may
      // turn from false to true along a move, but not back.
      EXPECT_TRUE(!a.went || b.went);
      EXPECT_TRUE(!a.headers || b.headers);
      EXPECT_TRUE(!a.judged || b.judged);
      // Only a Retry-After takes an ended transfer back out to be asked again.
      EXPECT_TRUE(!a.ended || b.ended || to == TransferState::kDue);
      // Checked on the state moved to: an answer cannot have been judged without its headers.
      EXPECT_TRUE(!b.judged || b.headers);
    }
  }
}

TEST(InetStates, EveryStateIsReachedAndEachRunningOneEndsInItsTwin) {
  std::set<TransferState> reached{TransferState::kIdle};
  // Collects what can be reached from kIdle, pass by pass, until a full pass adds nothing new. The
  // set can hold no more than the listed states, so the loop ends.
  for (bool grew = true; grew;) {
    grew = false;
    // Loops over a copy, so states found during a pass are looked at in the next one and the set
    // is not changed under its own loop.
    for (TransferState from : std::set<TransferState>(reached)) {
      for (TransferState to : kAllStates) {
        if (plat::inet::MayMove(from, to) && reached.insert(to).second) grew = true;
      }
    }
  }
  EXPECT_EQ(reached.size(), std::size(kAllStates));
  for (TransferState to : kAllStates) {
    // A held request has exactly one way on, back to kIdle; a move to another state must be
    // refused.
    EXPECT_EQ(plat::inet::MayMove(TransferState::kHeld, to), to == TransferState::kIdle) << plat::inet::StateName(to);
  }

  const struct {
    TransferState running, ended;
  } kEnds[] = {
      {TransferState::kConnecting, TransferState::kEndedUnsent},
      {TransferState::kSent, TransferState::kEndedUnanswered},
      {TransferState::kHeaders, TransferState::kEndedUnjudged},
      {TransferState::kReading, TransferState::kDone},
  };
  for (const auto& c : kEnds) {
    SCOPED_TRACE(plat::inet::StateName(c.running));
    plat::inet::Request r;
    r.state = c.running;
    // The end state follows from the running state and not from the result: a transfer that breaks
    // off while reading still becomes kDone, and the failure is kept in result.
    plat::inet::EndTransfer(&r, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.state, c.ended);
    EXPECT_EQ(r.result, CURLE_PARTIAL_FILE);
    const Facts before = FactsOf(c.running), after = FactsOf(r.state);
    EXPECT_TRUE(after.ended);
    EXPECT_FALSE(before.ended);
    // The ended twin differs from its running state in ended alone, so later code can still tell
    // how far the answer had come.
    EXPECT_EQ(before.went, after.went);
    EXPECT_EQ(before.headers, after.headers);
    EXPECT_EQ(before.judged, after.judged);
  }
}

}  // namespace
