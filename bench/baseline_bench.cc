// Reading a baseline: an earlier run's --json queue of 8 and 32 MiB, every
// item a failure (the most a baseline keeps). Besides the time, each size
// reports the memory the read took, measured in a fresh process of its own:
// peak_over_file is that peak over the file's size, which stays a few times
// the file (the text once, the failures kept, one item parsed at a time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ci/ci.h"
#include "support/tempdir.h"

namespace {

// A queue of about `mib` MiB: a start item, then failing links.
std::string Queue(size_t mib) {
  std::string text =
      "[\n{\"address\": \"index.htm\", \"url\": \"http://127.0.0.1:8000/index.htm\", \"referrer\": null, \"depth\": 0, "
      "\"result\": \"ok\", \"kind\": \"ok\", \"line\": null, \"column\": null, \"written\": null, \"status_text\": \"\"}";
  for (int i = 0; text.size() < (mib << 20); ++i) {
    const std::string n = std::to_string(i);
    text += ",\n{\"address\": \"page" + n + ".htm\", \"url\": \"http://127.0.0.1:8000/docs/page" + n +
            ".htm\", \"referrer\": \"http://127.0.0.1:8000/docs/index" + std::to_string(i / 50) +
            ".htm\", \"depth\": 2, \"result\": 404, \"kind\": \"broken\", \"line\": 12, \"column\": 14, "
            "\"written\": \"page" + n + ".htm\", \"status_text\": \"Not found\"}";
  }
  return text + "\n]\n";
}

// Reads `path` as a baseline and prints how far the peak resident memory
// grew, in bytes: what a fresh process of this program does when started
// with --read-baseline PATH.
int ReadAndTell(const char* path) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  Baseline baseline;
  std::string error;
  if (!LoadBaseline(path, &baseline, &error)) return 1;
  ::getrusage(RUSAGE_SELF, &after);
  std::printf("%ld\n", (after.ru_maxrss - before.ru_maxrss) * 1024);
  return 0;
}

// The memory a read of `path` takes, measured in a fresh process of its own
// (a forked one would start from this one's peak); -1 when it failed.
double PeakOfRead(const std::string& path) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  const std::string command = std::string("'") + self + "' --read-baseline '" + path + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long grown = -1;
  if (std::fscanf(child, "%ld", &grown) != 1) grown = -1;
  return ::pclose(child) == 0 ? static_cast<double>(grown) : -1;
}

void BM_LoadJsonBaseline(benchmark::State& state) {
  testsupport::TempDir dir;
  const std::string path = dir.File("baseline.json");
  const std::string text = Queue(static_cast<size_t>(state.range(0)));
  testsupport::WriteWholeFile(path, text);
  size_t failures = 0;
  for (auto _ : state) {
    Baseline baseline;
    std::string error;
    if (!LoadBaseline(path.c_str(), &baseline, &error)) state.SkipWithError(error.c_str());
    failures = baseline.failures.size();
  }
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["peak_over_file"] = PeakOfRead(path) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadJsonBaseline)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-baseline") == 0) return ReadAndTell(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
