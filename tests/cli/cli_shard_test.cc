// A start list split over machines: which shard a host falls in, four
// shards run side by side with GNU parallel and merged into the verdict,
// counts and outputs of one run over the whole list (missing anchors,
// references above the site's root and forgiven failures too), and merges
// that do not cover every shard once, which are errors and never a smaller
// verdict.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli/shard.h"
#include "support/fixture_site.h"
#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

using testsupport::FixtureSite;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ShardTest, HostsAndShards) {
  const std::pair<const char*, const char*> hosts[] = {
      {"http://Example.ORG:8080/a?b#c", "example.org"},
      {"https://user:pw@example.org./", "example.org"},
      {"example.org/path", "example.org"},
      {"example.org", "example.org"},
      {"http://[::1]:8080/x", "[::1]"},
      {"http://a@b@host.test/", "host.test"},
      {"Z:\\site\\index.htm", ""},
      {"/srv/site/index.htm", ""},
      {"file:///srv/a.htm", ""},
  };
  for (const auto& [address, host] : hosts) EXPECT_EQ(HostOfStart(address), host) << address;

  // FNV-1a of the host: the same split on every machine and in every version.
  EXPECT_EQ(ShardOfHost("a", 1000), 996);
  EXPECT_EQ(ShardOfHost("example.org", 7), 3);
  EXPECT_EQ(ShardOfHost("anything", 1), 0);

  Shard s;
  ASSERT_TRUE(ParseShard("3/4", &s));
  EXPECT_EQ(ShardText(s), "3/4");
  ASSERT_TRUE(ParseShard("0/1", &s));
  for (const char* bad : {"4/4", "1/0", "-1/4", "1/-4", "a/4", "1/", "/4", "1", "01/4", "1/4x", " 1/4", "0/100001"}) {
    EXPECT_FALSE(ParseShard(bad, &s)) << bad;
  }
}

class CliShardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Add("/a.htm", "<p>a</p>");
    site_.Redirect("/old.htm", site_.Url("/a.htm"));
    site_.Redirect("/lost.htm", site_.Url("/gone.htm"));
    // Host names that all reach the loopback server, each hashed apart;
    // a comment, an empty line, white space, a CRLF line end and a line too
    // long to be queued (passed over), and no line end at the very end.
    std::string list = "\xEF\xBB\xBF# the sites of the agency\n\n";
    std::string csv = "name;address;\n";  // the same as a list import
    const std::string root = site_.Url("");
    const std::string port = root.substr(root.rfind(':') + 1);
    list += "http://127.0.0.1:" + port + "/" + std::string(9000, 'x') + "\n";
    for (const char* host : {"127.0.0.1", "localhost", "127.1", "2130706433", "0x7f000001", "127.0.1", "0177.0.0.1"}) {
      for (const char* path : {"/a.htm", "/old.htm", "/nope.htm", "/lost.htm"}) {
        const std::string address = std::string("http://") + host + ":" + port + path;
        list += "  " + address + (path[1] == 'o' ? "\r\n" : "\t\n");
        csv += "2;" + address + ";\n";
      }
    }
    list.pop_back();
    ASSERT_TRUE(WriteWholeFile(list_, list));
    ASSERT_TRUE(WriteWholeFile(dir_.File("sites.csv"), csv));
  }

  SubprocessResult Run(const std::vector<std::string>& argv, int timeout = 60) {
    SubprocessSpec job;
    job.argv = argv;
    job.env = {{"LANG", "C"},       {"LC_ALL", ""},    {"XDG_CONFIG_HOME", dir_.File("config")},
               {"HOME", dir_.path()}, {"no_proxy", "*"}, {"http_proxy", ""}};
    job.unset = {"LINTROVE_PASSWORD", "LINTROVE_DRIVE_Z", "LINTROVE_SETTINGS_READONLY"};
    job.cwd = dir_.path();
    job.timeoutSeconds = timeout;
    SubprocessResult r = RunSubprocess(job);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  SubprocessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), LINTROVE_CLI_PATH);
    return Run(args);
  }

  // Each shard's --json, from a run of every shard of `n`.
  std::vector<std::string> RunShards(int n) {
    std::vector<std::string> files;
    for (int k = 0; k < n; ++k) {
      files.push_back(dir_.File("n" + std::to_string(n) + "-" + std::to_string(k) + ".json"));
      Cli({"-q", "--start-list", list_, "--shard", std::to_string(k) + "/" + std::to_string(n), "--json", files.back()});
    }
    return files;
  }

  TempDir dir_;
  FixtureSite site_;
  std::string list_ = dir_.File("sites.txt");
};

