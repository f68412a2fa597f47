// The page check against a real HTTP server on 127.0.0.1 and real files below
// a drive C: of the test's own, with the report read back byte for byte.
//
// Whether a page was scanned shows in the report: with image sizes asked for
// and Everything reported, the scanner writes its page size line (and the
// running total) for every page it read, and nothing for a page it did not.
#include "support/test_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bstr.h"
#include "engine/listbox.h"
#include "engine/pagecheck.h"
#include "engine/scanner.h"
#include "platform/dialog.h"
#include "platform/pump.h"
#include "platform/winapi.h"
#include "report/report.h"
#include "state/globals.h"
#include "support/engine_fixture.h"
#include "support/forward_proxy.h"
#include "support/shown_path.h"
#include "support/socket_server.h"

namespace {

using testsupport::EngineFixture;
using testsupport::WriteWholeFile;

constexpr char kAuthorization[] = "Basic bGludHJvdmU6czNjcmV0";  // lintrove:s3cret

// --- expected report lines, in the current language --------------------------

std::string Banner(const std::string& address) {
  const std::string url = testsupport::Shown(address);
  size_t n = url.size() + 7 > 79 ? 79 : url.size() + 7;
  std::string rule(n, '=');
  return "\r\n> " + rule + "\r\n> Page " + url + " :\r\n> " + rule + "\r\n";
}
std::string LinkIn(const std::string& page) {
  return (bFrench ? "> Lien dans " : "> Link in ") + testsupport::Shown(page) + "\r\n";
}
std::string LinkTo(const std::string& url) {
  return (bFrench ? "> Lien vers " : "> Link to ") + url + "\r\n\r\n";
}
std::string Status(int code, const char* english, const char* french) {
  return "> Status: " + std::to_string(code) + " (" + (bFrench ? french : english) + ")\r\n";
}
std::string ErrorLine(DWORD code) {
  char text[251];
  size_t n = code > 12000 ? plat::FormatInetMessage(code, text, std::size(text))
                          : plat::FormatSystemMessage(code, text, std::size(text));
  EXPECT_GT(n, 0u) << "no text for " << code;
  return std::string(bFrench ? "> Erreur: " : "> Error: ") + text;
}
// The scanner's lines for one page of `bytes` bytes, the run's total so far
// being `total` bytes.
std::string SizeLines(const std::string& url, unsigned bytes, unsigned total) {
  char line[600];
  bstr::Format(line, bFrench ? "%5d Kb pour %s\r\n" : "%5d Kb for %s\r\n",
               static_cast<int>((bytes + 512) / 1024), testsupport::Shown(url).c_str());
  std::string out = line;
  bstr::Format(line, bFrench ? "%5d Kb taille totale (%d s)\r\n\r\n" : "%5d Kb Total size (%d s)\r\n\r\n",
               static_cast<int>((total + 512) / 1024), static_cast<int>((total + 512) / 3000));
  return out + line;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// --- the site ---------------------------------------------------------------

std::atomic<bool> g_stopping{false};

// Requests seen per path, and whether any of them carried credentials.
struct Hits {
  std::mutex mu;
  std::map<std::string, int> count;
  std::map<std::string, int> withAuthorization;
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu);
    ++count[req.path];
    if (req.has_header("Authorization")) ++withAuthorization[req.path];
  }
  int Of(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    return count[path];
  }
  int AuthorizationsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    return withAuthorization[path];
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu);
    count.clear();
    withAuthorization.clear();
  }
};

// A body of `size` bytes without a Content-Length, sent in pieces.
void Unsized(httplib::Response& res, size_t size) {
  res.set_chunked_content_provider("text/html", [size](size_t offset, httplib::DataSink& sink) {
    if (offset >= size) {
      sink.done();
      return true;
    }
    std::string piece(std::min<size_t>(1000, size - offset), 'x');
    return sink.write(piece.data(), piece.size());
  });
}

// A body that never ends: pieces of `piece` bytes every `pause`, until the
// client goes away or the server stops.
void Endless(httplib::Response& res, size_t piece, std::chrono::milliseconds pause) {
  res.set_chunked_content_provider("text/html", [piece, pause](size_t, httplib::DataSink& sink) {
    if (g_stopping) return false;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    std::string data(piece, 'x');
    return sink.write(data.data(), data.size());
  });
}

void AddRoutes(TestServer& server, Hits& hits) {
  httplib::Server& s = server.http();
  auto page = [&hits](size_t size) {
    return [&hits, size](const httplib::Request& req, httplib::Response& res) {
      hits.Record(req);
      res.set_header("X-Test", "yes");
      res.set_content(std::string(size, 'x'), "text/html");
    };
  };
  s.Get("/ok.htm", page(3000));
  s.Get("/size200000.htm", page(200000));
  s.Get("/size200001.htm", page(200001));
  for (const char* f : {"/f.ZIP", "/f.Exe", "/f.ppt", "/f.docx", "/f.html", "/f.zip"}) s.Get(f, page(1500));
  s.Get("/img/2048.gif", page(2048));
  s.Get("/rel/b.htm", page(10));
  s.Get(R"(/target/l+)", page(10));
  s.Get("/bighead.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.set_header("X-Big", std::string(9000, 'b'));
    res.set_content("big", "text/html");
  });
  s.Get("/nolen.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    Unsized(res, 3000);
  });
  s.Get("/img/nolen.gif", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    Unsized(res, 2048);
  });
  s.Get(R"(/status/(\d+)(\.gif)?)", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.status = std::stoi(req.matches[1]);
    res.set_content(std::string(20000, 'e'), "text/html");
  });
  // A Location of the form "@/path" is the full address of that path.
  auto redirect = [&hits, &server](int status, std::string location) {
    return [&hits, &server, status, location](const httplib::Request& req, httplib::Response& res) {
      hits.Record(req);
      res.status = status;
      res.set_header("Location", location[0] == '@' ? server.Url(location.substr(1)) : location);
      res.set_content("moved", "text/html");
    };
  };
  s.Get("/chain/a", redirect(302, "@/chain/b"));
  s.Get("/chain/b", redirect(301, "@/chain/c"));
  s.Get("/chain/c", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.status = 404;
  });
  s.Get("/to-closed", redirect(302, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"));
  // /hops/307,308,303 answers 307 to /hops/308,303 and so on; /hops/ is a page.
  s.Get(R"(/hops/([0-9,]*))", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    const std::string list = req.matches[1];
    if (list.empty()) return res.set_content("<p>there</p>", "text/html");
    const size_t comma = list.find(',');
    res.status = std::stoi(list.substr(0, comma));
    res.set_header("Location", "/hops/" + (comma == std::string::npos ? "" : list.substr(comma + 1)));
    res.set_content("moved", "text/html");
  });
  s.Get("/cycle/a", redirect(302, "/cycle/b"));
  s.Get("/cycle/b", redirect(302, "/cycle/a"));
  s.Get("/rel/a.htm", redirect(302, "b.htm"));
  s.Get("/dir", redirect(301, "dir/"));
  s.Get("/dir/", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.set_content("<a href=\"page2.htm\">two</a>", "text/html");
  });
  s.Get(R"(/loc/(\d+))", [&hits, &server](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    std::string location = server.Url("/target/");
    location.append(std::stoul(req.matches[1]) - location.size(), 'l');
    res.status = 302;
    res.set_header("Location", location);
  });
  s.Get(R"(/deep/.*)", redirect(302, std::string(100, 'y') + ".htm"));
  s.Get("/auth.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    if (req.get_header_value("Authorization") == kAuthorization) {
      res.set_content("welcome", "text/html");
      return;
    }
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"lintrove\"");
    res.set_content("who are you", "text/html");
  });
  s.Get("/proxy.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.status = 407;
    res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
  });
  // Asks for a proxy login first, then for a server login.
  s.Get("/foreign.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    const bool first = hits.Of("/foreign.htm") == 1;
    res.status = first ? 407 : 401;
    res.set_header(first ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"foreign\"");
  });
  s.Get("/to-foreign.htm", redirect(302, "@/foreign.htm"));
  s.Get("/slow.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/html");
  });
  s.Get("/trickle.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    Endless(res, 1, std::chrono::milliseconds(300));
  });
  s.Get("/endless.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    Endless(res, 16384, std::chrono::milliseconds(0));
  });
  s.Get("/endless404.htm", [&hits](const httplib::Request& req, httplib::Response& res) {
    hits.Record(req);
    res.status = 404;
    Endless(res, 16384, std::chrono::milliseconds(0));
  });
}

