// Many sites over many machines: a list of start addresses split into N
// shards by host name, and the shard a run checks.
#pragma once

#include <string>
#include <vector>

/// The part of a start list one run checks: shard `index` of `count`,
/// counted from 0 as Kubernetes' JOB_COMPLETION_INDEX and Slurm's
/// SLURM_ARRAY_TASK_ID count. count 0: no --shard, every address is taken.
struct Shard {
  int index = 0;
  int count = 0;
};

// The most shards a list is split into.
constexpr int kMaxShards = 100000;

// "K/N" with 0 <= K < N <= kMaxShards, both plain decimals; false otherwise.
bool ParseShard(const char* text, Shard* shard);
// "K/N".
std::string ShardText(const Shard& shard);

// The host name of a start address, lower-cased, without scheme, user
// information, port, path, query or fragment ("Example.org:8080/a" and
// "https://u@example.org/" both give "example.org"; "[::1]:80" gives
// "[::1]"). A local file or drive address gives "".
std::string HostOfStart(const char* address);
// The shard of a host name among `count`: FNV-1a (64 bits) of its bytes,
// modulo count, so that every machine computes the same split.
int ShardOfHost(const std::string& host, int count);

/// What a run over a start list took: for each start item of the queue, in
/// queue order, its position among the list's addresses (before the split).
struct StartListTaken {
  std::vector<long> positions;
  long seen = 0;  // addresses read from the list, taken or not
};

// Installs the list import's filter for `shard` (count 0: none) and the
// record of the positions; the record lives until the program ends.
void InstallShardFilter(const Shard& shard, StartListTaken* taken);
