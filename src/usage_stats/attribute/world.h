#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usage/sample/sample.h"
#include "usage_stats/attribute/attribution.h"
#include "usage_stats/attribute/peer_id.h"
#include "usage_stats/attribute/task_info.h"
#include "usage_stats/attribute/task_window.h"
#include "usage_stats/facts/fact.h"

// The attribution world: every stored fact that is not a model call, and
// the project roots, from which calls are attributed to terminals, projects,
// layers, roles and tasks.
//
//   World world;
//   for (auto& fact : stored_facts) world.add(std::move(fact));   // storage order
//   world.roots = stored_roots;
//   auto who = world.attribute_all(calls);      // one Attribution per call
//   auto tasks = world.tasks();                 // task key -> TaskInfo
//
// Every list keeps the store's order of first storing; ties between equal
// times go by that order. A world is filled once and then only read, on one
// thread; lookups never fail and answer "absent".
namespace usage_stats::attribute {

// One project root folder as the store records it.
struct ProjectRoot {
  std::string project_id;
  std::string root;                     // a folder path as recorded
  std::optional<std::string> layer_id;  // absent: the project's base layer
  friend bool operator==(const ProjectRoot&, const ProjectRoot&) = default;
};

// A session's binding as found for a call's time.
struct FoundBinding {
  const facts::Binding* binding = nullptr;  // borrowed from the world
  BindingBy how = BindingBy::Hook;
};

class World;

// The task events of a world grouped by task key and by task id, for one
// pass over the world. Borrows the world's events: it must not outlive the
// world, and the world must not change while it lives.
class Index {
 public:
  using Events = std::vector<const facts::TaskEvent*>;

  // The events of one task by time, equal times in storage order; empty for
  // an unknown key.
  std::span<const facts::TaskEvent* const> events(std::string_view task_key) const;
  // The events naming a task id, on any layer or host, in storage order.
  std::span<const facts::TaskEvent* const> with_task_id(std::string_view task_id) const;
  // The task key of one of the world's own events (World::task_key_of,
  // worked out once when the index was built).
  const std::string& key_of(const facts::TaskEvent& event) const;

  std::unordered_map<std::string, Events> by_key;
  std::unordered_map<std::string, Events> by_task_id;

 private:
  friend class World;
  const facts::TaskEvent* first_ = nullptr;
  std::vector<std::string> keys_;  // task key of each event, in storage order
};

class World {
 public:
  std::vector<facts::Binding> bindings;
  std::vector<facts::Peer> peers;
  std::vector<facts::PeerClosed> closes;
  std::vector<facts::Prompt> prompts;
  std::vector<facts::Turn> turns;
  std::vector<facts::TaskEvent> task_events;
  std::vector<ProjectRoot> roots;

  // Appends a binding, peer, closing, prompt, turn or task event to its list;
  // a fact of any other kind is dropped (false).
  bool add(facts::Fact fact);

  Index index() const;

  // Layer key, "/" and task id of the event; a task forwarded from another
  // host is keyed by its origin's event there (the first event of that host
  // with the same task id that names where it went).
  std::string task_key_of(const facts::TaskEvent& event) const;

  // The task a prompt's task id names for a peer: an event of the peer's own
  // layer or addressed to its full peer id first, else one addressed to its
  // peer id as written.
  std::optional<std::string> resolve_in(const Index& index, const PeerId& peer, std::string_view task_id) const;

  // The task on whose behalf a task was created: the first parent its events
  // name, else the key of the window (of the sender's) that covers its
  // creation; absent for direct keys.
  static std::optional<std::string> parent_of(const Index& index, std::string_view task_key,
                                              std::span<const TaskWindow> windows);

  // The peer's role at a time: of its latest peer fact at or before the
  // time, else of its earliest one; "Orchestrator" or "No role" when the
  // fact gives no role text.
  std::optional<std::string> role(std::string_view peer_id, int64_t at_ms) const;

  // The binding of an agent session at a time: the latest at or before it,
  // else the first at most ten minutes after it.
  std::optional<FoundBinding> binding(usage::Agent agent, std::string_view session, int64_t at_ms) const;

  // The peer's task windows, by start; none for a malformed peer id.
  std::vector<TaskWindow> windows_in(const Index& index, std::string_view peer_id) const;

  // One attribution per call, in the calls' order.
  std::vector<Attribution> attribute_all(std::span<const facts::Call> calls) const;

  // The root with the longest match for a working folder; absent when there
  // is none, or when two equally long matches name different projects.
  // Folders compare byte for byte, as Linux names them; only trailing "/"
  // are ignored.
  const ProjectRoot* root_of(std::string_view cwd) const;

  // Every task record, ordered by the bytes of its key.
  std::map<std::string, TaskInfo> tasks() const;
};

// A binding is found this long after a call when none precedes it.
inline constexpr int64_t kBackfillMs = 600'000;

}  // namespace usage_stats::attribute