/// Accepts every connection on a port of 127.0.0.1 and closes it at once,
/// counting them: an open there fails fast, and the count tells how often it
/// was tried.
class SlamDoor {
 public:
  int port() const { return server_.port(); }
  int accepted() const { return accepted_; }

 private:
  std::atomic<int> accepted_{0};
  testsupport::SocketServer server_{[this](int) { ++accepted_; }, 64};
};

/// Answers every connection on a port of 127.0.0.1 with the same bytes once
/// the request is in, then closes it, resets it, or holds it silent until it
/// goes away: the ways a body can go wrong after its headers.
class CannedServer {
 public:
  enum class Then { kClose, kReset, kStall };
  CannedServer(std::string answer, Then then) : answer_(std::move(answer)), then_(then) {}
  std::string Url(const std::string& path) const { return server_.Url(path); }

 private:
  void Answer(int c) {
    std::string in;
    char chunk[2048];
    while (in.find("\r\n\r\n") == std::string::npos && !server_.stopping()) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      in.append(chunk, static_cast<size_t>(n));
    }
    if (::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) return;
    if (then_ == Then::kReset) {
      linger l{1, 0};  // closing with no time to linger sends a reset
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else if (then_ == Then::kStall) {
      while (!server_.stopping()) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(c, chunk, sizeof chunk, 0) <= 0) return;
      }
    }
  }

  std::string answer_;
  Then then_;
  testsupport::SocketServer server_{[this](int c) { Answer(c); }};
};

// Regular files this process holds open. Sockets are left out: a kept-alive
// connection of an image check comes and goes with the servers' threads.
int OpenFileCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      if (e->d_name[0] != '.' && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++n;
    }
    ::closedir(d);
  }
  return n;
}

plat::LRESULT QueueDialogProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return 0; }

constexpr int kQueueId = 300;
const plat::ControlTemplate kQueueControls[] = {
    {kQueueId, plat::ControlKind::ListBox, plat::LBS_USETABSTOPS, "", 0, 0, 100, 100},
};
const plat::DialogTemplate kQueueDialog = {
    "PAGECHECK_TEST_QUEUE", "queue", 0, 0, 100, 100, "Sans", 8, kQueueControls, std::size(kQueueControls)};

class PageCheckTest : public EngineFixture {
 protected:
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);  // the server writes to clients that went away
    g_stopping = false;
    hits_ = std::make_unique<Hits>();
    server_ = std::make_unique<TestServer>();
    AddRoutes(*server_, *hits_);
    ASSERT_TRUE(server_->Start());
  }
  static void TearDownTestSuite() {
    g_stopping = true;
    server_.reset();
    hits_.reset();
  }

  void SetUp() override {
    EngineFixture::SetUp();
    hits_->Clear();
    bstr::Copy(szBaseDom, Url("/").c_str());
    SetCredentialOrigin(szBaseDom);
  }
  void TearDown() override {
    if (LB != nullptr) {
      plat::DestroyWindow(LB->hDlg);
      delete LB;
      LB = nullptr;
    }
    EngineFixture::TearDown();
  }

  static std::string Url(const std::string& path) { return server_->Url(path); }

  // Runs one check of a queue item on a fresh report; returns the report.
  std::string Check(const std::string& url, int bExplore, DWORD* result, int LBlig = 0) {
    ReopenReport();
    *result = CheckUrl(url.c_str(), LBlig, bExplore);
    return ReportText();
  }

  // The scan is seen through the page size line.
  void ShowScans() {
    bCalcSize = 1;
    ReportOpt = 1;
    CheckStatus = kRunning;
  }

  // A queue the scanner appends to.
  void MakeQueue() {
    plat::RegisterDialogTemplate(&kQueueDialog);
    plat::HWND dlg = plat::CreateDialogParam(nullptr, kQueueDialog.name, nullptr, QueueDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    LB = new ListBox(dlg, kQueueId);
  }
  std::string QueueItem(int index) {
    char text[300];
    if (LB->GetStringLength(index) >= static_cast<int>(std::size(text))) return "(too long)";
    LB->GetString(text, index);
    return text;
  }

  static std::unique_ptr<TestServer> server_;
  static std::unique_ptr<Hits> hits_;
};

std::unique_ptr<TestServer> PageCheckTest::server_;
std::unique_ptr<Hits> PageCheckTest::hits_;

// --- answers with a status of their own ----------------------------------------

