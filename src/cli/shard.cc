// The split of a start list by host name.
#include "cli/shard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bstr.h"
#include "inputs/listimport.h"

namespace {

// TakeStartItem gets only an address, so the shard and the record reach it through these two.
// While count is 0 it takes every address.
Shard g_shard;
StartListTaken* g_taken = nullptr;

bool Digits(const char* from, const char* to, long max, long* out) {
  // Nine digits keep n below 10^9, so the sum below cannot overflow even a 32-bit long.
  if (from == to || to - from > 9) return false;
  // "0" passes but "07" does not, so each number has a single spelling.
  if (*from == '0' && to - from > 1) return false;
  long n = 0;
  for (const char* p = from; p < to; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
  }
  if (n > max) return false;
  *out = n;
  return true;
}

// The list import asks for each address it would queue.
bool TakeStartItem(const char* address) {
  // The position advances for refused addresses too: if three addresses fall in shards 0, 1, 0,
  // shard 0 records positions 0 and 2.
  const long position = g_taken != nullptr ? g_taken->seen++ : 0;
  if (g_shard.count > 0 && ShardOfHost(HostOfStart(address), g_shard.count) != g_shard.index) return false;
  if (g_taken != nullptr) g_taken->positions.push_back(position);
  return true;
}

}  // namespace

bool ParseShard(const char* text, Shard* shard) {
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return false;
  long k = 0, n = 0;
  // The second range runs to the end of the text, so "1/4/2" fails on its second slash.
  if (!Digits(text, slash, kMaxShards, &k) || !Digits(slash + 1, slash + std::strlen(slash), kMaxShards, &n)) {
    return false;
  }
  if (n < 1 || k >= n) return false;
  shard->index = static_cast<int>(k);
  shard->count = static_cast<int>(n);
  return true;
}

std::string ShardText(const Shard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

std::string HostOfStart(const char* address) {
  const char* p = address;
  // A drive address (Z:\...) or a local path names no host.
  if ((p[0] != 0 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p[0] == '/' || p[0] == '\\' || p[0] == '.') {
    return "";
  }
  if (const char* scheme = std::strstr(p, "://")) {
    if (bstr::StartsNoCase(p, "file://")) return "";
    p = scheme + 3;
  }
  const char* end = p + std::strcspn(p, "/?#\\");
  // User information ends at the last '@' before the path.
  for (const char* q = end; q > p; --q) {
    if (q[-1] == '@') {
      p = q;
      break;
    }
  }
  const char* hostEnd;
  // A bracketed IPv6 address has colons of its own, so the port is cut after the bracket, not at
  // the first colon.
  if (*p == '[') {
    const char* close = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(end - p)));
    hostEnd = close != nullptr ? close + 1 : end;
  } else {
    const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
    hostEnd = colon != nullptr ? colon : end;
  }
  std::string host(p, hostEnd);
  for (char& c : host) c = bstr::Lower(c);
  while (!host.empty() && host.back() == '.') host.pop_back();  // "example.org." is the same host
  return host;
}

int ShardOfHost(const std::string& host, int count) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Unsigned bytes matter: a signed char of 0x80 or above would sign-extend and change the hash
  // between platforms.
  for (unsigned char c : host) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // An empty host leaves the odd starting value, so with count 2 all local files go to shard 1.
  return count > 0 ? static_cast<int>(h % static_cast<uint64_t>(count)) : 0;
}

// A null record is allowed: the filter still splits, but no positions are kept.
void InstallShardFilter(const Shard& shard, StartListTaken* taken) {
  g_shard = shard;
  g_taken = taken;
  pfnTakeStartItem = TakeStartItem;
}