// The outputs without what differs between any two runs: the start times
// and the durations.
std::string Timeless(const std::string& text) {
  static const std::regex times(R"re(("startTimeUtc": "[^"]*"|timestamp="[^"]*"|time="[0-9.]+"))re");
  return std::regex_replace(text, times, "");
}

TEST_F(CliShardTest, FourShardsWithGnuParallelMergeToOneRun) {
  if (!testsupport::OnPath("parallel")) GTEST_SKIP() << "GNU parallel is not installed (make deps)";
  SubprocessResult whole = Cli({"--start-list", list_, "--sarif", dir_.File("whole.sarif"), "--junit",
                                dir_.File("whole.xml"), "--markdown", dir_.File("whole.md")});
  ASSERT_EQ(whole.exitStatus, 1) << whole.err;
  EXPECT_TRUE(Contains(whole.err, "28 checked: 7 ok, 7 redirected, 14 broken; report lintrv00.LOG\n")) << whole.err;

  // The four shards side by side, as four machines would run them.
  SubprocessResult par = Run({testsupport::FindOnPath("parallel"), "--will-cite", "--halt", "never", "-j", "4",
                              LINTROVE_CLI_PATH, "-q", "--start-list", list_, "--shard", "{}/4", "--json",
                              dir_.File("shard{}.json"), ":::", "0", "1", "2", "3"},
                             120);
  EXPECT_EQ(par.exitStatus, 4) << par.err;  // parallel counts the jobs that failed: every shard holds a failure
  std::vector<std::string> args = {"merge", "--json"};
  size_t items = 0;
  for (int k = 0; k < 4; ++k) {
    const std::string file = dir_.File("shard" + std::to_string(k) + ".json");
    args.push_back(file);
    testsupport::Json json;
    ASSERT_TRUE(testsupport::ReadJson(ReadWholeFile(file), &json)) << file;
    ASSERT_NE(json.Get("lintrove_shard"), nullptr);
    EXPECT_EQ(json.Get("lintrove_shard")->Get("index")->text, std::to_string(k));
    EXPECT_EQ(json.Get("lintrove_shard")->Get("count")->text, "4");
    items += json.Get("items")->items.size();
  }
  EXPECT_EQ(items, 28u);  // every address in exactly one shard
  for (const char* out : {"--sarif", "--junit", "--markdown"}) {
    args.push_back(out);
    args.push_back(dir_.File(std::string("merged") + (out[2] == 's' ? ".sarif" : out[2] == 'j' ? ".xml" : ".md")));
  }
  SubprocessResult merged = Cli(args);
  EXPECT_EQ(merged.exitStatus, whole.exitStatus) << merged.err;
  EXPECT_EQ(merged.err, "28 checked: 7 ok, 7 redirected, 14 broken; 4 shards merged\n");
  for (const char* ext : {".sarif", ".xml", ".md"}) {
    EXPECT_EQ(Timeless(ReadWholeFile(dir_.File(std::string("merged") + ext))),
              Timeless(ReadWholeFile(dir_.File(std::string("whole") + ext))))
        << ext;
  }

  // With the whole run's SARIF as the baseline nothing is new: 0, as a
  // single run against it would give.
  args.push_back("--baseline");
  args.push_back(dir_.File("whole.sarif"));
  merged = Cli(args);
  EXPECT_EQ(merged.exitStatus, 0) << merged.err;
  EXPECT_TRUE(Contains(merged.err, "; 0 new, 14 known")) << merged.err;
}