TEST_F(PageCheckTest, StatusBlocksInBothLanguages) {
  const struct {
    int code;
    const char* english;
    const char* french;
  } cases[] = {
      {404, "Not found", "Non trouvé"},
      {429, "Too many requests", "Trop de requêtes"},
      {503, "Service unavailable", "Service indisponible"},
      {504, "Gateway timeout", "Passerelle hors délai"},
      {599, "Unknown", "Inconnu"},  // no text of its own: message 99
  };
  const std::string page = Url("/index.htm");
  for (int french : {0, 1}) {
    for (int everything : {0, 1}) {
      for (const auto& c : cases) {
        bFrench = french;
        ReportOpt = everything;
        bstr::Copy(szCurPage, page.c_str());
        std::string url = Url("/status/" + std::to_string(c.code));
        DWORD result = 0;
        std::string report = Check(url, 1, &result);
        // With Everything the banner was written as the check began, so the
        // block has none of its own: the text is the same either way.
        EXPECT_EQ(report, Banner(url) + LinkIn(page) + Status(c.code, c.english, c.french) + "\r\n")
            << c.code << (french ? " French" : " English") << (everything ? " Everything" : " Only errors");
        EXPECT_EQ(result, static_cast<DWORD>(c.code));
        EXPECT_EQ(szCurUrl, url);
      }
    }
  }
}

TEST_F(PageCheckTest, OkPageGetsOnlyTheBannerOfEverything) {
  DWORD result = 0;
  bstr::Copy(szCurPage, Url("/index.htm").c_str());
  EXPECT_EQ(Check(Url("/ok.htm"), 0, &result), "");
  EXPECT_EQ(result, 200u);
  ReportOpt = 1;
  EXPECT_EQ(Check(Url("/ok.htm"), 0, &result), Banner(Url("/ok.htm")));
  EXPECT_EQ(result, 200u);
}

// --- what is scanned ----------------------------------------------------------------

TEST_F(PageCheckTest, ScansByLengthAndEnding) {
  ShowScans();
  const struct {
    const char* path;
    unsigned size;  // 0: not scanned
  } cases[] = {
      {"/ok.htm", 3000},         // sized by its Content-Length
      {"/nolen.htm", 3000},      // no Content-Length: the scanner counts
      {"/size200000.htm", 200000},
      {"/size200001.htm", 200001},  // any length is scanned, up to the scan limit
      {"/f.ZIP", 0},
      {"/f.Exe", 0},
      {"/f.ppt", 0},
      {"/f.docx", 0},            // a document, an archive: checked, never read, whatever their type
      {"/f.html", 1500},
      {"/f.zip?x=1", 0},         // the name's extension ends before its query
  };
  unsigned total = 0;
  for (const auto& c : cases) {
    std::string url = Url(c.path);
    total += c.size;
    DWORD result = 0;
    std::string report = Check(url, 1, &result);
    EXPECT_EQ(report, Banner(url) + (c.size ? SizeLines(url, c.size, total) : "")) << c.path;
    EXPECT_EQ(result, 200u) << c.path;
  }
  // Nothing is scanned without leave to explore.
  DWORD result = 0;
  EXPECT_EQ(Check(Url("/ok.htm"), 0, &result), Banner(Url("/ok.htm")));
  EXPECT_EQ(result, 200u);

  // A length over the scan limit: scanned up to it, and said so under the
  // page's banner; the size line keeps the announced length.
  dwMaxScanSize = 200000;
  const struct {
    const char* path;
    unsigned size;
    const char* line;
  } limited[] = {{"/size200000.htm", 200000, ""}, {"/size200001.htm", 200001, "> Not scanned past 200000 bytes\r\n"}};
  for (const auto& c : limited) {
    const std::string url = Url(c.path);
    UrlSize = 0;
    EXPECT_EQ(Check(url, 1, &result), Banner(url) + c.line + SizeLines(url, c.size, c.size)) << c.path;
  }
}

TEST_F(PageCheckTest, HeaderDumpWithLogData) {
  bLogData = 1;
  DWORD result = 0;
  std::string report = Check(Url("/ok.htm"), 0, &result);
  EXPECT_EQ(result, 200u);
  const std::string head = "> Header: \r\nHTTP/1.1 200 OK\r\n";
  ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
  EXPECT_NE(report.find("\r\nContent-Length: 3000\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nX-Test: yes\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n") << report;
  for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1)) {
    ASSERT_EQ(report[at - 1], '\r') << "a header line without CR LF: " << report;
  }
}

TEST_F(PageCheckTest, HeaderBlockLargerThanTheReadBlockIsAnError) {
  // The block holds 8192 characters of headers and a terminator; a larger
  // header block fails its query: no size, no scan.
  bLogData = 1;
  ShowScans();
  const std::string url = Url("/bighead.htm");
  DWORD result = 0;
  EXPECT_EQ(Check(url, 1, &result), Banner(url) + ErrorLine(ENOBUFS));
  EXPECT_EQ(result, 0u) << "a page that cannot be read whole is no good page";
}

