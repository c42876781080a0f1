#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "usage_stats/attribute/world.h"

// One terminal's closing, turns and prompts in time order (storage order on
// equal times), with the searches task windows and task records make over
// them. Each search is a binary search or one forward walk, so a terminal
// with a year of turns costs no more than a day's worth per window.
namespace usage_stats::attribute::internal {

class PeerLine {
 public:
  PeerLine(const World& world, std::string_view peer) {
    for (const auto& c : world.closes) {
      if (c.peer_id == peer && (!closed || c.at_ms < *closed)) closed = c.at_ms;
    }
    for (const auto& t : world.turns) {
      if (t.peer_id == peer) turns.push_back(&t);
    }
    for (const auto& p : world.prompts) {
      if (p.peer_id == peer) prompts.push_back(&p);
    }
    std::ranges::stable_sort(turns, {}, [](const facts::Turn* t) { return t->start_ms; });
    std::ranges::stable_sort(prompts, {}, [](const facts::Prompt* p) { return p->at_ms; });
    max_end_.reserve(turns.size());
    for (const facts::Turn* t : turns)
      max_end_.push_back(max_end_.empty() ? t->end_ms : std::max(max_end_.back(), t->end_ms));
  }

  std::optional<int64_t> closed;  // the earliest closing
  std::vector<const facts::Turn*> turns;
  std::vector<const facts::Prompt*> prompts;

  // Position of the first turn starting at or after t.
  size_t first_turn_from(int64_t t) const {
    return static_cast<size_t>(
        std::ranges::lower_bound(turns, t, {}, [](const facts::Turn* x) { return x->start_ms; }) - turns.begin());
  }

  // The first turn (by start) with start <= t <= end. The first turn whose
  // end reaches t is the only candidate: those before it end earlier, and
  // when it starts after t so do all after it.
  const facts::Turn* turn_containing(int64_t t) const {
    const auto it = std::ranges::lower_bound(max_end_, t);
    if (it == max_end_.end()) return nullptr;
    const facts::Turn* turn = turns[static_cast<size_t>(it - max_end_.begin())];
    return turn->start_ms <= t ? turn : nullptr;
  }

  // Whether a turn ended at or after `from` and before `to`. Only turns
  // whose start comes before `to` can, from the first whose end reaches
  // `from` on.
  bool turn_ended_in(int64_t from, int64_t to) const {
    for (auto i = static_cast<size_t>(std::ranges::lower_bound(max_end_, from) - max_end_.begin());
         i < turns.size() && turns[i]->start_ms < to; ++i) {
      if (turns[i]->end_ms >= from && turns[i]->end_ms < to) return true;
    }
    return false;
  }

  // The first prompt at or after t, if any.
  const facts::Prompt* first_prompt_from(int64_t t) const {
    const auto it = std::ranges::lower_bound(prompts, t, {}, [](const facts::Prompt* p) { return p->at_ms; });
    return it == prompts.end() ? nullptr : *it;
  }

  // The prompts later than t.
  std::span<const facts::Prompt* const> prompts_after(int64_t t) const {
    const auto it = std::ranges::upper_bound(prompts, t, {}, [](const facts::Prompt* p) { return p->at_ms; });
    return {it, prompts.end()};
  }

 private:
  std::vector<int64_t> max_end_;  // greatest end of turns[0..i]
};

// The latest activity since a start, asked for later and later moments: the
// greatest end of the turns that started at or after the start and before
// the moment, or the start itself while there is no such turn.
class Activity {
 public:
  Activity(const PeerLine& line, int64_t since) : line_(line), since_(since), next_(line.first_turn_from(since)) {}

  // Moments must not decrease from one call to the next.
  int64_t before(int64_t moment) {
    while (next_ < line_.turns.size() && line_.turns[next_]->start_ms < moment) {
      const int64_t end = line_.turns[next_]->end_ms;
      if (!latest_ || end > *latest_) latest_ = end;
      ++next_;
    }
    return latest_.value_or(since_);
  }

 private:
  const PeerLine& line_;
  int64_t since_;
  size_t next_;
  std::optional<int64_t> latest_;
};

}  // namespace usage_stats::attribute::internal
