/*
 * Builds the task records and the interrupted spans from one world, and answers by linear search
 * whether a time falls in a peer's spans.
 */
#include "usage_db/cached.h"

#include <algorithm>
#include <string>

namespace usage_db {

bool Cached::in_interrupted_turn(std::string_view peer_id, int64_t at_ms) const {
  auto it = interrupted.find(std::string(peer_id));
  if (it == interrupted.end()) return false;
  return std::ranges::any_of(it->second, [&](const TurnSpan& t) { return t.first <= at_ms && at_ms <= t.second; });
}

Cached build_cached(usage_stats::attribute::World world) {
  Cached cached;
  // Moved before anything is derived: the lines below must read cached.world, not the emptied
  // parameter.
  cached.world = std::move(world);
  cached.tasks = cached.world.tasks();
  for (const auto& turn : cached.world.turns) {
    if (turn.ended == usage_stats::facts::TurnEnd::Done) continue;
    cached.interrupted[turn.peer_id].emplace_back(turn.start_ms, turn.end_ms);
  }
  return cached;
}

}  // namespace usage_db