TEST_F(PageCheckTest, BodyThatFailsPartWayIsNoGoodPage) {
  // The headers are fine, the body is not: the error block of the read, and
  // the result 0 of an address that could not be read; never Ok.
  InternetInit(1);
  ShowScans();
  using Then = CannedServer::Then;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  struct Case {
    const char* name;
    std::string answer;
    Then then;
    DWORD error;
  } const cases[] = {
      {"chunk sizes that are no numbers", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", Then::kClose,
       plat::ERROR_INTERNET_CONNECTION_ABORTED},
      {"a length larger than the body, then the end", head + "Content-Length: 5000\r\n\r\n<a href=x.htm>",
       Then::kClose, plat::ERROR_INTERNET_CONNECTION_ABORTED},
      {"a reset in the middle", head + "Content-Length: 5000\r\n\r\n<a href=x.htm>", Then::kReset,
       plat::ERROR_INTERNET_CONNECTION_RESET},
      {"a body that stops coming", head + "Content-Length: 5000\r\n\r\n<a href=x.htm>", Then::kStall,
       plat::ERROR_INTERNET_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.answer, c.then);
    const std::string url = server.Url("/page.htm");
    DWORD result = 99;
    std::string report = Check(url, 1, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(report.starts_with(Banner(url) + ErrorLine(c.error))) << report;
  }
}

// --- redirects ---------------------------------------------------------------------

TEST_F(PageCheckTest, RedirectChainWritesThreeStatusBlocks) {
  for (int french : {0, 1}) {
    bFrench = french;
    const std::string a = Url("/chain/a");
    DWORD result = 0;
    std::string report = Check(a, 1, &result);
    EXPECT_EQ(report, Banner(a) + Status(302, "Moved temporarily", "Déplacé temporairement") +
                          LinkTo(Url("/chain/b")) + Banner(a) +
                          Status(301, "Moved permanently", "Déplacé définitivement") +
                          LinkTo(Url("/chain/c")) + Banner(a) + Status(404, "Not found", "Non trouvé") +
                          "\r\n")
        << (french ? "French" : "English");
    EXPECT_EQ(result, 301u);
    EXPECT_EQ(szCurUrl, a);
  }
}

TEST_F(PageCheckTest, RedirectCycleStopsAfterTenRedirects) {
  for (int french : {0, 1}) {
    bFrench = french;
    hits_->Clear();
    const std::string a = Url("/cycle/a");
    DWORD result = 0;
    CheckOutcome outcome;
    ReopenReport();
    result = static_cast<DWORD>(CheckUrl(a.c_str(), 1, 1, &outcome));
    const std::string report = ReportText();
    EXPECT_EQ(result, 302u);
    EXPECT_TRUE(outcome.redirectLoop);
    EXPECT_EQ(hits_->Of("/cycle/a") + hits_->Of("/cycle/b"), kMaxRedirects + 1);
    EXPECT_EQ(Count(report, "> Status: 302 ("), static_cast<size_t>(kMaxRedirects + 1));
    EXPECT_EQ(Count(report, french ? "> Lien vers " : "> Link to "), static_cast<size_t>(kMaxRedirects));
    EXPECT_EQ(Count(report, "> Page " + a + " :"), static_cast<size_t>(kMaxRedirects + 1));
    // The last redirect is not followed: its block, saying so, ends the report.
    const std::string tail = Banner(a) + Status(302, "Moved temporarily", "Déplacé temporairement") +
                             (french ? "> Chaîne de redirections arrêtée après 10\r\n\r\n"
                                     : "> Redirect chain stopped after 10\r\n\r\n");
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  }
}

// 303, 307 and 308 are followed as 301 and 302 are, alone and mixed in one
// chain; a chain of ten reaches its page, one of eleven is stopped.
TEST_F(PageCheckTest, EveryRedirectStatusIsFollowed) {
  const struct {
    const char* hops;
    DWORD result, finalStatus;
    bool loop;
  } cases[] = {
      {"303", 303, 200, false},
      {"307", 307, 200, false},
      {"308", 308, 200, false},
      {"308,301,307,302,303", 303, 200, false},
      {"307,308,307,308,307,308,307,308,307,308", 308, 200, false},
      {"307,308,307,308,307,308,307,308,307,308,301", 301, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hops);
    hits_->Clear();
    ReopenReport();
    const std::string a = Url(std::string("/hops/") + c.hops);
    CheckOutcome outcome;
    CheckUrl(a.c_str(), 1, 1, &outcome);
    const std::string report = ReportText();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.redirectLoop, c.loop);
    if (!c.loop) {
      EXPECT_EQ(outcome.finalStatus, c.finalStatus);
      EXPECT_EQ(hits_->Of("/hops/"), 1);
      EXPECT_EQ(outcome.opened, Url("/hops/"));
      EXPECT_EQ(Count(report, "> Link to "), static_cast<size_t>(std::count(c.hops, c.hops + std::strlen(c.hops), ',') + 1));
    } else {
      EXPECT_EQ(hits_->Of("/hops/"), 0);
      EXPECT_EQ(Count(report, "> Redirect chain stopped after 10\r\n"), 1u);
    }
  }
  const std::string one = Url("/hops/307");
  DWORD result = 0;
  EXPECT_EQ(Check(one, 1, &result), Banner(one) + "> Status: 307 (Temporary redirect)\r\n" + LinkTo(Url("/hops/")));
}

TEST_F(PageCheckTest, RelativeLocationResolvesAgainstTheAnsweringAddress) {
  const std::string a = Url("/rel/a.htm");
  DWORD result = 0;
  EXPECT_EQ(Check(a, 0, &result), Banner(a) + "> Status: 302 (Moved temporarily)\r\n" + LinkTo(Url("/rel/b.htm")));
  EXPECT_EQ(result, 302u);
  EXPECT_EQ(hits_->Of("/rel/b.htm"), 1);
}

TEST_F(PageCheckTest, ExcludedRedirectsWriteNoStatusNorLinkTo) {
  bEx302 = 1;
  DWORD result = 0;
  EXPECT_EQ(Check(Url("/rel/a.htm"), 0, &result), "");
  EXPECT_EQ(result, 302u);
  // A 301 still writes its status block, but no link-to line.
  std::string dir = Url("/dir");
  EXPECT_EQ(Check(dir, 0, &result), Banner(dir) + "> Status: 301 (Moved permanently)\r\n");
  EXPECT_EQ(result, 301u);
}

TEST_F(PageCheckTest, PageReachedThroughARedirectResolvesLinksInItsOwnDirectory) {
  MakeQueue();
  bCLL = 1;
  const std::string dir = Url("/dir");
  DWORD result = 0;
  EXPECT_EQ(Check(dir, 1, &result, 7),
            Banner(dir) + "> Status: 301 (Moved permanently)\r\n" + LinkTo(Url("/dir/")));
  EXPECT_EQ(result, 301u);
  ASSERT_EQ(LB->GetCount(), 1);
  EXPECT_EQ(QueueItem(0), "dir/page2.htm");
  EXPECT_EQ(LB->GetItemData(0), 7u << 16) << "the referrer is the checked item";
}

TEST_F(PageCheckTest, LocationLengthAtTheEdgeOfTheWorkBuffer) {
  // szBuf takes a Location of at most 249 characters and its terminator,
  // leaving its sentinel alone; a longer one is not followed, gets no link-to
  // line, and is refused with the error block of a target too long.
  for (size_t length : {248u, 249u, 250u, 251u}) {
    SCOPED_TRACE(length);
    bTooLong = 0;
    std::string url = Url("/loc/" + std::to_string(length));
    std::string target = Url("/target/");
    target.append(length - target.size(), 'l');
    DWORD result = 0;
    std::string report = Check(url, 0, &result);
    std::string want = Banner(url) + "> Status: 302 (Moved temporarily)\r\n";
    if (length <= 249) {
      want += LinkTo(target);
    } else {
      want += Banner(url) + ErrorLine(plat::ERROR_INTERNET_INVALID_URL);
    }
    EXPECT_EQ(report, want);
    EXPECT_EQ(result, 302u);
    EXPECT_EQ(szBuf[250], 'A') << "the sentinel";
    if (length > 249) {
      EXPECT_EQ(bTooLong, 1) << "refused";
    }
  }
  EXPECT_EQ(hits_->Of("/target/" + std::string(249 - Url("/target/").size(), 'l')), 1);
  EXPECT_EQ(hits_->Of("/target/" + std::string(250 - Url("/target/").size(), 'l')), 0);
}

