// Whole-run crawls of generated sites: from a loopback server that answers at
// once (20,000 pages), from one that waits 20 ms before every answer, as a
// real server does (1,000 pages), each with 1, 8 and 32 connections per
// server, and from local files. Pages per second and the checker's own CPU
// time per page (the checker runs on the main thread; the server's threads
// are not counted).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "bench_site.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace {

constexpr int kPages = 20000;
constexpr int kDelayedPages = 1000;
constexpr int kDelayMs = 20;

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

// The site's pages, each after `delayMs`; enough workers that the server is
// never what the checker waits for.
void Serve(TestServer& server, int pages, int delayMs) {
  server.http().new_task_queue = [] { return new httplib::ThreadPool(160); };
  server.http().set_keep_alive_max_count(1000);  // as a web server keeps a connection
  server.http().Get(R"(/p(\d+)\.htm)", [pages, delayMs](const httplib::Request& req, httplib::Response& res) {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    res.set_content(GeneratedPage(std::stoi(req.matches[1]), pages), "text/html");
  });
  server.Start();
}

void Crawl(benchmark::State& state, const std::string& address, int connections) {
  for (auto _ : state) {
    testsupport::TempDir dir;
    double cpu = ThreadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int pages = RunCrawl(dir.path(), address, connections);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, pages, ThreadCpuSeconds() - cpu, wall);
  }
}

void BM_CrawlLoopback(benchmark::State& state) {
  TestServer server;
  Serve(server, kPages, 0);
  Crawl(state, server.Url("/p0.htm"), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CrawlLoopback)->ArgName("connections")->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CrawlDelayed20ms(benchmark::State& state) {
  TestServer server;
  Serve(server, kDelayedPages, kDelayMs);
  Crawl(state, server.Url("/p0.htm"), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CrawlDelayed20ms)->ArgName("connections")->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CrawlLocalFiles(benchmark::State& state) {
  testsupport::TempDir site;
  for (int i = 0; i < kPages; ++i) {
    std::ofstream(site.File("p" + std::to_string(i) + ".htm")) << GeneratedPage(i, kPages);
  }
  Crawl(state, site.File("p0.htm"), 1);
}
BENCHMARK(BM_CrawlLocalFiles)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
