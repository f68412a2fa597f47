/*
 * Answers GET requests from a table of pages held in memory and keeps a record of what was asked.
 * One handler, registered in the constructor, looks the request target up, copies the page and
 * works from that copy, so pages can be added while requests run. The page's fields then choose
 * among a delay, 429, 401, a streamed body or a plain one. mu_ guards the pages and the request
 * records; the counts of overlapping requests are changed without it. While fixtures are exported,
 * the site also announces its start and its end to the export.
 */
#include "support/fixture_site.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/fixture_export.h"

namespace testsupport {

namespace {

// Packs three bytes into 24 bits and emits four digits, with = for missing bytes: "a:b" gives
// "YTpi", "a:" gives "YTo=".
std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace

FixtureSite::FixtureSite() {
  // One request per connection: no idle connection keeps the server's
  // worker waiting when the site goes away.
  server_.http().set_keep_alive_max_count(1);
  server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Counted from the request's arrival to the handler's end: a request
    // overlaps another when both are being answered.
    struct InFlight {
      explicit InFlight(FixtureSite* s) : s_(s) {
        const int n = ++s_->now_;
        int seen = s_->most_;
        // A failed exchange reloads seen, so the loop ends once the stored peak is at least n,
        // whichever thread raised it.
        while (n > seen && !s_->most_.compare_exchange_weak(seen, n)) {
        }
      }
      ~InFlight() { --s_->now_; }
      FixtureSite* s_;
    } flight(this);
    // Called before the lookup and without mu_, so a hook may call Add and change the answer to
    // this very request.
    if (onRequest) onRequest(req.target);
    Page page;
    bool found;
    int served = 0;
    const std::string authorization = req.get_header_value("Authorization");
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Targets without a page are recorded too, before the 404.
      hits_.push_back(req.target);
      served = ++served_[req.target];
      if (req.has_header("Authorization")) authorizations_.push_back(authorization);
      auto it = pages_.find(req.target);
      found = it != pages_.end();
      if (found) page = it->second;
    }
    if (page.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(page.delayMs));
    if (!found) {
      res.status = 404;
      return;
    }
    // With busyAnswers 2, the first two requests for the target get 429 and the third goes on.
    // now_ includes this request, so crowdedAbove 1 refuses when a second one overlaps.
    if (served <= page.busyAnswers || (page.crowdedAbove > 0 && now_ > page.crowdedAbove)) {
      res.status = 429;
      if (!page.retryAfter.empty()) res.set_header("Retry-After", page.retryAfter);
      res.set_content("busy", "text/plain");
      return;
    }
    if (!page.credentials.empty()) {
      if (authorization != "Basic " + Base64(page.credentials)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"fixture\"");
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      ++authorized_[req.target];
    }
    res.status = page.status;
    for (auto& [name, value] : page.headers) res.set_header(name.c_str(), value);
    if (page.endless) {
      // The provider runs after the handler has returned and its page is gone, so it shares
      // ownership of the body. It never calls done(), so the body repeats until the connection
      // ends.
      auto body = std::make_shared<std::string>(std::move(page.body));
      res.set_chunked_content_provider("text/html", [body](size_t, httplib::DataSink& sink) {
        return sink.write(body->data(), body->size());
      });
    } else if (page.unsized || page.trickleMs > 0) {
      // A trickling body sends its first piece at once, then waits this long
      // before each next piece of 8 bytes.
      auto body = std::make_shared<std::string>(std::move(page.body));
      const int trickle = page.trickleMs;
      res.set_chunked_content_provider("text/html", [body, trickle](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        if (trickle > 0 && offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(trickle));
        // A trickling body of 20 bytes goes out as 8, 8 and 4.
        size_t n = std::min<size_t>(trickle > 0 ? 8 : 65536, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
    } else if (page.contentType.empty()) {
      res.body = page.body;
    } else {
      res.set_content(page.body, page.contentType);
    }
  });
  // Started only once the handler is in place; the port is reported afterwards.
  if (!server_.Start()) throw std::runtime_error("the fixture site cannot start");
  if (ExportingFixtures()) NoteServer(server_.port(), this, "", true);
}

FixtureSite::~FixtureSite() {
  if (ExportingFixtures()) {
    // Reads this site's hits and pages, so it must run while the members still exist. The next
    // call then drops the export's pointer to the site.
    SiteClosing(*this);
    NoteServer(server_.port(), nullptr, "", false);
  }
}

void FixtureSite::Add(const std::string& path, const std::string& body) {
  Page page;
  page.body = body;
  Add(path, page);
}

void FixtureSite::Add(const std::string& path, const Page& page) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces an earlier page but keeps the target's served count, so busyAnswers doesn't start
  // over.
  pages_[path] = page;
}

void FixtureSite::Redirect(const std::string& path, const std::string& location) {
  Page page;
  page.status = 302;
  page.headers.emplace_back("Location", location);
  Add(path, page);
}

// The pages stay, and their busyAnswers count afresh. now_ is left alone because running requests
// will still decrement it.
void FixtureSite::ForgetHits() {
  std::lock_guard<std::mutex> lock(mu_);
  hits_.clear();
  served_.clear();
  authorizations_.clear();
  authorized_.clear();
  most_ = 0;
}

std::map<std::string, FixtureSite::Page> FixtureSite::Pages() {
  std::lock_guard<std::mutex> lock(mu_);
  return pages_;
}

std::vector<std::string> FixtureSite::Hits() {
  std::lock_guard<std::mutex> lock(mu_);
  return hits_;
}

// Matches by prefix: "/a" also counts "/ab" and "/a?x=1".
int FixtureSite::Count(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const std::string& hit : hits_) n += hit.starts_with(prefix) ? 1 : 0;
  return n;
}

int FixtureSite::Authorized(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return authorized_[path];
}

std::vector<std::string> FixtureSite::Authorizations() {
  std::lock_guard<std::mutex> lock(mu_);
  return authorizations_;
}

}  // namespace testsupport