TEST_F(PageCheckTest, TargetTooLongForAnAddressIsRefusedWithAnErrorBlock) {
  // The page's directory and the relative Location make more than the 259
  // characters of an address: the target is neither cut nor opened.
  std::string url = Url("/deep/" + std::string(200, 'd') + "/a.htm");
  ASSERT_LT(url.size(), 260u);
  DWORD result = 0;
  std::string report = Check(url, 0, &result);
  EXPECT_EQ(report, Banner(url) + "> Status: 302 (Moved temporarily)\r\n" + Banner(url) +
                        ErrorLine(plat::ERROR_INTERNET_INVALID_URL));
  EXPECT_EQ(result, 302u);
  EXPECT_EQ(bTooLong, 1);
  EXPECT_EQ(hits_->Of("/deep/" + std::string(200, 'd') + "/" + std::string(100, 'y') + ".htm"), 0);
}

// --- credentials ----------------------------------------------------------------------

TEST_F(PageCheckTest, RetryWithTheRightCredentials) {
  StoreCredentials("lintrove", "s3cret");
  const std::string url = Url("/auth.htm");
  for (int french : {0, 1}) {
    bFrench = french;
    hits_->Clear();
    DWORD result = 0;
    std::string report = Check(url, 0, &result);
    // The first 401 stays in the report, with no blank line after it.
    EXPECT_EQ(report, Banner(url) + Status(401, "Access denied", "Accès interdit"));
    EXPECT_EQ(result, 200u);
    EXPECT_EQ(hits_->AuthorizationsOf("/auth.htm"), 1);
    EXPECT_EQ(report.find("s3cret"), std::string::npos);
  }
}

TEST_F(PageCheckTest, RetryWithWrongCredentialsIsMadeOnce) {
  StoreCredentials("lintrove", "wrong");
  const std::string url = Url("/auth.htm");
  for (int french : {0, 1}) {
    bFrench = french;
    hits_->Clear();
    DWORD result = 0;
    std::string report = Check(url, 0, &result);
    std::string block = Banner(url) + Status(401, "Access denied", "Accès interdit");
    EXPECT_EQ(report, block + block + "\r\n");
    EXPECT_EQ(result, 401u);
    EXPECT_EQ(hits_->AuthorizationsOf("/auth.htm"), 1) << "one retry, no third attempt";
    EXPECT_EQ(report.find("wrong"), std::string::npos);
  }
}

TEST_F(PageCheckTest, CredentialsGoOnlyToTheSiteBeingChecked) {
  // The run's origin is fixed when it starts; the base a page's BASE tag
  // moves (here onto the server) does not take the login with it.
  StoreCredentials("lintrove", "s3cret");
  const std::string url = Url("/auth.htm");
  const std::string others[] = {
      "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",
      "http://localhost:" + std::to_string(server_->port()) + "/",  // the same host under another name
      "https://127.0.0.1:" + std::to_string(server_->port()) + "/",
      "",  // a local run, or a list import
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    SetCredentialOrigin(other.c_str());
    bstr::Copy(szBaseDom, Url("/").c_str());
    hits_->Clear();
    DWORD result = 0;
    EXPECT_EQ(Check(url, 0, &result), Banner(url) + "> Status: 401 (Access denied)\r\n\r\n");
    EXPECT_EQ(result, 401u);
    EXPECT_EQ(hits_->Of("/auth.htm"), 1);
    EXPECT_EQ(hits_->AuthorizationsOf("/auth.htm"), 0);
  }
}

