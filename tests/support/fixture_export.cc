#include "support/fixture_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/fixture_site.h"
#include "support/subprocess.h"
#include "support/tempdir.h"
#include "support/test_server.h"

extern char** environ;

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// What NoteServer is told of a TestServer with handlers of its own.
constexpr char kRecorded[] = "a server with handlers of its own";

// A fixture's files past this are not copied: the run is named unreplayable.
constexpr uintmax_t kMostBytes = 64u << 20;

struct Server {
  const FixtureSite* site = nullptr;
  std::string kind;
};

// One exchange of a recorded server.
struct Exchange {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> asked;  // the request's headers
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool streamed = false;  // the body came from a provider: not kept
};

// A run written out whose recorded servers are still being listened to.
struct Pending {
  fs::path dir;
  std::vector<std::pair<int, size_t>> servers;  // port, exchanges before the run
};

struct Registry {
  std::mutex mu;
  std::set<std::string> dirs;                      // the live temporary directories
  std::map<int, Server> servers;                   // the live servers, by port
  std::map<std::string, int> runs;                 // per test: runs written so far
  std::set<const FixtureSite*> reached;            // sites some written run reaches
  std::map<int, std::vector<Exchange>> exchanges;  // by port, while some run listens
  std::map<int, int> listening;                    // by port: runs listening
  std::map<int, Pending> pending;                  // by CliRunEnded's number
  int nextRun = 0;
};

Registry& Live() {
  static Registry* r = new Registry;  // never destroyed: sites close during exit
  return *r;
}

// Every byte outside printable ASCII, and the quote and backslash, as \u00XX:
// a reader gets the bytes back as code points below 256.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
  for (char& c : name) {
    if (c == '/' || c == ' ') c = '_';
  }
  return name;
}

// True when `text` names 127.0.0.1 or localhost at `port` (no longer port
// that merely begins with its digits).
bool NamesPort(std::string_view text, int port) {
  for (const std::string host : {"127.0.0.1:", "localhost:"}) {
    const std::string needle = host + std::to_string(port);
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
      const size_t end = at + needle.size();
      if (end == text.size() || text[end] < '0' || text[end] > '9') return true;
    }
  }
  return false;
}

std::string HeadersJson(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "[";
  for (size_t k = 0; k < headers.size(); ++k) {
    out += (k ? ", [" : "[") + Quote(headers[k].first) + ", " + Quote(headers[k].second) + "]";
  }
  return out + "]";
}

std::string SiteJson(const FixtureSite& site) {
  std::string out = "{\"port\": " + std::to_string(site.port()) + ", \"pages\": [";
  bool first = true;
  for (const auto& [path, p] : const_cast<FixtureSite&>(site).Pages()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"path\": " + Quote(path) + ", \"status\": " + std::to_string(p.status) +
           ", \"headers\": " + HeadersJson(p.headers) + ", \"body\": " + Quote(p.body) +
           ", \"unsized\": " + Bool(p.unsized) +
           ", \"credentials\": " + Quote(p.credentials) + ", \"delay_ms\": " + std::to_string(p.delayMs) +
           ", \"busy_answers\": " + std::to_string(p.busyAnswers) + ", \"retry_after\": " + Quote(p.retryAfter) +
           ", \"trickle_ms\": " + std::to_string(p.trickleMs) + ", \"endless\": " + Bool(p.endless) +
           ", \"crowded_above\": " + std::to_string(p.crowdedAbove) +
           ", \"content_type\": " + Quote(p.contentType) + "}";
  }
  return out + "\n]}\n";
}

}  // namespace

// The request headers that say which answer a request gets; the rest
// (addresses, the agent, what it accepts) would tie a recording to one
// client's ways.
bool DecidingHeader(const std::string& name) {
  static const std::set<std::string> kIgnored = {"host", "user-agent", "accept", "accept-encoding",
                                                 "accept-language", "connection", "keep-alive", "te",
                                                 "content-length", "remote_addr", "remote_port",
                                                 "local_addr", "local_port"};
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return kIgnored.count(lower) == 0;
}

