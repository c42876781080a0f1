#include <algorithm>
#include <unordered_map>

#include "usage_stats/attribute/peer_line.h"
#include "usage_stats/attribute/task_info.h"
#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::TaskEvent;
using facts::TaskEventKind;

// The text before a task key's last "/".
std::string_view layer_part(std::string_view key) {
  const size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

std::string on_layer(std::string_view layer, std::string_view task_id) {
  std::string key(layer);
  key.append("/").append(task_id);
  return key;
}

bool has_event(std::span<const TaskEvent* const> events, TaskEventKind kind) {
  return std::ranges::any_of(events, [kind](const TaskEvent* e) { return e->event == kind; });
}

// The working data of one computation: every terminal that prompts or is
// sent a task, its windows, and the earliest and latest window of every key.
struct Windows {
  std::vector<std::string> peers;  // by bytes, once each
  std::unordered_map<std::string, std::vector<TaskWindow>> of_peer;
  std::vector<const TaskWindow*> flat;  // peer after peer in peer order
  std::unordered_map<std::string, const TaskWindow*> first_of_key;
  std::unordered_map<std::string, const TaskWindow*> last_of_key;

  bool listed(std::string_view peer) const { return std::ranges::binary_search(peers, peer); }
};

Windows windows_of(const World& world, const Index& index) {
  Windows w;
  for (const auto& p : world.prompts) w.peers.push_back(p.peer_id);
  for (const auto& e : world.task_events) w.peers.push_back(e.recipient);
  std::ranges::sort(w.peers);
  w.peers.erase(std::ranges::unique(w.peers).begin(), w.peers.end());

  for (const std::string& peer : w.peers) w.of_peer.emplace(peer, world.windows_in(index, peer));
  for (const std::string& peer : w.peers) {
    for (const TaskWindow& window : w.of_peer.at(peer)) {
      w.flat.push_back(&window);
      if (!window.key) continue;
      auto [it, fresh] = w.first_of_key.try_emplace(*window.key, &window);
      if (!fresh && window.start < it->second->start) it->second = &window;
      auto [last, first_met] = w.last_of_key.try_emplace(*window.key, &window);
      if (!first_met && window.start >= last->second->start) last->second = &window;
    }
  }
  return w;
}

// The turn starting last in the window (on equal starts the last stored):
// the last of the line's turns that start in it; without one, the turn
// under way when the window began (the prompt that opens a turn may be
// stamped a moment after the turn's start).
const facts::Turn* last_turn_in(const internal::PeerLine& line, const TaskWindow& w) {
  const size_t from = line.first_turn_from(w.start);
  const size_t to = w.end ? std::max(from, line.first_turn_from(*w.end)) : line.turns.size();
  if (to > from) return line.turns[to - 1];
  const facts::Turn* under_way = line.turn_containing(w.start);
  return under_way && under_way->end_ms > w.start ? under_way : nullptr;
}

// How a task stands by the last stretch its agent worked on it. Its agent
// was stopped in it (a question denied, the user's Escape) when the last
// turn there ended interrupted: it stays so until the agent goes on, in
// that stretch (a prompt after the stop) or in a later one. Once another
// task or a person's prompt came instead, it did not go on.
TaskStatus status_by_window(const TaskWindow* last, const internal::PeerLine* line) {
  // Sent, and no window carries it: nobody works on it.
  if (!last) return TaskStatus::Open;
  const facts::Turn* turn = line ? last_turn_in(*line, *last) : nullptr;
  const bool stopped = turn && turn->ended == facts::TurnEnd::Interrupted;
  if (!last->end_by) {
    return stopped && line->prompts_after(turn->end_ms).empty() ? TaskStatus::Interrupted : TaskStatus::Running;
  }
  switch (*last->end_by) {
    case WindowEnd::Next:
      return stopped ? TaskStatus::Interrupted : TaskStatus::NoResult;
    case WindowEnd::Closed:
      return TaskStatus::Abandoned;
    case WindowEnd::Result:
    case WindowEnd::Idle:
      return TaskStatus::Running;
  }
  return TaskStatus::Running;
}

// What the task's events, then its last window, say about how it stands.
// May set `ended_ms` from the latest result.
TaskStatus status_of(TaskInfo& task, std::span<const TaskEvent* const> events, const TaskWindow* last,
                     const internal::PeerLine* line) {
  if (task.superseded_by_key || has_event(events, TaskEventKind::Replaced)) return TaskStatus::Superseded;
  // Events are by time, equal times in storage order: the last result
  // listed is the latest one.
  const auto result = std::ranges::find_if(events.rbegin(), events.rend(),
                                           [](const TaskEvent* e) { return e->event == TaskEventKind::Result; });
  if (result != events.rend()) {
    if (!task.ended_ms) task.ended_ms = (*result)->at_ms;
    // Failed by Korvale, not by its agent: a restart stopped the agent in
    // it, its terminal's end left it.
    if (const auto lost = (*result)->lost) {
      return *lost == facts::TaskLost::Ended ? TaskStatus::Abandoned : TaskStatus::Interrupted;
    }
    return (*result)->state == facts::TaskState::Failed ? TaskStatus::Failed : TaskStatus::Done;
  }
  if (has_event(events, TaskEventKind::Expired)) return TaskStatus::Failed;
  if (has_event(events, TaskEventKind::Cancelled) || has_event(events, TaskEventKind::SessionEnded)) {
    return TaskStatus::Abandoned;
  }
  return status_by_window(last, line);
}

// A direct conversation ended badly when its last turn was interrupted, or
// the terminal closed while that turn still ran. The last turn is the one
// starting last in the window (on equal starts the last stored), which is
// the last of the line's turns that start in it.
TaskStatus direct_status(const internal::PeerLine& line, const TaskWindow& w) {
  const facts::Turn* last = last_turn_in(line, w);
  if (last && last->ended == facts::TurnEnd::Interrupted) return TaskStatus::Abandoned;
  if (last && w.end && w.end_by == WindowEnd::Closed && last->end_ms > *w.end) return TaskStatus::Abandoned;
  return w.end ? TaskStatus::Done : TaskStatus::Running;
}

}  // namespace

