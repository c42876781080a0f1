#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "usage_stats/attribute/ms_arithmetic.h"
#include "usage_stats/attribute/peer_line.h"
#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::PromptKind;
using facts::TaskEvent;
using facts::TaskEventKind;
using facts::Turn;
using internal::Activity;
using internal::PeerLine;

struct Start {
  int64_t at = 0;
  std::optional<std::string> key;
  TaskKind kind = TaskKind::Bridge;
  TaskBy by = TaskBy::Hook;
};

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
  Activity activity(line, start);
  for (const facts::Prompt* p : line.prompts_after(start)) {
    const int64_t latest = activity.before(p->at_ms);
    if (internal::more_than_after(latest, p->at_ms, kIdleGapMs)) return latest;
  }
  return std::nullopt;
}

}  // namespace

std::string direct_key(std::string_view peer_id, int64_t start_ms) {
  return fmt::format("direct:{}:{}", peer_id, start_ms);
}

std::string_view task_by_word(TaskBy by) {
  switch (by) {
    case TaskBy::Hook:
      return "hook";
    case TaskBy::Typed:
      return "typed";
    case TaskBy::Delivered:
      break;
  }
  return "delivered";
}

std::vector<TaskWindow> World::windows_in(const Index& index, std::string_view peer_id) const {
  const auto peer = PeerId::parse(peer_id);
  if (!peer) return {};
  const PeerLine line(*this, peer_id);

  std::vector<Start> starts;
  // The agent saw these tasks' prompts itself.
  std::unordered_set<std::string> prompted;
  for (const facts::Prompt* p : line.prompts) {
    if (p->kind != PromptKind::Task || !p->task_id) continue;
    auto key = resolve_in(index, *peer, *p->task_id);
    if (key) prompted.insert(*key);
    starts.push_back({p->at_ms, std::move(key), TaskKind::Bridge, TaskBy::Hook});
  }
  // Tasks the bridge delivered whose prompt the agent did not report in
  // words that name them. A task goes into an agent's ready prompt only,
  // and its program takes it at once, so the first prompt the agent
  // reports after the delivery, before any of its turns ended and within
  // kTakenWithinMs, is that task, whatever words the program reports it in
  // (its own paste tag, say): it starts the task there, exactly, and opens
  // no conversation of its own. Otherwise the delivery starts it: exactly
  // when the bridge typed it in, about then when not.
  std::unordered_set<const facts::Prompt*> taken;
  for (const TaskEvent& e : task_events) {
    if (e.event != TaskEventKind::Delivered || e.recipient != peer_id) continue;
    const std::string& key = index.key_of(e);
    if (prompted.contains(key)) continue;
    const facts::Prompt* p = line.first_prompt_from(e.at_ms);
    if (p && p->kind == PromptKind::Direct && !taken.contains(p) && p->at_ms - e.at_ms <= kTakenWithinMs &&
        !line.turn_ended_in(e.at_ms, p->at_ms)) {
      taken.insert(p);
      starts.push_back({p->at_ms, key, TaskKind::Bridge, TaskBy::Hook});
      continue;
    }
    starts.push_back({e.at_ms, key, TaskKind::Bridge, e.typed ? TaskBy::Typed : TaskBy::Delivered});
  }
  std::vector<int64_t> bridge_times;
  bridge_times.reserve(starts.size());
  for (const Start& s : starts) bridge_times.push_back(s.at);
  std::ranges::sort(bridge_times);
  const auto bridge_start_in = [&](int64_t after, int64_t up_to) {
    const auto it = std::ranges::upper_bound(bridge_times, after);
    return it != bridge_times.end() && *it <= up_to;
  };

  // Direct prompts: a new conversation after a bridge task began since the
  // current one, or after a quiet spell longer than the idle gap.
  std::optional<int64_t> current;
  std::optional<Activity> activity;
  for (const facts::Prompt* p : line.prompts) {
    if (p->kind != PromptKind::Direct || taken.contains(p)) continue;
    const int64_t u = p->at_ms;
    const bool opens =
        !current || bridge_start_in(*current, u) || internal::more_than_after(activity->before(u), u, kIdleGapMs);
    if (!opens) continue;
    starts.push_back({u, direct_key(peer_id, u), TaskKind::Direct, TaskBy::Hook});
    current = u;
    activity.emplace(line, u);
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
    if (const size_t next = line.first_turn_from(p->at_ms); next < line.turns.size()) {
      w.end = line.turns[next]->end_ms;
      w.end_by = WindowEnd::Result;
    }
    windows.push_back(std::move(w));
  }

  std::ranges::stable_sort(windows, {}, [](const TaskWindow& w) { return w.start; });
  return windows;
}

}  // namespace usage_stats::attribute
