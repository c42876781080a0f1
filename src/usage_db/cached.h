#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "usage_stats/attribute/task_info.h"
#include "usage_stats/attribute/world.h"

// The derivation's in-memory picture of the stored facts: the attribution
// world, its task records and the turns that ended interrupted. Built in
// one go and then only read; every write that changes stored facts drops
// it, so that the next user rebuilds it.
namespace usage_db {

// (start_ms, end_ms) of one turn.
using TurnSpan = std::pair<int64_t, int64_t>;

struct Cached {
  usage_stats::attribute::World world;
  std::map<std::string, usage_stats::attribute::TaskInfo> tasks;  // by the key's bytes
  std::unordered_map<std::string, std::vector<TurnSpan>> interrupted;  // by peer id, in world order

  // Whether a time lies in an interrupted turn of the peer, bounds included.
  bool in_interrupted_turn(std::string_view peer_id, int64_t at_ms) const;
};

// Task records and interrupted turns worked out for a world.
Cached build_cached(usage_stats::attribute::World world);

}  // namespace usage_db