namespace {

bool Write(const fs::path& file, const std::string& text) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Kept to the variables lintrove-cli, libcurl and the C library read.
bool Relevant(const std::string& name) {
  if (name == "LINTROVE_EXPORT_FIXTURES") return false;
  for (const char* prefix : {"LINTROVE_", "LC_", "XDG_", "SSL_", "CURL_"}) {
    if (name.starts_with(prefix)) return true;
  }
  for (const char* exact : {"LANG", "LANGUAGE", "HOME", "TZ", "TERM", "COLUMNS", "TMPDIR", "DISPLAY"}) {
    if (name == exact) return true;
  }
  return name.ends_with("_proxy") || name.ends_with("_PROXY");
}

// The child's environment as RunSubprocess builds it, kept to what matters.
std::vector<std::pair<std::string, std::string>> ChildEnv(const SubprocessSpec& job) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const std::string& name : job.unset) env.erase(name);
  for (const auto& [name, value] : job.env) env[name] = value;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : env) {
    // A variable the command line names ($NAME: a header's value) is read too.
    bool named = false;
    for (const std::string& arg : job.argv) named = named || arg.find("$" + name) != std::string::npos;
    if (Relevant(name) || named) out.emplace_back(name, value);
  }
  return out;
}

// True when this process holds an inotify descriptor: a test that watches
// its folder would see the export read and copy the files.
// `from` copied below `to`: folders, regular files and symbolic links, each
// with its permissions and times (sockets and pipes are not files to keep).
bool CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  bool ok = !ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path dest = to / it->path().lexically_relative(from);
    std::error_code one;
    const fs::file_status st = it->symlink_status(one);
    if (fs::is_symlink(st)) {
      fs::copy_symlink(it->path(), dest, one);
    } else if (fs::is_directory(st)) {
      fs::create_directory(dest, it->path(), one);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(it->path(), dest, one);
      if (!one) fs::last_write_time(dest, fs::last_write_time(it->path(), one), one);
    }
    ok = ok && !one;
  }
  return ok && !ec;
}

bool Watching() {
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link;
    if (fs::read_symlink(it->path(), link).string() == "anon_inode:inotify") return true;
  }
  return false;
}

}  // namespace

bool ExportingFixtures() {
  static const bool on = [] {
    const char* dir = std::getenv("LINTROVE_EXPORT_FIXTURES");
    return dir != nullptr && *dir != '\0';
  }();
  return on;
}

void NoteTempDir(const std::string& path, bool alive) {
  Registry& r = Live();
  const std::string test = TestName();
  std::lock_guard<std::mutex> lock(r.mu);
  if (alive) {
    r.dirs.insert(path);
    return;
  }
  r.dirs.erase(path);
  // A test whose files only the code in its own process read: counted by the
  // comparison as one it could not replay.
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr && r.runs.count(test) == 0 &&
      r.runs.count(test + "/site") == 0) {
    std::error_code ec;
    const fs::path dir = fs::path(std::getenv("LINTROVE_EXPORT_FIXTURES")) / test;
    fs::create_directories(dir, ec);
    Write(dir / "in-process", "files in a temporary directory, no run of lintrove-cli\n");
  }
}

void NoteServer(int port, const FixtureSite* site, const char* kind, bool alive) {
  if (port <= 0) return;
  Registry& r = Live();
  std::lock_guard<std::mutex> lock(r.mu);
  if (alive) {
    r.servers[port] = Server{site, kind};
  } else {
    r.servers.erase(port);
  }
}

void SiteClosing(const FixtureSite& site) try {
  Registry& r = Live();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.reached.erase(&site) > 0) return;
  }
  const std::vector<std::string> hits = const_cast<FixtureSite&>(site).Hits();
  if (hits.empty()) return;
  const std::string test = TestName();
  int n;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    n = r.runs[test + "/site"]++;
  }
  std::error_code ec;
  const fs::path dir = fs::path(std::getenv("LINTROVE_EXPORT_FIXTURES")) / test / ("site-" + std::to_string(n));
  fs::create_directories(dir, ec);
  std::vector<std::string> unreplayable;
  if (site.onRequest) unreplayable.push_back("the site's answers change as requests come");
  std::string run = "{\"test\": " + Quote(test) + ", \"kind\": \"site\", \"start\": " + Quote(site.Url(hits.front())) +
                    ", \"sites\": [{\"port\": " + std::to_string(site.port()) + ", \"file\": \"site-0.json\"}]" +
                    ", \"unreplayable\": [";
  for (size_t k = 0; k < unreplayable.size(); ++k) run += (k ? ", " : "") + Quote(unreplayable[k]);
  run += "]}\n";
  Write(dir / "site-0.json", SiteJson(site));
  Write(dir / "run.json", run);
} catch (const std::exception& e) {
  std::fprintf(stderr, "fixture export: %s\n", e.what());
}