std::string_view status_word(TaskStatus status) {
  switch (status) {
    case TaskStatus::Running:
      return "running";
    case TaskStatus::Done:
      return "done";
    case TaskStatus::Failed:
      return "failed";
    case TaskStatus::Abandoned:
      return "abandoned";
    case TaskStatus::Superseded:
      return "superseded";
    case TaskStatus::NoResult:
      return "no_result";
    case TaskStatus::Interrupted:
      return "interrupted";
    case TaskStatus::Open:
      return "open";
  }
  return "running";
}

std::string_view kind_word(TaskKind kind) { return kind == TaskKind::Bridge ? "bridge" : "direct"; }

std::map<std::string, TaskInfo> World::tasks() const {
  const Index index = this->index();
  const Windows windows = windows_of(*this, index);
  std::map<std::string, TaskInfo> tasks;
  std::unordered_map<std::string_view, internal::PeerLine> lines;
  const auto line_of = [&](std::string_view peer) -> const internal::PeerLine& {
    return lines.try_emplace(peer, *this, peer).first->second;
  };

  // One record per bridge task; the first event that carries a value sets
  // it, except the creation time, which the last "created" stored sets.
  for (const TaskEvent& e : task_events) {
    const std::string& key = index.key_of(e);
    auto [it, fresh] = tasks.try_emplace(key);
    TaskInfo& task = it->second;
    if (fresh) task.task_key = key;
    const std::string_view layer = layer_part(key);
    if (!task.parent_key && e.parent) task.parent_key = on_layer(layer, *e.parent);
    if (!task.rework_of_key && e.rework_of) task.rework_of_key = on_layer(layer, *e.rework_of);
    if (!task.recipient_peer) task.recipient_peer = e.recipient;
    if (!task.sender_peer) task.sender_peer = e.sender;
    if (e.event == TaskEventKind::Created) task.created_ms = e.at_ms;
    if (e.event == TaskEventKind::Delivered && !task.delivered_ms) task.delivered_ms = e.at_ms;
  }

  // Replacements: the last replacing event stored wins.
  for (const TaskEvent& e : task_events) {
    if (!e.replaces) continue;
    const std::string& key = index.key_of(e);
    const auto replaced = tasks.find(on_layer(layer_part(key), *e.replaces));
    if (replaced != tasks.end()) replaced->second.superseded_by_key = key;
  }

  for (auto& [key, task] : tasks) {
    const auto events = index.events(key);
    const auto first_it = windows.first_of_key.find(key);
    const TaskWindow* first = first_it == windows.first_of_key.end() ? nullptr : first_it->second;
    if (first) {
      task.started_ms = first->start;
      task.start_by = first->by;
      task.ended_ms = first->end;
    }
    if (!task.parent_key && task.sender_peer && windows.listed(*task.sender_peer)) {
      auto parent = parent_of(index, key, windows.of_peer.at(*task.sender_peer));
      if (parent && *parent != key) task.parent_key = std::move(parent);
    }
    const auto last_it = windows.last_of_key.find(key);
    const TaskWindow* last = last_it == windows.last_of_key.end() ? nullptr : last_it->second;
    task.status = status_of(task, events, last, last ? &line_of(last->peer) : nullptr);
  }

  // Direct conversations, each made by its first window in the flat list.
  for (const TaskWindow* w : windows.flat) {
    if (w->kind != TaskKind::Direct || !w->key || tasks.contains(*w->key)) continue;
    const auto& line = line_of(w->peer);
    TaskInfo task;
    task.task_key = *w->key;
    task.kind = TaskKind::Direct;
    task.status = direct_status(line, *w);
    task.recipient_peer = w->peer;
    task.created_ms = w->start;
    task.started_ms = w->start;
    task.start_by = TaskBy::Hook;
    task.ended_ms = w->end;
    tasks.emplace(*w->key, std::move(task));
  }
  return tasks;
}

}  // namespace usage_stats::attribute
