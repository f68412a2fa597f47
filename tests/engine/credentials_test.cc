// Where the stored login may go: whole crawls through the main dialog against
// a server on 127.0.0.1 that answers under several host names (aa.localhost,
// a.localhost, 61a.localhost: libcurl takes every *.localhost to 127.0.0.1
// without looking it up), with the address of a page that asks for a login
// spelt in many ways, each met as a page's link, as a redirect's target and
// below a page's BASE. The server records the host every request named; the
// login may only ever arrive for the start's origin. A trailing dot (a name
// that would be looked up) is another origin: the split's own test shows it.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "platform/winapi.h"
#include "support/crawl_fixture.h"

namespace {

using namespace testsupport;

constexpr char kLogin[] = "Basic dXNlcjpzZWNyZXQ=";  // user:secret

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

/// A site that answers under any host name: / is the page the test writes,
/// /r a 302 to the Location the test sets, and every path ending in /m asks
/// for the login (200 once it comes). Each request's Host and whether it
/// carried the run's login are recorded.
class AnyHostSite {
 public:
  struct Seen {
    std::string host;  // the Host header, lower-cased
    std::string path;
    std::string target;  // the path with its query, as asked
    bool login;
  };

  AnyHostSite() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      const bool login = req.get_header_value("Authorization") == kLogin;
      seen_.push_back({Lower(req.get_header_value("Host")), req.path, req.target, login});
      if (req.path == "/") {
        res.set_content(page_, "text/html");
      } else if (req.path == "/r") {
        res.status = 302;
        res.set_header("Location", location_);
      } else if (req.path.size() >= 2 && req.path.ends_with("/m")) {
        if (login) {
          res.set_content("members", "text/html");
        } else {
          res.status = 401;
          res.set_header("WWW-Authenticate", "Basic realm=\"members\"");
        }
      } else {
        res.status = 404;
      }
    });
    EXPECT_TRUE(server_.Start());
  }

  int port() const { return server_.port(); }
  void Serve(const std::string& page, const std::string& location) {
    std::lock_guard<std::mutex> lock(mu_);
    page_ = page;
    location_ = location;
    seen_.clear();
  }
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::string page_, location_;
  std::vector<Seen> seen_;
  TestServer server_;  // last: stopped before what its handler uses goes
};

class CredentialsTest : public CrawlFixture {};

// How an address reaches the check.
enum class Via { kLink, kRedirect, kBase };
const char* Name(Via via) { return via == Via::kLink ? "link" : via == Via::kRedirect ? "redirect" : "base"; }

TEST_F(CredentialsTest, TheLoginGoesOnlyToTheStartsOriginHoweverTheAddressIsSpelt) {
  AnyHostSite site;
  const std::string port = std::to_string(site.port());
  const std::string approved = "aa.localhost:" + port;
  struct Case {
    std::string spelling;  // the address of the members' page
    // Per way in (link, redirect, base): '1' where the members' page is
    // asked for at the start's origin and so gets the login, '0' where it
    // is not (refused, dropped, or another host).
    const char* loginAtStart;
  } const cases[] = {
      {"http://aa.localhost:" + port + "/m", "111"},
      {"http:/aa.localhost:" + port + "/m", "111"},  // one slash: libcurl reads aa.localhost
      {"HTTP:/AA.LOCALHOST:" + port + "/m", "111"},
      {"http:/%61a.localhost:" + port + "/m", "111"},  // %61 is a
      {"http://%61a.localhost:" + port + "/m", "111"},
      // A "://" in the path of a one-slash address is path, not the start of
      // another host: the blank after it is sent %-encoded all the same.
      {"http:/aa.localhost:" + port + "/x://y z/m", "111"},
      // No host: a link resolves it below the page's own directory, as a
      // path on the start's origin; a redirect to it is refused. A base is
      // resolved against its page as a browser does, so the page's links
      // stay on the start's origin.
      {"http:aa.localhost:" + port + "/m", "101"},
      {"http:\\\\aa.localhost:" + port + "\\m", "001"},
      // A link with a login in it is dropped; a redirect or base keeps the
      // host, and the address's own login gives way to the run's.
      {"http://user:pw@aa.localhost:" + port + "/m", "011"},
      {"http://aa.localhost:" + port + "@a.localhost:" + port + "/m", "000"},
      {"http://aa.localhost:" + port + "/m?@a.localhost:" + port + "/", "011"},
      {"http:/a.localhost:" + port + "/m", "000"},
      {"http://[::ffff:127.0.0.1]:" + port + "/m", "000"},
      {"http:/[::ffff:127.0.0.1]:" + port + "/m", "000"},
  };
  for (const Case& c : cases) {
    for (Via via : {Via::kLink, Via::kRedirect, Via::kBase}) {
      SCOPED_TRACE(c.spelling + " as a " + Name(via));
      std::string page, location;
      switch (via) {
        case Via::kLink:
          page = A(c.spelling);
          break;
        case Via::kRedirect:
          page = A("r");
          location = c.spelling;
          break;
        case Via::kBase:
          // The base is the spelling less its last character, the link "m".
          page = "<base href=\"" + c.spelling.substr(0, c.spelling.size() - 1) + "\">\n" + A("m");
          break;
      }
      site.Serve(page, location);
      OpenDialog();
      SetCheck(IDC_EXTERNAL_LINKS, true);
      SetText(IDC_USER, "user");
      SetText(IDC_PASSWORD, "secret");
      Run("http://" + approved + "/");

      int loginsAtApproved = 0;
      for (const AnyHostSite::Seen& seen : site.Requests()) {
        if (!seen.login) continue;
        EXPECT_EQ(seen.host, approved) << "the login went to another host, for " << seen.path;
        if (seen.host == approved) ++loginsAtApproved;
      }
      const char want = c.loginAtStart[static_cast<int>(via)];
      EXPECT_EQ(loginsAtApproved > 0, want == '1') << loginsAtApproved << " requests with the login";
    }
  }
}