// A shard's --json holds the missing anchors, the references above the
// site's root or too long to be checked and the failures its policy forgave
// as objects of their own; the merge carries each to every output as the run
// itself gave them. A start list's pages yield none of them (the list is
// checked as a list import is, its pages' links inside the site not queued),
// so the shard is a local run's own --json, wrapped as the one shard of 1:
// with no count of references too long, their objects alone say them.
TEST_F(CliShardTest, MissingAnchorsAndReferencesAboveTheRootOrTooLongMergeAsTheRunGaveThem) {
  const std::string site = dir_.File("site");
  std::filesystem::create_directories(site + "/docs");
  ASSERT_TRUE(WriteWholeFile(site + "/index.html",
                             "<a href=\"docs/guide.html#install\">ok</a>\n<a href=\"docs/guide.html#gone\">gone</a>\n"
                             "<a href=\"/../../etc/passwd\">up</a> <img src=\"logo.png\"> <img src=\"missing.png\">\n"
                             "<a href=\"" + std::string(300, 'v') + ".html\">long</a>\n"));
  ASSERT_TRUE(WriteWholeFile(site + "/docs/guide.html", "<h1 id=\"install\">Install</h1>\n<a href=\"../index.html#nope\">x</a>\n"));
  ASSERT_TRUE(WriteWholeFile(site + "/logo.png", "\x89PNG\r\n"));
  const std::string start = std::filesystem::canonical(site).string() + "/index.html";
  // The reference too long to be checked fails the run whatever is warned of.
  struct Case {
    std::vector<std::string> options;
    const char* counts;
    const char* known;  // to the run's own SARIF
  } cases[] = {
      {{}, "7 checked: 3 ok, 2 broken, 2 missing anchors", "; 0 new, 5 known, 0 fixed;"},
      {{"--warn", "fragment", "--warn", "broken"}, "7 checked: 3 ok, 2 broken, 2 missing anchors; 4 not failing the run",
       "; 0 new, 1 known, 0 fixed;"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--fragments", "--image-sizes", "--root-dir", site, "--json", dir_.File("run.json"),
                                     "--json-images", "--sarif", dir_.File("run.sarif"), "--junit", dir_.File("run.xml"),
                                     "--markdown", dir_.File("run.md")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(start);
    SubprocessResult whole = Cli(args);
    ASSERT_EQ(whole.exitStatus, 1) << whole.err;
    ASSERT_TRUE(Contains(whole.err, std::string(c.counts) + "; report")) << whole.err;
    testsupport::Json sarif;
    ASSERT_TRUE(testsupport::ReadJson(ReadWholeFile(dir_.File("run.sarif")), &sarif));
    const testsupport::Json& run = sarif.Get("runs")->items[0];
    const std::string version = run.Get("tool")->Get("driver")->Get("version")->text;
    const std::string directory = run.Get("properties")->Get("startDirectory")->text;
    const std::string started = run.Get("invocations")->items[0].Get("startTimeUtc")->text;
    ASSERT_TRUE(WriteWholeFile(
        dir_.File("one.json"),
        "{\"lintrove_shard\": {\"index\": 0, \"count\": 1}, \"tool_version\": \"" + version +
            "\", \"start_address\": \"" + start + "\", \"start_url\": \"" + start + "\", \"start_directory\": \"" +
            directory + "\", \"source_root\": \"" + std::filesystem::canonical(dir_.path()).string() +
            "/\", \"start_time_utc\": \"" + started + "\", \"start_positions\": [0], \"items\": " + ReadWholeFile(dir_.File("run.json")) + "}\n"));
    SubprocessResult merged = Cli({"merge", "--json", dir_.File("one.json"), "--sarif", dir_.File("merged.sarif"),
                                   "--junit", dir_.File("merged.xml"), "--markdown", dir_.File("merged.md")});
    EXPECT_EQ(merged.exitStatus, whole.exitStatus) << merged.err;
    EXPECT_EQ(merged.err, std::string(c.counts) +
                              "; 1 shards merged\n1 reference too long, not checked\n1 reference above the site's root\n");
    for (const char* ext : {".sarif", ".xml", ".md"}) {
      EXPECT_EQ(Timeless(ReadWholeFile(dir_.File(std::string("merged") + ext))),
                Timeless(ReadWholeFile(dir_.File(std::string("run") + ext))))
          << ext;
    }
    // The run's own SARIF as the baseline knows every failure.
    merged = Cli({"merge", "--json", dir_.File("one.json"), "--baseline", dir_.File("run.sarif")});
    EXPECT_EQ(merged.exitStatus, 0) << merged.err;
    EXPECT_TRUE(Contains(merged.err, c.known)) << merged.err;
  }
}

// A free port of 127.0.0.1, for a daemon to take.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// The same split as a Slurm job array on a one-node cluster of Debian's
// slurm-wlm, started here (as root, with its own munge daemon and ports) when
// it is installed and comes up within a minute; skipped otherwise.
TEST_F(CliShardTest, SlurmJobArrayMergesToOneRun) {
  for (const char* program : {"munged", "slurmctld", "slurmd", "sbatch", "sinfo", "squeue"}) {
    if (!testsupport::OnPath(program) && !std::filesystem::exists(std::string("/usr/sbin/") + program)) {
      GTEST_SKIP() << program << " is not installed (Debian's slurm-wlm)";
    }
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a one-node Slurm is started as root";
  const std::string slurm = dir_.File("slurm");
  for (const char* sub : {"state", "spool", "run"}) std::filesystem::create_directories(slurm + "/" + sub);
  std::string key(64, 'k');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
  ASSERT_TRUE(WriteWholeFile(slurm + "/munge.key", key));
  ::chmod((slurm + "/munge.key").c_str(), 0600);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string conf = slurm + "/slurm.conf";
  ASSERT_TRUE(WriteWholeFile(conf, "ClusterName=lintrove\nSlurmctldHost=" + std::string(host) + "(127.0.0.1)\n" +
      "SlurmctldPort=" + std::to_string(FreePort()) + "\nSlurmdPort=" + std::to_string(FreePort()) + "\n" +
      "AuthType=auth/munge\nAuthInfo=socket=" + slurm + "/munge.sock\nMpiDefault=none\n"
      "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nSchedulerType=sched/builtin\n"
      "SelectType=select/cons_tres\nReturnToService=2\nSlurmUser=root\nSlurmdUser=root\n"
      "StateSaveLocation=" + slurm + "/state\nSlurmdSpoolDir=" + slurm + "/spool\n"
      "SlurmctldPidFile=" + slurm + "/run/slurmctld.pid\nSlurmdPidFile=" + slurm + "/run/slurmd.pid\n"
      "SlurmctldLogFile=" + slurm + "/slurmctld.log\nSlurmdLogFile=" + slurm + "/slurmd.log\n"
      "JobCompType=jobcomp/none\nAccountingStorageType=accounting_storage/none\n"
      "NodeName=" + std::string(host) + " NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN\n"
      "PartitionName=debug Nodes=" + std::string(host) + " Default=YES MaxTime=INFINITE State=UP\n"));
  auto sbin = [](const char* program) {
    const std::string found = testsupport::FindOnPath(program);
    return found.empty() ? std::string("/usr/sbin/") + program : found;
  };
  // Each daemon goes into the background; its pid file says whom to stop.
  struct Daemons {
    std::string run;
    ~Daemons() {
      for (const char* name : {"slurmd", "slurmctld", "munged"}) {
        std::ifstream f(run + "/" + name + ".pid");
        pid_t pid = 0;
        if (f >> pid && pid > 1) ::kill(pid, SIGTERM);
      }
    }
  } daemons{slurm + "/run"};
  const auto start = std::chrono::steady_clock::now();
  Run({sbin("munged"), "--force", "-S", slurm + "/munge.sock", "--key-file", slurm + "/munge.key", "--log-file",
       slurm + "/munged.log", "--pid-file", slurm + "/run/munged.pid", "--seed-file", slurm + "/run/munge.seed"});
  SubprocessSpec daemon;
  daemon.env = {{"SLURM_CONF", conf}};
  for (const char* name : {"slurmctld", "slurmd"}) {
    daemon.argv = {sbin(name)};
    RunSubprocess(daemon);
  }
  bool up = false;
  while (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    SubprocessSpec info;
    info.argv = {testsupport::FindOnPath("sinfo"), "-h", "-o", "%t"};
    info.env = {{"SLURM_CONF", conf}};
    up = RunSubprocess(info).out.rfind("idle", 0) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!up) GTEST_SKIP() << "the one-node Slurm did not start within a minute";

  const std::string job = dir_.File("links.sh");
  ASSERT_TRUE(WriteWholeFile(job, std::string("#!/bin/sh\n#SBATCH --array=0-3\n") + LINTROVE_CLI_PATH +
                                      " -q --start-list " + list_ + " --shard \"$SLURM_ARRAY_TASK_ID/4\" --json " +
                                      dir_.path() + "/slurm$SLURM_ARRAY_TASK_ID.json\n[ $? -le 1 ]\n"));
  SubprocessSpec submit;
  submit.argv = {testsupport::FindOnPath("sbatch"), "--parsable", "-o", dir_.File("slurm-%a.out"), job};
  submit.env = {{"SLURM_CONF", conf}, {"LANG", "C"}, {"XDG_CONFIG_HOME", dir_.File("config")}, {"no_proxy", "*"}};
  submit.cwd = dir_.path();
  SubprocessResult r = RunSubprocess(submit);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
  // The array is over once the queue no longer holds any of its tasks.
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    SubprocessSpec queue;
    queue.argv = {testsupport::FindOnPath("squeue"), "-h", "-j", id};
    queue.env = {{"SLURM_CONF", conf}};
    const SubprocessResult q = RunSubprocess(queue);
    done = q.exitStatus == 0 && q.out.empty();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(done) << "the job array " << id << " did not end";

  SubprocessResult whole = Cli({"--start-list", list_, "--sarif", dir_.File("whole.sarif")});
  std::vector<std::string> args = {"merge", "--json"};
  for (int k = 0; k < 4; ++k) args.push_back(dir_.File("slurm" + std::to_string(k) + ".json"));
  args.insert(args.end(), {"--sarif", dir_.File("merged.sarif")});
  SubprocessResult merged = Cli(args);
  EXPECT_EQ(merged.exitStatus, whole.exitStatus) << merged.err;
  EXPECT_EQ(merged.err, "28 checked: 7 ok, 7 redirected, 14 broken; 4 shards merged\n");
  EXPECT_EQ(Timeless(ReadWholeFile(dir_.File("merged.sarif"))), Timeless(ReadWholeFile(dir_.File("whole.sarif"))));
}

// A list import splits the same way, and the shards' policy goes with them.
TEST_F(CliShardTest, AListImportIsSplitToo) {
  std::vector<std::string> args = {"merge", "--json"};
  for (int k = 0; k < 2; ++k) {
    args.push_back(dir_.File("csv" + std::to_string(k) + ".json"));
    Cli({"-q", "--shard", std::to_string(k) + "/2", "--json", args.back(), dir_.File("sites.csv") + "#1"});
  }
  SubprocessResult merged = Cli(args);
  EXPECT_EQ(merged.exitStatus, 1) << merged.err;
  EXPECT_EQ(merged.err, "28 checked: 7 ok, 7 redirected, 14 broken; 2 shards merged\n");

  // What the shards' --warn forgave fails the merge no more than the run.
  for (int k = 0; k < 2; ++k) {
    Cli({"-q", "--warn", "broken", "--shard", std::to_string(k) + "/2", "--json", args[2 + k], dir_.File("sites.csv") + "#1"});
  }
  merged = Cli(args);
  EXPECT_EQ(merged.exitStatus, 0) << merged.err;
  EXPECT_EQ(merged.err, "28 checked: 7 ok, 7 redirected, 14 broken; 14 not failing the run; 2 shards merged\n");
}

TEST_F(CliShardTest, EachOutputRecordsItsShard) {
  SubprocessResult r = Cli({"--start-list", list_, "--shard", "1/3", "--sarif", dir_.File("s.sarif"), "--junit",
                            dir_.File("s.xml"), "--markdown", dir_.File("s.md")});
  EXPECT_NE(r.exitStatus, 2) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(dir_.File("s.sarif")), "\"shard\": \"1/3\"}"));
  EXPECT_TRUE(Contains(ReadWholeFile(dir_.File("s.xml")), "<property name=\"shard\" value=\"1/3\"/>"));
  EXPECT_TRUE(Contains(ReadWholeFile(dir_.File("s.md")), "\nShard: 1/3\n"));
}