TEST_F(PageCheckTest, ServerThatAsksForAProxyLoginGetsNone) {
  // No proxy stands between us and the server, so a 407 is the server's own:
  // it is reported and never answered, whether the server is the site's own,
  // another one linked directly, or reached by a redirect. The server at
  // /foreign.htm asks for a proxy login first and for a server login after.
  StoreCredentials("lintrove", "s3cret");
  struct Case {
    const char* name;
    std::string origin;  // the run's own
    std::string url;
    std::string report;
    DWORD result;
  } cases[] = {
      {"the site's own", Url("/"), Url("/proxy.htm"),
       Banner(Url("/proxy.htm")) + "> Status: 407 (Proxy authentication required)\r\n\r\n", 407},
      {"another site", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", Url("/foreign.htm"),
       Banner(Url("/foreign.htm")) + "> Status: 407 (Proxy authentication required)\r\n\r\n", 407},
      {"reached by a redirect", Url("/"), Url("/to-foreign.htm"),
       Banner(Url("/to-foreign.htm")) + "> Status: 302 (Moved temporarily)\r\n" + LinkTo(Url("/foreign.htm")) +
           Banner(Url("/to-foreign.htm")) + "> Status: 407 (Proxy authentication required)\r\n\r\n",
       302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hits_->Clear();
    SetCredentialOrigin(c.origin.c_str());
    DWORD result = 0;
    EXPECT_EQ(Check(c.url, 0, &result), c.report);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(hits_->Of("/proxy.htm") + hits_->Of("/foreign.htm"), 1) << "no retry";
    EXPECT_EQ(hits_->AuthorizationsOf("/proxy.htm") + hits_->AuthorizationsOf("/foreign.htm"), 0);
  }
}

// A proxy from the environment that asks for a login of its own.
class ProxiedPageCheckTest : public PageCheckTest {
 protected:
  void SetUp() override {
    PageCheckTest::SetUp();
    ASSERT_TRUE(proxy_.ok());
    ::setenv("http_proxy", proxy_.Url().c_str(), 1);
    ::setenv("https_proxy", proxy_.Url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    StoreCredentials("lintrove", "s3cret");
    SetCredentialOrigin("http://site.invalid/");
  }
  void TearDown() override {
    // The kept-alive connections to the proxy go before the proxy does.
    plat::InternetCloseHandle(hOpen);
    hOpen = nullptr;
    PageCheckTest::TearDown();
  }

  testsupport::ForwardProxy proxy_{"lintrove:s3cret"};

 private:
  testsupport::SavedEnv saved_[4] = {testsupport::SavedEnv("http_proxy"), testsupport::SavedEnv("https_proxy"),
                                     testsupport::SavedEnv("no_proxy"), testsupport::SavedEnv("NO_PROXY")};
};

TEST_F(ProxiedPageCheckTest, ProxyChallengeIsAnsweredWithTheProxyLoginOnly) {
  // The site behind the proxy answers its own pages, and 401 for /login.htm,
  // which the proxy's retry leaves unanswered: the one retry has been made,
  // and the site never gets the login that the proxy was given.
  proxy_.answer = [](const testsupport::ForwardProxy::Seen& seen) {
    testsupport::ForwardProxy::Answer a;
    if (seen.target.ends_with("/login.htm")) {
      a.status = 401;
      a.headers = "WWW-Authenticate: Basic realm=\"site\"\r\n";
    }
    return a;
  };
  const std::string challenge = "> Status: 407 (Proxy authentication required)\r\n";
  struct Case {
    std::string url;
    std::string report;
    DWORD result;
  } cases[] = {
      {"http://site.invalid/page.htm", Banner("http://site.invalid/page.htm") + challenge, 200},
      {"http://site.invalid/login.htm",
       Banner("http://site.invalid/login.htm") + challenge + Banner("http://site.invalid/login.htm") +
           "> Status: 401 (Access denied)\r\n\r\n",
       401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = proxy_.Requests().size();
    const int authorized = proxy_.Authorized();
    DWORD result = 0;
    EXPECT_EQ(Check(c.url, 0, &result), c.report);
    EXPECT_EQ(result, c.result);
    std::vector<testsupport::ForwardProxy::Seen> seen = proxy_.Requests();
    ASSERT_GT(seen.size(), before + 1);
    EXPECT_EQ(seen[before].proxyAuthorization, "") << "the first request carries no login";
    EXPECT_EQ(proxy_.Authorized(), authorized + 1) << "the proxy's challenge was answered once";
    for (const auto& s : seen) EXPECT_EQ(s.authorization, "") << s.target;
  }
}

TEST_F(ProxiedPageCheckTest, TunnelThatAsksForALoginIsAnsweredToo) {
  // For https the proxy is asked for a tunnel; its 407 is answered like that
  // of a plain request. No tunnel follows here, so the retry then fails.
  const std::string url = "https://secure.invalid/page.htm";
  DWORD result = 0;
  std::string report = Check(url, 0, &result);
  EXPECT_TRUE(report.starts_with(Banner(url) + "> Status: 407 (Proxy authentication required)\r\n")) << report;
  EXPECT_EQ(result, 407u);
  std::vector<testsupport::ForwardProxy::Seen> seen = proxy_.Requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().method, "CONNECT");
  EXPECT_EQ(seen.front().target, "secure.invalid:443");
  EXPECT_EQ(proxy_.Authorized(), 1);
  EXPECT_EQ(seen.back().method, "CONNECT");
  for (const auto& s : seen) EXPECT_EQ(s.authorization, "");
}

TEST_F(PageCheckTest, EveryHandleIsClosedEvenWhenOneFailsToClose) {
  // The session goes away while the retried request waits for its status
  // (the drain before it closes it), taking the request and its connection
  // with it: both closes fail, and both are reported.
  StoreCredentials("lintrove", "s3cret");
  // Once the retry has reached the server, at the first time events are let
  // through outside an HTTP wait (inside one, closing is refused).
  static Hits* hits;
  hits = hits_.get();
  plat::pfnPumpPlatformEvents = [] {
    if (hits->AuthorizationsOf("/auth.htm") > 0 && hOpen != nullptr && plat::InternetCloseHandle(hOpen))
      hOpen = nullptr;
  };
  const std::string url = Url("/auth.htm");
  DWORD result = 99;
  std::string report = Check(url, 0, &result);
  plat::pfnPumpPlatformEvents = nullptr;
  EXPECT_EQ(result, 0u);
  const std::string gone = Banner(url) + ErrorLine(plat::ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(report, Banner(url) + Status(401, "Access denied", "Accès interdit") + gone + gone + gone)
      << "the status query, the request's close, the connection's close";
}

// --- opens that fail -------------------------------------------------------------------

TEST_F(PageCheckTest, OpenFailuresWriteAnErrorBlock) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
  const struct {
    std::string url;
    DWORD code;
  } cases[] = {
      {closed, plat::ERROR_INTERNET_CANNOT_CONNECT},
      {"http://name.invalid/x.htm", plat::ERROR_INTERNET_NAME_NOT_RESOLVED},
      {"ftp://127.0.0.1/x.htm", plat::ERROR_INTERNET_UNRECOGNIZED_SCHEME},
  };
  const std::string page = Url("/index.htm");
  for (const auto& c : cases) {
    bstr::Copy(szCurPage, page.c_str());
    DWORD result = 7;
    EXPECT_EQ(Check(c.url, 1, &result), Banner(c.url) + LinkIn(page) + ErrorLine(c.code)) << c.url;
    EXPECT_EQ(result, 0u) << c.url;
    EXPECT_EQ(bTimeout, 0);
  }
}

TEST_F(PageCheckTest, SlowAnswerTimesOutAndSetsTheFlag) {
  InternetInit(1);
  const std::string url = Url("/slow.htm");
  DWORD result = 7;
  EXPECT_EQ(Check(url, 0, &result), Banner(url) + ErrorLine(plat::ERROR_INTERNET_TIMEOUT));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(bTimeout, 1);

  // A check that opens leaves the flag as it is.
  EXPECT_EQ(Check(Url("/ok.htm"), 0, &result), "");
  EXPECT_EQ(result, 200u);
  EXPECT_EQ(bTimeout, 1);
}

TEST_F(PageCheckTest, AfterATimeOutFailingOpensRepeatWithPauses) {
  // Slow: the repeats fill the 10-second window.
  SlamDoor door;
  ASSERT_GT(door.port(), 0);
  InternetInit(1);
  bTimeout = 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(door.port()) + "/x.htm";
  auto start = std::chrono::steady_clock::now();
  DWORD result = 7;
  std::string report = Check(url, 0, &result);
  double seconds = SecondsSince(start);
  // The door answers nothing: an empty reply, or a connection cut under the
  // request, whichever the timing gives.
  bool oneBlock = false;
  for (DWORD code : {plat::ERROR_HTTP_INVALID_SERVER_RESPONSE, plat::ERROR_INTERNET_CONNECTION_ABORTED,
                     plat::ERROR_INTERNET_CONNECTION_RESET}) {
    oneBlock = oneBlock || report == Banner(url) + ErrorLine(code);
  }
  EXPECT_TRUE(oneBlock) << report;
  EXPECT_EQ(result, 0u);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 14.0);
  EXPECT_GE(door.accepted(), 3);
  EXPECT_LE(door.accepted(), 12) << "repeats without pause";
  EXPECT_EQ(bTimeout, 0) << "the last failure was no time-out";
}

TEST_F(PageCheckTest, BodyThatTricklesEndsWithinBoundedTime) {
  // Slow: a byte every 0.3 s never trips the 1-second receive time-out; only
  // the bound on the whole transfer ends it.
  ShowScans();
  InternetInit(1);
  const std::string url = Url("/trickle.htm");
  auto start = std::chrono::steady_clock::now();
  DWORD result = 0;
  std::string report = Check(url, 1, &result);
  double seconds = SecondsSince(start);
  EXPECT_LT(seconds, 12.0);
  EXPECT_EQ(result, 0u) << "a body cut by the time-out is no good page";
  EXPECT_EQ(report.compare(0, Banner(url).size() + ErrorLine(plat::ERROR_INTERNET_TIMEOUT).size(),
                           Banner(url) + ErrorLine(plat::ERROR_INTERNET_TIMEOUT)),
            0)
      << report;
  EXPECT_NE(report.find(" Kb for " + url + "\r\n"), std::string::npos) << report;
}

TEST_F(PageCheckTest, EndlessBodiesAreReadOnlySoFar) {
  const std::string missing = Url("/endless404.htm");
  auto start = std::chrono::steady_clock::now();
  DWORD result = 0;
  EXPECT_EQ(Check(missing, 0, &result), Banner(missing) + "> Status: 404 (Not found)\r\n\r\n");
  EXPECT_EQ(result, 404u);

  ShowScans();
  const std::string endless = Url("/endless.htm");
  std::string report = Check(endless, 1, &result);
  EXPECT_EQ(result, 200u);
  EXPECT_EQ(report.compare(0, Banner(endless).size(), Banner(endless)), 0);
  EXPECT_NE(report.find(" Kb for " + endless + "\r\n"), std::string::npos);
  EXPECT_LT(SecondsSince(start), 20.0);
}

// --- nested image checks -------------------------------------------------------------

TEST_F(PageCheckTest, NestedImageCheck) {
  const std::string page = Url("/page.htm");
  const std::string referrer = Url("/index.htm");
  const struct {
    const char* path;
    DWORD result;
    bool reported;
  } cases[] = {
      {"/img/2048.gif", 2048, false},
      {"/img/nolen.gif", 0, false},
      {"/status/404.gif", 0, true},
  };
  for (const auto& c : cases) {
    ReopenReport();
    bstr::Copy(szCurUrl, page.c_str());
    bstr::Copy(szCurPage, referrer.c_str());
    std::memset(fBuf, 'f', kFBufSize);
    const std::string image = Url(c.path);
    bstr::Copy(szBuf, image.c_str());  // the scanner passes its work buffer
    EXPECT_EQ(CheckUrl(szBuf, -1, 0), c.result) << c.path;
    std::string want = c.reported ? Banner(image) + LinkIn(page) + "> Status: 404 (Not found)\r\n\r\n" : "";
    EXPECT_EQ(ReportText(), want) << c.path;
    EXPECT_EQ(szCurUrl, page);
    EXPECT_EQ(szCurPage, referrer);
    EXPECT_EQ(std::string(fBuf, kFBufSize), std::string(kFBufSize, 'f')) << "the calling scan's block";
  }
}

// What a check learnt beside its result: what a redirect's target answered,
// why nothing opened, whether the scan stopped at the limit, the address
// last opened; for an image check its status, not its size.
TEST_F(PageCheckTest, OutcomeTellsWhatTheResultLeavesOut) {
  ShowScans();
  dwMaxScanSize = 2000;
  WriteWholeFile(DriveC("here.htm"), "<p>here</p>");
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  const struct {
    std::string url;
    int LBlig;
    DWORD result, finalStatus, lastError;
    bool partial;
    std::string opened;
  } cases[] = {
      {Url("/status/404"), 0, 404, 0, 0, false, Url("/status/404")},
      {Url("/ok.htm"), 0, 200, 0, 0, true, Url("/ok.htm")},
      {Url("/rel/a.htm"), 0, 302, 200, 0, false, Url("/rel/b.htm")},
      {Url("/chain/a"), 0, 301, 404, 0, false, Url("/chain/c")},
      {Url("/to-closed"), 0, 302, 0, plat::ERROR_INTERNET_CANNOT_CONNECT, false, refused},
      {refused, 0, 0, 0, plat::ERROR_INTERNET_CANNOT_CONNECT, false, refused},
      {"C:\\missing.htm", 0, 0, 0, ENOENT, false, "C:\\missing.htm"},
      {"C:\\here.htm", 0, 200, 0, 0, false, "C:\\here.htm"},
      {Url("/status/404.gif"), -1, 404, 0, 0, false, Url("/status/404.gif")},
      {Url("/img/2048.gif"), -1, 200, 0, 0, false, Url("/img/2048.gif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ReopenReport();
    CheckOutcome outcome;
    outcome.lastError = 77;
    CheckUrl(c.url.c_str(), c.LBlig, c.LBlig == -1 ? 0 : 1, &outcome);  // an image check never scans
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.finalStatus, c.finalStatus);
    EXPECT_EQ(outcome.lastError, c.lastError) << "a failure of an earlier check is none of this one's";
    EXPECT_EQ(outcome.partial, c.partial);
    EXPECT_EQ(outcome.opened, c.opened);
  }
  // The last failure a front end reads once an item's check has returned
  // stays the last one written, also after a check that wrote none.
  EXPECT_EQ(dwLastFailure, static_cast<DWORD>(ENOENT));
}

TEST_F(PageCheckTest, NestedImageCheckWithLogDataDumpsItsHeaders) {
  bLogData = 1;
  bstr::Copy(szCurUrl, Url("/page.htm").c_str());
  std::memset(fBuf, 'f', kFBufSize);
  ReopenReport();
  EXPECT_EQ(CheckUrl(Url("/img/2048.gif").c_str(), -1, 0), 2048u);
  std::string report = ReportText();
  EXPECT_EQ(Count(report, "> Header: \r\nHTTP/1.1 200 OK\r\n"), 1u) << report;
  EXPECT_EQ(std::string(fBuf, kFBufSize), std::string(kFBufSize, 'f'));
}

// --- settings -------------------------------------------------------------------------

TEST(IouFlagsTest, EightCacheCombinations) {
  const struct {
    int blc, bpc, wlc;
    DWORD flags;
  } cases[] = {
      {0, 0, 0, 0x04200000}, {0, 0, 1, 0x00200080}, {0, 1, 0, 0x04200100}, {0, 1, 1, 0x00200180},
      {1, 0, 0, 0x84200000}, {1, 0, 1, 0x80200080}, {1, 1, 0, 0x84200100}, {1, 1, 1, 0x80200180},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeIouFlags(c.blc, c.bpc, c.wlc), c.flags) << c.blc << c.bpc << c.wlc;
  }
}

TEST_F(EngineFixture, InternetInitSetsOneRetryAndBothTimeOuts) {
  // With a report open and an error left over from before, options that are
  // set write nothing.
  plat::SetLastError(ENOENT);
  InternetInit(15);
  EXPECT_EQ(ReportText(), "");
  const struct {
    DWORD option, value;
  } expected[] = {
      {plat::INTERNET_OPTION_CONNECT_RETRIES, 1},
      {plat::INTERNET_OPTION_CONNECT_TIMEOUT, 15000},
      {plat::INTERNET_OPTION_RECEIVE_TIMEOUT, 15000},
  };
  for (const auto& e : expected) {
    DWORD value = 0, size = sizeof value;
    ASSERT_TRUE(plat::InternetQueryOption(hOpen, e.option, &value, &size)) << e.option;
    EXPECT_EQ(value, e.value) << e.option;
  }
}

// --- local files -------------------------------------------------------------------------

class LocalPageCheckTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(::mkdir(DriveC("site").c_str(), 0700), 0);
    bstr::Copy(szBaseDom, "C:\\site\\");
  }
  void Put(const std::string& name, size_t size) {
    ASSERT_TRUE(WriteWholeFile(DriveC("site/" + name), std::string(size, 'x')));
  }
  std::string Check(const char* url, int bExplore, DWORD* result) {
    ReopenReport();
    int files = OpenFileCount();
    *result = CheckUrl(url, 0, bExplore);
    EXPECT_EQ(OpenFileCount(), files) << "a file was left open by " << url;
    return ReportText();
  }
};