// ExportCliRun and ExportStart without their guard: a run of `job`, or with
// `start` not empty, a run in the test's own process from that address.
static int Export(const SubprocessSpec& job, const std::string& start) {
  if (job.argv.empty() || fs::path(job.argv[0]).filename() != "lintrove-cli") return -1;
  Registry& r = Live();
  const std::string test = TestName();
  std::vector<std::string> roots;
  std::map<int, Server> servers;
  int n;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    roots.assign(r.dirs.begin(), r.dirs.end());
    servers = r.servers;
    n = r.runs[test]++;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%02d", n);
  const fs::path dir = fs::path(std::getenv("LINTROVE_EXPORT_FIXTURES")) / test / number;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);

  std::vector<std::string> unreplayable;
  // A test that only looks at the running process (signal 0) leaves the
  // run as it is; one that signals it decides when its run ends.
  if (job.signalWhen && job.signal != 0) unreplayable.push_back("the test sends a signal while the run lasts");
  const auto env = ChildEnv(job);

  // Everything a server's address may be named in: the command line, the
  // environment and the files of the live temporary directories.
  std::string text;
  text += start + '\n';
  for (const std::string& a : job.argv) text += a + '\n';
  for (const auto& [name, value] : env) text += value + '\n';
  uintmax_t bytes = 0;
  if (Watching()) {
    unreplayable.push_back("the test watches its folder (inotify), which would see the export read it");
    roots.clear();
  }
  for (size_t k = 0; k < roots.size(); ++k) {
    struct stat top{};
    ::stat(roots[k].c_str(), &top);
    for (auto it = fs::recursive_directory_iterator(roots[k], fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st{};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) && st.st_dev != top.st_dev) {
        unreplayable.push_back("a file system is mounted inside the test's folder");
        it.disable_recursion_pending();
      }
      if (!S_ISREG(st.st_mode)) continue;
      bytes += static_cast<uintmax_t>(st.st_size);
      if (bytes <= kMostBytes) text += ReadWholeFile(it->path().string()) + '\n';
    }
  }
  if (bytes > kMostBytes) unreplayable.push_back("the test's files are larger than the export keeps");

  std::string sites, records;
  std::vector<std::pair<int, size_t>> recorded;
  int written = 0;
  // A site the run reaches may name another in its pages: that one is
  // reached too.
  std::set<int> named;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [port, server] : servers) {
      if (named.count(port) > 0 || !NamesPort(text, port)) continue;
      named.insert(port);
      grew = true;
      if (server.site == nullptr) continue;
      for (const auto& [path, page] : const_cast<FixtureSite*>(server.site)->Pages()) {
        text += page.body + '\n';
        for (const auto& [name, value] : page.headers) text += value + '\n';
      }
    }
  }
  for (const auto& [port, server] : servers) {
    if (named.count(port) == 0) continue;
    if (server.site == nullptr && server.kind == kRecorded) {
      const std::string file = "record-" + std::to_string(recorded.size()) + ".json";
      records += std::string(records.empty() ? "" : ", ") + "{\"port\": " + std::to_string(port) +
                 ", \"file\": \"" + file + "\"}";
      std::lock_guard<std::mutex> lock(r.mu);
      recorded.emplace_back(port, r.exchanges[port].size());
      ++r.listening[port];
      continue;
    }
    if (server.site == nullptr) {
      unreplayable.push_back(server.kind + " (port " + std::to_string(port) + ")");
      continue;
    }
    if (server.site->onRequest) unreplayable.push_back("the site's answers change as requests come");
    const std::string file = "site-" + std::to_string(written++) + ".json";
    Write(dir / file, SiteJson(*server.site));
    sites += std::string(sites.empty() ? "" : ", ") + "{\"port\": " + std::to_string(port) + ", \"file\": \"" +
             file + "\"}";
    std::lock_guard<std::mutex> lock(r.mu);
    r.reached.insert(server.site);
  }

  if (bytes <= kMostBytes) {
    fs::create_directories(dir / "roots", ec);
    for (size_t k = 0; k < roots.size(); ++k) {
      if (!CopyTree(roots[k], dir / "roots" / std::to_string(k))) {
        unreplayable.push_back("a file of the test's folder cannot be copied");
      }
    }
  }

  std::string run = "{\"test\": " + Quote(test) + ", \"kind\": " + (start.empty() ? "\"cli\"" : "\"start\"") +
                    ", \"start\": " + Quote(start) + ", \"argv\": [";
  for (size_t k = 0; k < job.argv.size(); ++k) run += (k ? ", " : "") + Quote(job.argv[k]);
  run += "],\n \"env\": " + HeadersJson(env) + ",\n \"cwd\": " + Quote(job.cwd) +
         ", \"timeout\": " + std::to_string(job.timeoutSeconds) + ", \"close_stdout\": " + Bool(job.closeStdout) +
         ",\n \"roots\": [";
  for (size_t k = 0; k < roots.size(); ++k) run += (k ? ", " : "") + Quote(roots[k]);
  run += "],\n \"sites\": [" + sites + "],\n \"records\": [" + records + "],\n \"unreplayable\": [";
  for (size_t k = 0; k < unreplayable.size(); ++k) run += (k ? ", " : "") + Quote(unreplayable[k]);
  run += "]}\n";
  Write(dir / "run.json", run);
  std::lock_guard<std::mutex> lock(r.mu);
  const int token = r.nextRun++;
  r.pending[token] = Pending{dir, recorded};
  return token;
}