TEST_F(CliShardTest, MergesThatAreNotWholeAreErrors) {
  const std::vector<std::string> three = RunShards(3);
  const std::vector<std::string> two = RunShards(2);
  ASSERT_TRUE(WriteWholeFile(dir_.File("plain.json"), "[]\n"));
  ASSERT_TRUE(WriteWholeFile(dir_.File("cut.json"), ReadWholeFile(three[0]).substr(0, 100)));
  struct Case {
    std::vector<std::string> inputs;
    const char* says;
  } cases[] = {
      {{three[0], three[2]}, "the outputs do not cover the shards 0 to 2 once each: shard 1 missing\n"},
      {{three[0], three[1], three[1], three[2]}, "are both shard 1/3"},
      {{three[0], three[1], three[2], two[1]}, "is shard 1/2"},
      {{dir_.File("plain.json")}, "is no shard's --json output (run with --shard K/N)"},
      {{dir_.File("cut.json")}, "it is not JSON"},
      {{dir_.File("none.json")}, "No such file or directory"},
      {{dir_.path()}, "it is a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge", "--json"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"--sarif", dir_.File("m.sarif")});
    SubprocessResult r = Cli(args);
    EXPECT_EQ(r.exitStatus, 2) << c.says << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
  }
  // Nothing was written from a merge that failed.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("m.sarif")));

  // The same shards in any order are whole.
  SubprocessResult r = Cli({"merge", "--json", three[2], three[0], three[1]});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.err, "28 checked: 7 ok, 7 redirected, 14 broken; 3 shards merged\n");

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--shard", "1/3", site_.Url("/a.htm")},
        {"--shard", "3/3", "--start-list", list_},
        {"--start-list", list_, site_.Url("/a.htm")},
        {"merge", "--sarif", dir_.File("x.sarif")},
        {"merge", "--json", three[0], "--bogus"}}) {
    SubprocessResult b = Cli(bad);
    EXPECT_EQ(b.exitStatus, 2) << bad[0] << " " << bad[1] << "\n" << b.err;
  }
}

}  // namespace
