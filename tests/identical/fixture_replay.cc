// Serves again, on 127.0.0.1, the fixture sites one exported run reached
// (tests/support/fixture_export.h), with the tests' own FixtureSite, so that
// every answer goes out as it did in the test:
//   fixture_replay RUN-DIR PORTS-FILE
// PORTS-FILE gets a line "OLD NEW" for each site: the port the test's site had
// and the port its replay has; every "127.0.0.1:OLD" and "localhost:OLD" in a
// page (its body, headers and credentials) now names NEW. A line "reset" on
// standard input starts the sites' counts again from nothing (the busy
// answers count requests) and is answered "ok"; the end of standard input
// ends the program. A recorded server (a test's TestServer with handlers of
// its own) answers each request with the answer its recording gave the same
// request (method, target and the headers that decide), the n-th time the
// n-th one, the last again after that; a request it never had gets the
// answer of one with the same method and target, or a 404.
#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <map>
#include <mutex>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture_export.h"
#include "support/fixture_site.h"
#include "support/json.h"
#include "support/tempdir.h"

namespace {

using testsupport::FixtureSite;
using testsupport::Json;

// The export writes every byte outside printable ASCII as a code point below
// 256; the reader gives those as UTF-8: back to the bytes.
std::string Bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Text(const Json& o, const char* key) {
  const Json* v = o.Get(key);
  return v && v->kind == Json::kString ? Bytes(v->text) : std::string();
}

int Number(const Json& o, const char* key) {
  const Json* v = o.Get(key);
  return v && v->kind == Json::kNumber ? std::stoi(v->text) : 0;
}

bool Flag(const Json& o, const char* key) {
  const Json* v = o.Get(key);
  return v && v->kind == Json::kBool && v->boolean;
}

void Replace(std::string* s, const std::vector<std::pair<std::string, std::string>>& ports) {
  for (const auto& [from, to] : ports) {
    for (const std::string host : {"127.0.0.1:", "localhost:"}) {
      const std::string a = host + from, b = host + to;
      size_t at = s->find(a);
      while (at != std::string::npos) {
        const size_t end = at + a.size();
        if (end < s->size() && (*s)[end] >= '0' && (*s)[end] <= '9') {
          at = s->find(a, at + 1);  // a longer port that begins with these digits
          continue;
        }
        s->replace(at, a.size(), b);
        at = s->find(a, at + b.size());
      }
    }
  }
}

struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

std::string Key(const std::string& method, const std::string& target,
                std::vector<std::pair<std::string, std::string>> asked) {
  std::string key = method + " " + target + "\n";
  for (auto& [name, value] : asked) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  std::sort(asked.begin(), asked.end());
  for (const auto& [name, value] : asked) key += name + ": " + value + "\n";
  return key;
}

/// A recorded server answering again.
class Recorded {
 public:
  Recorded() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
    server_.http().Get(".*", handler);
    server_.http().Post(".*", handler);
    server_.http().Put(".*", handler);
    server_.http().Delete(".*", handler);
    server_.http().Options(".*", handler);
    server_.http().Patch(".*", handler);
  }
  bool Start() { return server_.Start(); }
  int port() const { return server_.port(); }
  void Add(const std::string& exact, const std::string& loose, const ::Answer& a) {
    exact_[exact].push_back(a);
    loose_[loose].push_back(a);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    usedExact_.clear();
    usedLoose_.clear();
  }