// The export never fails a test: what it cannot write is missing from the
// fixtures, which the comparison counts.
int ExportCliRun(const SubprocessSpec& job) {
  try {
    return Export(job, "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fixture export: %s\n", e.what());
    return -1;
  }
}

int ExportStart(const std::string& address) {
  try {
    SubprocessSpec job;
    job.argv = {"lintrove-cli"};
    return Export(job, address);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fixture export: %s\n", e.what());
    return -1;
  }
}

void RecordExchange(int port, const httplib::Request& req, const httplib::Response& res) {
  Registry& r = Live();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.listening[port] <= 0) return;
  Exchange e;
  e.method = req.method;
  e.target = req.target;
  for (const auto& [name, value] : req.headers) {
    if (DecidingHeader(name)) e.asked.emplace_back(name, value);
  }
  e.status = res.status;
  for (const auto& [name, value] : res.headers) e.headers.emplace_back(name, value);
  e.body = res.body;
  e.streamed = static_cast<bool>(res.content_provider_);
  r.exchanges[port].push_back(std::move(e));
}

void CliRunEnded(int run, const char* status) {
  Registry& r = Live();
  Pending p;
  std::vector<std::vector<Exchange>> seen;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.pending.find(run);
    if (it == r.pending.end()) return;
    p = it->second;
    r.pending.erase(it);
    for (const auto& [port, from] : p.servers) {
      const std::vector<Exchange>& all = r.exchanges[port];
      seen.emplace_back(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
      if (--r.listening[port] <= 0) r.exchanges.erase(port);
    }
  }
  if (status != nullptr) Write(p.dir / "status", std::string(status) + "\n");
  for (size_t k = 0; k < seen.size(); ++k) {
    std::string out = "{\"port\": " + std::to_string(p.servers[k].first) + ", \"exchanges\": [";
    for (size_t n = 0; n < seen[k].size(); ++n) {
      const Exchange& e = seen[k][n];
      out += (n ? ",\n" : "\n") + std::string("{\"method\": ") + Quote(e.method) + ", \"target\": " + Quote(e.target) +
             ", \"asked\": " + HeadersJson(e.asked) + ", \"status\": " + std::to_string(e.status) +
             ", \"headers\": " + HeadersJson(e.headers) + ", \"body\": " + Quote(e.body) +
             ", \"streamed\": " + Bool(e.streamed) + "}";
    }
    Write(p.dir / ("record-" + std::to_string(k) + ".json"), out + "\n]}\n");
  }
}

}  // namespace testsupport
