// Serves again, on 127.0.0.1, the fixture sites one exported run reached
// (tests/support/fixture_export.h), with the tests' own FixtureSite, so that
// every answer goes out as it did in the test:
//   fixture_replay RUN-DIR PORTS-FILE
// PORTS-FILE gets a line "OLD NEW" for each site: the port the test's site had
// and the port its replay has; every "127.0.0.1:OLD" and "localhost:OLD" in a
// page (its body, headers and credentials) now names NEW. A line "reset" on
// standard input starts the sites' counts again from nothing (the busy
// answers count requests) and is answered "ok"; the end of standard input
// ends the program.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
      std::cout << "ok" << std::endl;
    }
  }
  return 0;
}
