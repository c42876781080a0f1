#include <algorithm>

#include <fmt/format.h>

#include "usage_stats/attribute/internal/ms.h"
#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::PromptKind;
using facts::TaskEvent;
using facts::TaskEventKind;
using facts::Turn;

struct Start {
  int64_t at = 0;
  std::optional<std::string> key;
  TaskKind kind = TaskKind::Bridge;
  TaskBy by = TaskBy::Hook;
};

// What one peer's windows are computed from, its turns and prompts in time
// order (storage order on equal times).
struct PeerLine {
  std::optional<int64_t> closed;
  std::vector<const Turn*> turns;
  std::vector<const facts::Prompt*> prompts;

  // The greatest end of the turns that started at or after `since` and
  // before `before`, or `since` itself without such a turn.
  int64_t latest_activity(int64_t since, int64_t before) const {
    std::optional<int64_t> latest;
    for (const Turn* t : turns) {
      if (t->start_ms < since || t->start_ms >= before) continue;
      if (!latest || t->end_ms > *latest) latest = t->end_ms;
    }
    return latest.value_or(since);
  }

  // The first turn (by start) with start <= t <= end.
  const Turn* turn_containing(int64_t t) const {
    for (const Turn* turn : turns) {
      if (turn->start_ms <= t && t <= turn->end_ms) return turn;
    }
    return nullptr;
  }

  const Turn* first_turn_from(int64_t t) const {
    for (const Turn* turn : turns) {
      if (turn->start_ms >= t) return turn;
    }
    return nullptr;
  }
};

PeerLine line_of(const World& world, std::string_view peer) {
  PeerLine line;
  for (const auto& c : world.closes) {
    if (c.peer_id == peer && (!line.closed || c.at_ms < *line.closed)) line.closed = c.at_ms;
  }
  for (const auto& t : world.turns) {
    if (t.peer_id == peer) line.turns.push_back(&t);
  }
  for (const auto& p : world.prompts) {
    if (p.peer_id == peer) line.prompts.push_back(&p);
  }
  std::ranges::stable_sort(line.turns, {}, [](const Turn* t) { return t->start_ms; });
  std::ranges::stable_sort(line.prompts, {}, [](const facts::Prompt* p) { return p->at_ms; });
  return line;
}

// A candidate end wins only when strictly earlier, so the first listed of
// equally early candidates stays.
struct EarliestEnd {
  std::optional<int64_t> at;
  std::optional<WindowEnd> by;
  void offer(int64_t t, WindowEnd why) {
    if (!at || t < *at) {
      at = t;
      by = why;
    }
  }
};

// The time a task's result ends its window: the end of the turn in which
// the result arrived, else the result's own time.
std::optional<int64_t> result_end(const Index& index, const PeerLine& line, const std::string& key, int64_t start) {
  for (const TaskEvent* e : index.events(key)) {
    if (e->event != TaskEventKind::Result || e->at_ms < start) continue;
    const Turn* turn = line.turn_containing(e->at_ms);
    return turn ? turn->end_ms : e->at_ms;
  }
  return std::nullopt;
}

// A direct conversation goes idle at its latest activity before the first
// later prompt that comes more than the idle gap after that activity.
std::optional<int64_t> idle_end(const PeerLine& line, int64_t start) {
  for (const facts::Prompt* p : line.prompts) {
    if (p->at_ms <= start) continue;
    const int64_t latest = line.latest_activity(start, p->at_ms);
    if (internal::more_than_after(latest, p->at_ms, kIdleGapMs)) return latest;
  }
  return std::nullopt;
}

}  // namespace

std::string direct_key(std::string_view peer_id, int64_t start_ms) {
  return fmt::format("direct:{}:{}", peer_id, start_ms);
}

std::string_view task_by_word(TaskBy by) { return by == TaskBy::Hook ? "hook" : "delivered"; }

