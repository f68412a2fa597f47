// Whole-run crawls of a generated site of 20,000 pages, from a loopback
// server and from local files: pages per second and the checker's own CPU
// time per page (the checker runs on the main thread; the server's threads
// are not counted).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bench_site.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace {

constexpr int kPages = 20000;

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Report(benchmark::State& state, int pages, double cpu, double wall) {
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pages / wall;
  state.counters["cpu_us_per_page"] = cpu * 1e6 / pages;
}

void BM_CrawlLoopback(benchmark::State& state) {
  TestServer server;
  server.http().Get(R"(/p(\d+)\.htm)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(GeneratedPage(std::stoi(req.matches[1]), kPages), "text/html");
  });
  server.Start();
  for (auto _ : state) {
    testsupport::TempDir dir;
    double cpu = ThreadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int pages = RunCrawl(dir.path(), server.Url("/p0.htm"));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, pages, ThreadCpuSeconds() - cpu, wall);
  }
}
BENCHMARK(BM_CrawlLoopback)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CrawlLocalFiles(benchmark::State& state) {
  testsupport::TempDir site;
  for (int i = 0; i < kPages; ++i) {
    std::ofstream(site.File("p" + std::to_string(i) + ".htm")) << GeneratedPage(i, kPages);
  }
  for (auto _ : state) {
    testsupport::TempDir dir;
    double cpu = ThreadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int pages = RunCrawl(dir.path(), site.File("p0.htm"));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, pages, ThreadCpuSeconds() - cpu, wall);
  }
}
BENCHMARK(BM_CrawlLocalFiles)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
