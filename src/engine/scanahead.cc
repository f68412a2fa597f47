// The workers that read and scan local pages ahead of the run loop, and the
// window of pages given to them.
#include "engine/scanahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/bstr.h"
#include "state/globals.h"

using namespace plat;

int nJobs = 0;
long long nAheadRacyNs = kDefaultAheadRacyNs;
void (*pfnBeforeItemCheck)(int index, const char* url) = nullptr;

namespace {

// The window: pages given to the workers and not yet taken by the loop, at
// most this many for each worker, and at most this much memory held by the
// scans done.
constexpr size_t kPendingPerWorker = 8;
constexpr size_t kHeldCap = 16u << 20;

/// One page given to the workers.
struct Job {
  enum class State { kQueued, kRunning, kDone };
  int index;
  char url[kUrlCap];
  ScanKind kind;
  State state = State::kQueued;
  size_t bytes = 0;  // what its scan holds, once done
  std::unique_ptr<AheadScan> scan;
};

// Never destroyed: a process that ends while a loop runs ends its workers
// with it, rather than destroying what they wait on.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_work = *new std::condition_variable;  // a job queued, or the workers to end
std::condition_variable& g_done = *new std::condition_variable;  // a job done
std::deque<std::unique_ptr<Job>>& g_jobs = *new std::deque<std::unique_ptr<Job>>;  // by index, as queued
std::deque<Job*>& g_todo = *new std::deque<Job*>;  // those not begun, in order
size_t g_held = 0;                        // bytes held by the scans done
std::atomic<bool> g_quit{false};
size_t g_idle = 0;          // workers waiting for a job
bool g_loopWaits = false;   // the loop waits for a job to be done
std::vector<std::thread>& g_workers = *new std::vector<std::thread>;

void Work() {
  NameThisThread("lintrove-scan");
  std::vector<char> block(kFBufSize);
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    ++g_idle;
    g_work.wait(lock, [] { return g_quit.load() || !g_todo.empty(); });
    --g_idle;
    if (g_quit.load()) return;
    Job* job = g_todo.front();
    g_todo.pop_front();
    job->state = Job::State::kRunning;
    // Workers are woken one by one, each by the one before while pages are
    // left, rather than all at once to contend for the lock.
    const bool more = !g_todo.empty() && g_idle > 0;
    lock.unlock();
    if (more) g_work.notify_one();
    auto scan = std::make_unique<AheadScan>();
    ScanAheadFile(job->url, job->kind, scan.get(), block.data(), &g_quit);
    lock.lock();
    job->bytes = scan->Bytes();
    job->scan = std::move(scan);
    job->state = Job::State::kDone;
    g_held += job->bytes;
    if (g_loopWaits) g_done.notify_all();
  }
}

// The job of item `index`, or g_jobs.end(). The lock is held.
std::deque<std::unique_ptr<Job>>::iterator Find(int index) {
  return std::find_if(g_jobs.begin(), g_jobs.end(), [index](const auto& j) { return j->index == index; });
}

// The job dropped from the window; returns the one after it. The lock is
// held; it is not running.
std::deque<std::unique_ptr<Job>>::iterator Drop(std::deque<std::unique_ptr<Job>>::iterator it) {
  Job* job = it->get();
  if (job->state == Job::State::kQueued) g_todo.erase(std::find(g_todo.begin(), g_todo.end(), job));
  if (job->state == Job::State::kDone) g_held -= job->bytes;
  return g_jobs.erase(it);
}

// Whether what the loop's handle `fh` reads is `body`, to its end.
bool ReadsAs(HANDLE fh, const std::string& body) {
  std::vector<char> block(kReadBlock);
  size_t at = 0;
  for (;;) {
    DWORD got = 0;
    if (!plat::ReadFile(fh, block.data(), kReadBlock, &got, nullptr)) return false;
    if (got == 0) return at == body.size();
    if (body.size() - at < got || std::memcmp(block.data(), body.data() + at, got) != 0) return false;
    at += got;
  }
}

}  // namespace

