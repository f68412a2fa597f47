// The outputs of a start list split over machines (--shard K/N), and
// `lintrove-cli merge`, which joins them into the verdict of one run.
#pragma once

#include <string>
#include <vector>

#include "ci/ci.h"
#include "cli/shard.h"

/// What a shard's --json file holds beside its queue: the shard, the run,
/// and what the verdict of a whole run needs besides its links.
struct ShardFacts {
  Shard shard;
  RunFacts run;
  bool exclude302 = false;
  long refusedReferences = 0;
  long partlyScanned = 0;
  bool queueFull = false;
  long long notKeptByKind[kLinkKindCount] = {};  // image checks counted but not kept
  std::vector<long> startPositions;  // of the queue's start items, in queue order, in the whole list
};

// Writes a shard's --json file: an object whose "lintrove_shard" names the
// shard, with the facts and, as "items", the queue's array (QueueJson with
// its image checks) whose text is `items`. Returns false with `error` when
// it cannot be written.
bool WriteShardJson(const char* path, const ShardFacts& facts, const std::string& items, std::string* error);

// lintrove-cli merge ARGS (argv[0] is "merge"): returns the exit status.
int MergeMain(int argc, char** argv);
