// The HTTP layer's handles: the registry of live ones, and how sessions,
// connections and requests are made and taken down.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>

#include "platform/inet/inet-curl-handles.h"

namespace plat::inet {

namespace {

// Keeps the set of live handles, and makes and frees requests so that this set and each session's
// child list stay in step. NewRequest configures a request before Adopt lists it; CloseRequest
// takes it off both lists before freeing it. The mutex guards the set alone, not the handles found
// in it nor a session's children.
std::mutex g_handlesMu;
std::unordered_set<Handle*> g_handles;

}  // namespace

void Register(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.insert(h);
}

void Unregister(Handle* h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.erase(h);
}

Handle* Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  auto it = g_handles.find(static_cast<Handle*>(h));
  // The caller's pointer is only compared with the set until it is found there, so a handle
  // already closed is not dereferenced.
  if (it == g_handles.end() || (*it)->kind != kind) return nullptr;
  return *it;
}

Handle* Find(HINTERNET h) {
  std::lock_guard<std::mutex> lock(g_handlesMu);
  auto it = g_handles.find(static_cast<Handle*>(h));
  return it == g_handles.end() ? nullptr : *it;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

void FreeRequest(Request* r) {
  // Detached first, since libcurl wants an easy handle out of its multi handle before cleanup.
  Detach(r);
  if (r->easy) curl_easy_cleanup(r->easy);
  curl_slist_free_all(r->headerList);
  delete r;
}

void Adopt(Session* s, Handle* h) {
  s->children.push_back(h);
  Register(h);
}

void Disown(Session* s, Handle* h) {
  auto it = std::find(s->children.begin(), s->children.end(), h);
  if (it != s->children.end()) s->children.erase(it);
  Unregister(h);
}

Request* NewRequest(Session* s, const std::string& url, bool follow) {
  auto* r = new Request;
  r->session = s;
  r->follow = follow;
  if (!Configure(r, url)) {
    // Not adopted yet, so there is nothing to disown.
    FreeRequest(r);
    return nullptr;
  }
  Adopt(s, r);
  return r;
}

void CloseRequest(Request* r) {
  Disown(r->session, r);
  FreeRequest(r);
}

}  // namespace plat::inet