int JobsOfRun() {
  const unsigned cores = ProcessorsAvailable();
  const int most = static_cast<int>(std::min<unsigned>(cores, kMaxJobs));
  if (nJobs <= 0) return std::min(most, kDefaultMaxJobs);
  return std::min(nJobs, most);
}

void ScanAheadStart() {
  ScanAheadStop();
  const int jobs = JobsOfRun();
  if (jobs <= 1) return;
  g_quit = false;
  // The loop is one of the run's threads. A thread the system does not
  // give is one worker less; with none, the loop reads every page itself.
  for (int k = 0; k < jobs - 1; ++k) {
    try {
      g_workers.emplace_back(Work);
    } catch (const std::system_error&) {
      break;
    }
  }
}

void ScanAheadStop() {
  if (g_workers.empty()) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_quit = true;
  }
  g_work.notify_all();
  for (std::thread& t : g_workers) t.join();
  g_workers.clear();
  g_jobs.clear();
  g_todo.clear();
  g_held = 0;
}

bool ScanAheadActive() { return !g_workers.empty(); }

size_t ScanAheadRoom(int index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // What was scanned for items the loop has passed is dropped.
  for (auto it = g_jobs.begin(); it != g_jobs.end() && (*it)->index < index;)
    it = (*it)->state == Job::State::kRunning ? it + 1 : Drop(it);
  const size_t window = kPendingPerWorker * g_workers.size();
  // The window is filled again once half of it is free, so the workers are
  // woken for several pages at a time.
  if (g_held >= kHeldCap || g_jobs.size() > window / 2) return 0;
  return g_jobs.size() < window ? window - g_jobs.size() : 0;
}

void ScanAheadQueue(const std::vector<AheadItem>& items) {
  if (items.empty()) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const AheadItem& item : items) {
      if (Find(item.index) != g_jobs.end()) continue;
      auto job = std::make_unique<Job>();
      job->index = item.index;
      if (!bstr::Copy(job->url, item.url)) continue;
      job->kind = item.kind;
      g_todo.push_back(job.get());
      g_jobs.push_back(std::move(job));
    }
    wake = g_idle > 0;
  }
  if (wake) g_work.notify_one();
}

bool ScanAheadWait(int index) {
  std::unique_lock<std::mutex> lock(g_mutex);
  auto it = Find(index);
  if (it == g_jobs.end()) return false;
  Job* job = it->get();
  if (job->state == Job::State::kQueued) {
    // Taken by the next idle worker.
    g_todo.erase(std::find(g_todo.begin(), g_todo.end(), job));
    g_todo.push_front(job);
  }
  g_loopWaits = true;
  g_done.wait(lock, [job] { return job->state == Job::State::kDone; });
  g_loopWaits = false;
  return job->scan->whole;
}

std::unique_ptr<AheadScan> ScanAheadTake(int index, const char* url, ScanKind kind, HANDLE fh) {
  std::unique_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = Find(index);
    if (it == g_jobs.end()) return nullptr;
    if ((*it)->state == Job::State::kQueued) {
      // Not begun: the loop reads it itself, sooner than a worker would.
      Drop(it);
      return nullptr;
    }
    Job* waited = it->get();
    // A worker reads one local file and ends: the wait is that long.
    g_loopWaits = true;
    g_done.wait(lock, [waited] { return waited->state == Job::State::kDone; });
    g_loopWaits = false;
    it = Find(index);
    g_held -= (*it)->bytes;
    job = std::move(*it);
    g_jobs.erase(it);
  }
  std::unique_ptr<AheadScan> scan = std::move(job->scan);
  if (!scan->whole || job->kind != kind || std::strcmp(job->url, url) != 0) return nullptr;
  FileIdentity now{};
  if (!GetFileIdentity(fh, &now) || !(now == scan->identity)) return nullptr;
  if (scan->racy && !ReadsAs(fh, scan->body)) {
    SetFilePointer(fh, 0, nullptr, FILE_BEGIN);
    return nullptr;
  }
  return scan;
}