std::vector<TaskWindow> World::windows_in(const Index& index, std::string_view peer_id) const {
  const auto peer = PeerId::parse(peer_id);
  if (!peer) return {};
  const PeerLine line = line_of(*this, peer_id);

  std::vector<Start> starts;
  // The agent saw these tasks' prompts itself.
  std::vector<std::string> prompted;
  for (const facts::Prompt* p : line.prompts) {
    if (p->kind != PromptKind::Task || !p->task_id) continue;
    auto key = resolve_in(index, *peer, *p->task_id);
    if (key) prompted.push_back(*key);
    starts.push_back({p->at_ms, std::move(key), TaskKind::Bridge, TaskBy::Hook});
  }
  // Tasks the bridge delivered whose prompt the agent did not report.
  for (const TaskEvent& e : task_events) {
    if (e.event != TaskEventKind::Delivered || e.recipient != peer_id) continue;
    const std::string& key = index.key_of(e);
    if (std::ranges::find(prompted, key) != prompted.end()) continue;
    starts.push_back({e.at_ms, key, TaskKind::Bridge, TaskBy::Delivered});
  }
  const size_t bridge_starts = starts.size();

  // Direct prompts: a new conversation after a bridge task began since the
  // current one, or after a quiet spell longer than the idle gap.
  std::optional<int64_t> current;
  for (const facts::Prompt* p : line.prompts) {
    if (p->kind != PromptKind::Direct) continue;
    const int64_t u = p->at_ms;
    bool opens = !current;
    if (!opens) {
      const bool task_between = std::any_of(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(bridge_starts),
                                            [&](const Start& s) { return s.at > *current && s.at <= u; });
      opens = task_between || internal::more_than_after(line.latest_activity(*current, u), u, kIdleGapMs);
    }
    if (!opens) continue;
    starts.push_back({u, direct_key(peer_id, u), TaskKind::Direct, TaskBy::Hook});
    current = u;
  }

  // Stable by time: on equal times task prompts, then deliveries, then
  // direct prompts, in the order added above.
  std::ranges::stable_sort(starts, {}, [](const Start& s) { return s.at; });

  std::vector<TaskWindow> windows;
  windows.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const Start& s = starts[i];
    EarliestEnd end;
    if (i + 1 < starts.size()) end.offer(starts[i + 1].at, WindowEnd::Next);
    if (line.closed && *line.closed >= s.at) end.offer(*line.closed, WindowEnd::Closed);
    if (s.kind == TaskKind::Bridge && s.key) {
      if (const auto at = result_end(index, line, *s.key, s.at)) end.offer(*at, WindowEnd::Result);
    }
    if (s.kind == TaskKind::Direct) {
      if (const auto at = idle_end(line, s.at)) end.offer(*at, WindowEnd::Idle);
    }
    windows.push_back({std::string(peer_id), s.key, s.kind, s.by, s.at, end.at, end.by});
  }

  // The time an agent spends reading the result of a task it delegated
  // belongs to the task (or conversation) it delegated from.
  for (const facts::Prompt* p : line.prompts) {
    if (p->kind != PromptKind::Result) continue;
    if (std::ranges::any_of(windows, [&](const TaskWindow& w) { return w.covers(p->at_ms); })) continue;
    if (!p->task_id) continue;
    const auto delegated = resolve_in(index, *peer, *p->task_id);
    if (!delegated) continue;
    auto parent = parent_of(index, *delegated, windows);
    if (!parent) continue;
    TaskWindow w;
    w.peer = std::string(peer_id);
    w.kind = parent->starts_with("direct:") ? TaskKind::Direct : TaskKind::Bridge;
    w.key = std::move(parent);
    w.by = TaskBy::Hook;
    w.start = p->at_ms;
    if (const Turn* turn = line.first_turn_from(p->at_ms)) {
      w.end = turn->end_ms;
      w.end_by = WindowEnd::Result;
    }
    windows.push_back(std::move(w));
  }

  std::ranges::stable_sort(windows, {}, [](const TaskWindow& w) { return w.start; });
  return windows;
}

}  // namespace usage_stats::attribute