TEST_F(LocalPageCheckTest, SizesPastFourGigabytesAreNeverWrapped) {
  // Two images that announce 4 GiB - 1 and 5 GiB: their size lines and the
  // page's total count in 64 bits.
  bCalcSize = 1;
  ReportOpt = 1;
  CheckStatus = kRunning;
  using Then = CannedServer::Then;
  CannedServer four("HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", Then::kClose);
  CannedServer five("HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n", Then::kClose);
  const std::string page = "<img src=\"" + four.Url("/a.gif") + "\"> <img src=\"" + five.Url("/b.gif") + "\">";
  ASSERT_TRUE(WriteWholeFile(DriveC("site/page.htm"), page));
  DWORD result = 0;
  const std::string report = Check("C:\\site\\page.htm", 1, &result);
  EXPECT_EQ(result, 200u);
  const uint64_t total = 4294967295ull + 5368709120ull + page.size();
  char line[200];
  bstr::Format(line, "%5d Kb Total size (%d s)\r\n\r\n", static_cast<int>((total + 512) / 1024),
               static_cast<int>((total + 512) / 3000));
  EXPECT_NE(report.find("\n4194304 Kb for " + four.Url("/a.gif") + "\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n5242880 Kb for " + five.Url("/b.gif") + "\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find(line), std::string::npos) << report;
}

TEST_F(LocalPageCheckTest, DirectoryTriesItsDefaultDocumentsInOrder) {
  bCalcSize = 1;
  ReportOpt = 1;
  CheckStatus = kRunning;
  // Each name has a size of its own, so the page size line shows which opened.
  const std::map<std::string, unsigned> sizes = {
      {"index.htm", 2100}, {"index.html", 3200}, {"default.htm", 4300}};
  const struct {
    std::vector<std::string> present;
    std::string opened;
  } cases[] = {
      {{"default.htm"}, "default.htm"},
      {{"index.html", "default.htm"}, "index.html"},
      {{"index.htm", "index.html", "default.htm"}, "index.htm"},
  };
  unsigned total = 0;
  for (const auto& c : cases) {
    for (const auto& [name, size] : sizes) ::unlink(DriveC("site/" + name).c_str());
    for (const std::string& name : c.present) Put(name, sizes.at(name));
    total += sizes.at(c.opened);
    DWORD result = 0;
    std::string report = Check("C:\\site\\", 1, &result);
    EXPECT_EQ(report, Banner("C:\\site\\") + SizeLines("C:\\site\\" + c.opened, sizes.at(c.opened), total))
        << c.opened;
    EXPECT_EQ(result, 200u);
    EXPECT_EQ(szCurUrl, std::string("C:\\site\\"));
  }
}

TEST_F(LocalPageCheckTest, MissingFilesWriteOneErrorBlock) {
  Put("index.htm", 10);  // present, but never a default name for these
  ASSERT_EQ(::mkdir(DriveC("site/empty").c_str(), 0700), 0);
  for (const char* url : {"C:\\site\\empty\\", "C:\\site\\empty", "C:\\site\\page.htm"}) {
    DWORD result = 7;
    EXPECT_EQ(Check(url, 1, &result), Banner(url) + ErrorLine(ENOENT)) << url;
    EXPECT_EQ(result, 0u) << url;
  }
}

TEST_F(LocalPageCheckTest, FifoAndDirectoryAreRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(DriveC("site/pipe.htm").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(DriveC("site/sub.htm").c_str(), 0700), 0);
  for (const char* url : {"C:\\site\\pipe.htm", "C:\\site\\sub.htm"}) {
    auto start = std::chrono::steady_clock::now();
    DWORD result = 7;
    bstr::Copy(szCurPage, "C:\\site\\index.htm");
    EXPECT_EQ(Check(url, 1, &result), Banner(url) + LinkIn("C:\\site\\index.htm") + ErrorLine(ENOENT)) << url;
    EXPECT_EQ(result, 0u);
    EXPECT_LT(SecondsSince(start), 2.0);
  }
}

}  // namespace
