// Shared by the tests of the CI outputs: a run with one link of every kind,
// text that tries to break each format, and the independent checker
// (tests/ci/cli_report_check.py, on Debian's own python3).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ci/ci.h"
#include "ci/json-reader.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace clireporttest {

// Quotes, markup, an entity, the end of a CDATA section, control characters
// (a line end among them), table and math markup, bytes that are not UTF-8
// (a stray 0xFF, a cut sequence, an overlong '/', a surrogate), and real
// multi-byte characters.
inline const std::string kHostile =
    "a\"b'c<d>e&amp;f]]>g\x01h\x1fi\tj\nk\rl|m`n*o$p\\q\xFFr\xC3s\xC0\xAFt\xED\xA0\x80u"
    "caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9D\x84\x9E";

inline CheckedLink Link(std::string url, std::string referrer, long result, LinkKind kind, std::string text = "") {
  CheckedLink link;
  link.address = url;
  link.url = std::move(url);
  link.referrer = referrer;
  link.location = std::move(referrer);
  link.result = result;
  link.kind = kind;
  link.statusText = std::move(text);
  link.depth = link.referrer.empty() ? 0 : 1;
  return link;
}

// A run over HTTP with one link of every kind (the start page first), a
// failing image, and a failing link whose every text is hostile.
inline std::vector<CheckedLink> EveryKind() {
  const std::string site = "http://127.0.0.1:18080/";
  const std::string page = site + "docs/a.htm";
  std::vector<CheckedLink> links = {
      Link(site + "index.htm", "", 200, LinkKind::kOk),
      Link("http://external.example/", site + "index.htm", 100, LinkKind::kSkipped),
      Link(site + "moved.htm", site + "index.htm", 302, LinkKind::kRedirect),
      Link(site + "missing.htm", page, 404, LinkKind::kBroken, "Not found"),
      Link(site + "members/", page, 403, LinkKind::kBlocked, "Forbidden"),
      Link(site + "api", page, 429, LinkKind::kThrottled, "Too many requests"),
      Link(site + "crash", page, 500, LinkKind::kServer, "Internal server error"),
      Link(site + "slow", page, 0, LinkKind::kTimeout, "The operation timed out"),
      Link("http://no-such-host.invalid/", page, 0, LinkKind::kDns, "The server name could not be resolved"),
      Link("http://127.0.0.1:1/", page, 0, LinkKind::kRefused, "A connection to the server could not be made"),
      Link("https://127.0.0.1:18443/", page, 0, LinkKind::kTls,
           "The server's certificate comes from an untrusted authority"),
      Link("htp:/x", page, 0, LinkKind::kInvalid, "The address uses a protocol that is not supported"),
      Link(site + "big.htm", page, 200, LinkKind::kPartial),
      Link(site + "img/logo.png", page, 404, LinkKind::kBroken, "Not found"),
  };
  links[3].line = 12;
  links[3].column = 5;
  links[3].written = "../missing.htm";
  links.back().image = true;
  links.back().line = 3;
  links.back().column = 40;
  links.back().written = "../img/logo.png";
  CheckedLink evil = Link(site + kHostile, site + "evil/" + kHostile, 404, LinkKind::kBroken, kHostile);
  evil.address = kHostile;
  evil.written = kHostile;
  evil.line = 2;
  evil.column = 9;
  links.push_back(evil);
  return links;
}

inline RunFacts HttpRun() {
  RunFacts run;
  run.startAddress = "http://127.0.0.1:18080/index.htm";
  run.toolVersion = "1.23";
  run.informationUri = "https://lintrove.example.org/";
  run.startTimeUtc = "2026-03-01T09:07:03Z";
  run.elapsedSeconds = 12.5;
  return run;
}

inline std::string CheckerPath() { return std::string(LINTROVE_SOURCE_DIR) + "/tests/ci/cli_report_check.py"; }
inline std::string SchemaPath() {
  return std::string(LINTROVE_SOURCE_DIR) + "/tests/ci/fixtures/cli-report/sarif-2.1.0-rtm.5.json";
}

// Runs the checker with Debian's python3 (where make deps installs
// python3-jsonschema and python3-rfc3987), not whichever python3 comes first
// on the PATH.
inline testsupport::SubprocessResult Check(const std::vector<std::string>& args) {
  testsupport::SubprocessSpec child;
  child.argv = {"/usr/bin/python3", CheckerPath()};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.timeoutSeconds = 120;
  return testsupport::RunSubprocess(child);
}

inline std::string Describe(const testsupport::SubprocessResult& r) {
  if (!r.started) return "the checker did not start: " + r.err + " (make deps installs python3)";
  if (r.exitStatus == 3) return "the checker misses a module: " + r.out + " (make deps installs it)";
  return "exit " + std::to_string(r.exitStatus) + "\n" + r.out + r.err;
}

inline clireport::JsonValue ParseOrFail(const std::string& text) {
  clireport::JsonValue doc;
  std::string error;
  EXPECT_TRUE(clireport::ParseJson(text, &doc, &error)) << error;
  return doc;
}

}  // namespace clireporttest