// The retry asks for the address exactly as it was approved, path and query
// included; the fragment stays behind.
TEST_F(CredentialsTest, TheRetryAsksForTheApprovedAddressWhole) {
  AnyHostSite site;
  const std::string start = "http://aa.localhost:" + std::to_string(site.port()) + "/";
  site.Serve(A("dir/./m?x=1&y=%2F#frag"), "");
  OpenDialog();
  SetText(IDC_USER, "user");
  SetText(IDC_PASSWORD, "secret");
  Run(start);
  std::vector<std::string> asked;
  for (const AnyHostSite::Seen& seen : site.Requests())
    if (seen.login) asked.push_back(seen.target);
  EXPECT_EQ(asked, std::vector<std::string>{"/dir/m?x=1&y=%2F"});
}

// The split the login decision and the retry share, at the layer itself.
TEST(InternetSplitUrl, OneSplitForTheOriginTheServerAndTheObject) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: refused
    const char* server;
    const char* object;
  } const cases[] = {
      {"http://Site.Test/a/b.htm?q=1#f", "http://site.test:80", "Site.Test:80", "/a/b.htm?q=1"},
      {"http:/site.test:81/x", "http://site.test:81", "site.test:81", "/x"},
      {"HTTP:/SITE.TEST/", "http://site.test:80", "SITE.TEST:80", "/"},
      {"https://site.test", "https://site.test:443", "site.test:443", "/"},
      {"http://u:p@site.test:81/x", "http://site.test:81", "site.test:81", "/x"},
      {"http://site.test?@other.test/", "http://site.test:80", "site.test:80", "/?@other.test/"},
      {"http://%61b.test/", "http://ab.test:80", "ab.test:80", "/"},
      {"http://site.test./", "http://site.test.:80", "site.test.:80", "/"},  // a trailing dot: another origin
      {"http://[::1]:81/x", "http://[::1]:81", "[::1]:81", "/x"},
      {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]:80", "[fe80::1%25eth0]:80", "/"},
      {"http://site.test/a b", "http://site.test:80", "site.test:80", "/a%20b"},
      {"http:/site.test/a://b c?d=http://e f", "http://site.test:80", "site.test:80", "/a://b%20c?d=http://e%20f"},
      {"http:site.test/", nullptr, "", ""},
      {"http:\\\\site.test\\", nullptr, "", ""},
      {"http://a%2fb/", nullptr, "", ""},
      {"ftp://site.test/", nullptr, "", ""},
      {"", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    plat::WebAddress to;
    ASSERT_EQ(plat::InternetSplitUrl(c.url, &to), c.origin != nullptr);
    EXPECT_STREQ(to.origin, c.origin ? c.origin : "");
    EXPECT_STREQ(to.server, c.server);
    EXPECT_STREQ(to.object, c.object);
    EXPECT_EQ(to.secure, c.origin != nullptr && std::string(c.origin).starts_with("https:"));
  }
}

// A server handed to InternetConnect is a host and a port only: what rides
// along (a login, a path) is refused before any request is made for it.
TEST(InternetConnect, RefusesAServerThatIsMoreThanAHost) {
  plat::HINTERNET session = plat::InternetOpen("t", 0, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  for (const char* host : {"evil.test@site.test", "site.test/x", "site.test?x", "site.test#x", "site.test\\x",
                           "site.test x"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(plat::InternetConnect(session, host, 0, "u", "p", plat::INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_INVALID_URL);
  }
  plat::HINTERNET connect =
      plat::InternetConnect(session, "site.test:81", 0, "u", "p", plat::INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connect, nullptr);
  plat::HINTERNET req = plat::HttpOpenRequest(connect, "GET", "/x?y", "HTTP/1.0", nullptr, nullptr, 0, 0);
  ASSERT_NE(req, nullptr);
  char url[64];
  plat::DWORD size = sizeof url;
  ASSERT_TRUE(plat::InternetQueryOption(req, plat::INTERNET_OPTION_URL, url, &size));
  EXPECT_STREQ(url, "http://site.test:81/x?y");
  plat::InternetCloseHandle(req);
  plat::InternetCloseHandle(connect);
  plat::InternetCloseHandle(session);
}

}  // namespace
