// Turns of the range per agent preset, and how many of them had usage.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "usage_db/db.h"

namespace usage_db {

void Db::report_turns(report::Report& r, const std::optional<std::string>& project,
                      const report::PeerTimes& peer_times) {
  if (cache_ == nullptr) return;
  const auto& world = cache_->world;
  // The peer fact stored last wins.
  std::unordered_map<std::string_view, std::string_view> preset_of;
  for (const auto& peer : world.peers) preset_of[peer.peer_id] = peer.preset;
  // Terminal peer ids begin with their project id and a colon.
  std::string prefix = project ? *project + ":" : std::string();

  std::map<std::string, report::TurnCount, std::less<>> counts;
  for (const auto& turn : world.turns) {
    if (turn.start_ms < r.from_ms || turn.start_ms > r.to_ms) continue;
    if (project && !turn.peer_id.starts_with(prefix)) continue;
    auto preset = preset_of.find(turn.peer_id);
    std::string_view key = preset == preset_of.end() ? std::string_view("unknown") : preset->second;
    auto it = counts.find(key);
    if (it == counts.end()) it = counts.emplace(std::string(key), report::TurnCount{std::string(key), 0, 0}).first;
    it->second.turns += 1;
    auto times = peer_times.find(turn.peer_id);
    if (times == peer_times.end()) continue;
    auto first = std::lower_bound(times->second.begin(), times->second.end(), turn.start_ms);
    if (first != times->second.end() && *first <= turn.end_ms) it->second.with_usage += 1;
  }
  r.turns.clear();
  for (auto& [preset, count] : counts) r.turns.push_back(std::move(count));
}

}  // namespace usage_db