 private:
  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& [name, value] : req.headers) {
      if (testsupport::DecidingHeader(name)) asked.emplace_back(name, value);
    }
    const ::Answer* a = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      a = Next(exact_, usedExact_, Key(req.method, req.target, asked));
      if (a == nullptr) a = Next(loose_, usedLoose_, req.method + " " + req.target);
    }
    if (a == nullptr) {
      res.status = 404;
      return;
    }
    res.status = a->status;
    std::string type;
    for (const auto& [name, value] : a->headers) {
      if (Is(name, "Content-Type")) {
        type = value;
      } else if (!Is(name, "Content-Length") && !Is(name, "Transfer-Encoding") && !Is(name, "Connection") &&
                 !Is(name, "Keep-Alive")) {
        res.set_header(name.c_str(), value);
      }
    }
    if (type.empty()) {
      res.body = a->body;
    } else {
      res.set_content(a->body, type);
    }
  }
  static bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
  static const ::Answer* Next(const std::map<std::string, std::vector<::Answer>>& by,
                              std::map<std::string, size_t>& used, const std::string& key) {
    auto it = by.find(key);
    if (it == by.end()) return nullptr;
    const size_t n = used[key]++;
    return &it->second[std::min(n, it->second.size() - 1)];
  }

  std::mutex mu_;
  std::map<std::string, std::vector<::Answer>> exact_, loose_;
  std::map<std::string, size_t> usedExact_, usedLoose_;
  TestServer server_;  // last: stopped before what its handler uses goes
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fixture_replay RUN-DIR PORTS-FILE\n");
    return 2;
  }
  const std::string dir = argv[1];
  Json run;
  if (!testsupport::ReadJson(testsupport::ReadWholeFile(dir + "/run.json"), &run) || !run.Get("sites")) {
    std::fprintf(stderr, "fixture_replay: %s/run.json is not a run description\n", dir.c_str());
    return 2;
  }
  std::vector<std::unique_ptr<FixtureSite>> sites;
  std::vector<Json> described;
  std::vector<std::pair<std::string, std::string>> ports;
  for (const Json& s : run.Get("sites")->items) {
    Json site;
    const std::string file = dir + "/" + Text(s, "file");
    if (!testsupport::ReadJson(testsupport::ReadWholeFile(file), &site) || !site.Get("pages")) {
      std::fprintf(stderr, "fixture_replay: %s is not a site description\n", file.c_str());
      return 2;
    }
    sites.push_back(std::make_unique<FixtureSite>());
    described.push_back(site);
    ports.emplace_back(std::to_string(Number(s, "port")), std::to_string(sites.back()->port()));
  }
  std::vector<std::unique_ptr<Recorded>> recorded;
  std::vector<Json> recordings;
  if (const Json* records = run.Get("records")) {
    for (const Json& s : records->items) {
      Json rec;
      const std::string file = dir + "/" + Text(s, "file");
      if (!testsupport::ReadJson(testsupport::ReadWholeFile(file), &rec) || !rec.Get("exchanges")) {
        std::fprintf(stderr, "fixture_replay: %s is not a recording\n", file.c_str());
        return 2;
      }
      recorded.push_back(std::make_unique<Recorded>());
      if (!recorded.back()->Start()) return 1;
      recordings.push_back(rec);
      ports.emplace_back(std::to_string(Number(s, "port")), std::to_string(recorded.back()->port()));
    }
  }
  for (size_t k = 0; k < sites.size(); ++k) {
    for (const Json& p : described[k].Get("pages")->items) {
      FixtureSite::Page page;
      page.status = Number(p, "status");
      for (const Json& h : p.Get("headers")->items) {
        std::string value = Bytes(h.items.at(1).text);
        Replace(&value, ports);
        page.headers.emplace_back(Bytes(h.items.at(0).text), value);
      }
      page.body = Text(p, "body");
      Replace(&page.body, ports);
      page.unsized = Flag(p, "unsized");
      page.credentials = Text(p, "credentials");
      page.delayMs = Number(p, "delay_ms");
      page.busyAnswers = Number(p, "busy_answers");
      page.retryAfter = Text(p, "retry_after");
      page.trickleMs = Number(p, "trickle_ms");
      page.endless = Flag(p, "endless");
      page.crowdedAbove = Number(p, "crowded_above");
      page.contentType = Text(p, "content_type");
      std::string path = Text(p, "path");
      Replace(&path, ports);
      sites[k]->Add(path, page);
    }
  }
  for (size_t k = 0; k < recorded.size(); ++k) {
    for (const Json& e : recordings[k].Get("exchanges")->items) {
      Answer a;
      a.status = Number(e, "status");
      for (const Json& h : e.Get("headers")->items) {
        std::string value = Bytes(h.items.at(1).text);
        Replace(&value, ports);
        a.headers.emplace_back(Bytes(h.items.at(0).text), value);
      }
      a.body = Text(e, "body");
      Replace(&a.body, ports);
      std::vector<std::pair<std::string, std::string>> asked;
      for (const Json& h : e.Get("asked")->items) {
        std::string value = Bytes(h.items.at(1).text);
        Replace(&value, ports);
        asked.emplace_back(Bytes(h.items.at(0).text), value);
      }
      std::string target = Text(e, "target");
      Replace(&target, ports);
      const std::string method = Text(e, "method");
      recorded[k]->Add(Key(method, target, asked), method + " " + target, a);
    }
  }
  std::string list;
  for (const auto& [from, to] : ports) list += from + " " + to + "\n";
  if (!testsupport::WriteWholeFile(std::string(argv[2]) + ".part", list) ||
      std::rename((std::string(argv[2]) + ".part").c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "fixture_replay: cannot write %s\n", argv[2]);
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "reset") {
      for (auto& site : sites) site->ForgetHits();
      for (auto& server : recorded) server->Reset();
      std::cout << "ok" << std::endl;
    }
  }
  return 0;
}
