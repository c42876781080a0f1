/*
 * Collects stored facts into one list per kind and answers questions about tasks, roles and
 * session bindings from those lists. index() walks the task events once, works out each one's task
 * key and groups pointers to them by key and by task id; resolve_in() and parent_of() then read
 * those groups instead of the raw list. The pointers lead into task_events, so a task event added
 * after index() can move the vector and leave them dangling. role() and binding() scan their lists
 * directly and leave the choice among the matches to the internal helpers.
 */
#include "usage_stats/attribute/world.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "usage_stats/attribute/choose.h"

namespace usage_stats::attribute {
namespace {

using facts::TaskEvent;
using facts::TaskEventKind;

// Layer and task id both come from the origin when there is one: an event on "other:d@base" with
// an origin on "ws:c@fix" and id "t1" gets "ws:c@fix/t1".
std::string key_from(const TaskEvent& event, const TaskEvent* origin) {
  const TaskEvent& by = origin ? *origin : event;
  std::string key;
  key.reserve(by.layer_key.size() + 1 + by.task_id.size());
  key.append(by.layer_key).append("/").append(by.task_id);
  return key;
}

// Dereferences forwarded_from without a check, so the caller must have seen it set. Only the
// presence of the candidate's forwarded_to counts, not the host it names.
bool is_origin_of(const TaskEvent& candidate, const TaskEvent& forwarded) {
  return candidate.forwarded_to && candidate.host == *forwarded.forwarded_from &&
         candidate.task_id == forwarded.task_id;
}

// (host, task id) of an origin event, for finding origins in one pass.
struct OriginKey {
  // Both views borrow from strings in task_events, so a key must not outlive the event it was made
  // from.
  std::string_view host;
  std::string_view task_id;
  friend bool operator==(const OriginKey&, const OriginKey&) = default;
};
struct OriginKeyHash {
  size_t operator()(const OriginKey& k) const {
    const size_t h = std::hash<std::string_view>{}(k.host);
    // Mixing in shifts of the first hash makes the order of the two parts matter; a plain xor
    // would give 0 whenever host and task id are equal.
    return h ^ (std::hash<std::string_view>{}(k.task_id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

const std::span<const TaskEvent* const> kNoEvents;

std::span<const TaskEvent* const> find_list(const std::unordered_map<std::string, Index::Events>& map,
                                            std::string_view key) {
  // Heterogeneous lookup of unordered maps arrives only in C++20 with a
  // transparent hash; the keys here are short, so a copy is cheap.
  const auto it = map.find(std::string(key));
  if (it == map.end()) return kNoEvents;
  // The span views the vector inside the map and is valid only as long as the index is alive and
  // unchanged.
  return it->second;
}

}  // namespace

bool World::add(facts::Fact fact) {
  return std::visit(
      [this](auto&& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, facts::Binding>) {
          bindings.push_back(std::move(f));
        } else if constexpr (std::is_same_v<T, facts::Peer>) {
          peers.push_back(std::move(f));
        } else if constexpr (std::is_same_v<T, facts::PeerClosed>) {
          closes.push_back(std::move(f));
        } else if constexpr (std::is_same_v<T, facts::Prompt>) {
          prompts.push_back(std::move(f));
        } else if constexpr (std::is_same_v<T, facts::Turn>) {
          turns.push_back(std::move(f));
        } else if constexpr (std::is_same_v<T, facts::TaskEvent>) {
          task_events.push_back(std::move(f));
        } else {
          // A kind newly added to the variant also lands here: it compiles and is dropped until it
          // gets a branch and a list of its own.
          return false;
        }
        return true;
      },
      static_cast<facts::FactVariant&&>(fact));
}

// The first match in storage order wins, and an event whose origin is not stored keeps its own
// layer. index() follows the same two rules with a map; a change here must be made there too.
std::string World::task_key_of(const TaskEvent& event) const {
  if (event.forwarded_from) {
    for (const TaskEvent& candidate : task_events) {
      if (is_origin_of(candidate, event)) return key_from(event, &candidate);
    }
  }
  return key_from(event, nullptr);
}

Index World::index() const {
  Index index;
  index.first_ = task_events.data();
  index.keys_.reserve(task_events.size());

  // The first origin event of each (host, task id), so that forwarded events
  // find theirs without a scan each.
  std::unordered_map<OriginKey, const TaskEvent*, OriginKeyHash> origins;
  for (const TaskEvent& e : task_events) {
    // try_emplace leaves an existing entry alone, so a later event with the same host and id does
    // not displace the first.
    if (e.forwarded_to) origins.try_emplace(OriginKey{e.host, e.task_id}, &e);
  }

  for (const TaskEvent& e : task_events) {
    const TaskEvent* origin = nullptr;
    if (e.forwarded_from) {
      const auto it = origins.find(OriginKey{*e.forwarded_from, e.task_id});
      if (it != origins.end()) origin = it->second;
    }
    // One key is pushed for each event, in order, so keys_[i] belongs to task_events[i]; key_of()
    // relies on that.
    index.keys_.push_back(key_from(e, origin));
    index.by_key[index.keys_.back()].push_back(&e);
    index.by_task_id[e.task_id].push_back(&e);
  }
  for (auto& [key, events] : index.by_key) {
    // Only the lists by key are sorted. Those by task id keep storage order, which decides the
    // first match in resolve_in().
    std::ranges::stable_sort(events, {}, [](const TaskEvent* e) { return e->at_ms; });
  }
  return index;
}

std::span<const TaskEvent* const> Index::events(std::string_view task_key) const { return find_list(by_key, task_key); }

std::span<const TaskEvent* const> Index::with_task_id(std::string_view task_id) const {
  return find_list(by_task_id, task_id);
}

// The position is the distance from the first event, so the argument must be an element of the
// indexed vector itself, not a copy of one.
const std::string& Index::key_of(const TaskEvent& event) const { return keys_[static_cast<size_t>(&event - first_)]; }

std::optional<std::string> World::resolve_in(const Index& index, const PeerId& peer, std::string_view task_id) const {
  const auto events = index.with_task_id(task_id);
  if (events.empty()) return std::nullopt;
  const std::string layer_key = peer.layer_key();
  const std::string full = peer.full();
  for (const TaskEvent* e : events) {
    if (e->layer_key == layer_key || e->recipient == full) return index.key_of(*e);
  }
  // A second pass, so that a match on layer or full id wins even when it is stored after one on
  // the written id.
  const std::string written = peer.written();
  for (const TaskEvent* e : events) {
    if (e->recipient == written) return index.key_of(*e);
  }
  return std::nullopt;
}

std::optional<std::string> World::parent_of(const Index& index, std::string_view task_key,
                                            std::span<const TaskWindow> windows) {
  // Splitting at the last slash leaves slashes inside the layer key intact. A key without a slash
  // has no parent.
  const size_t slash = task_key.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view layer_key = task_key.substr(0, slash);

  const auto events = index.events(task_key);
  for (const TaskEvent* e : events) {
    // Any event may name the parent, not just the creating one; the earliest that does wins. The
    // parent is keyed on the child's own layer.
    if (e->parent) return std::string(layer_key) + "/" + *e->parent;
  }
  if (events.empty()) return std::nullopt;

  // The earliest event stands in when none is of kind Created. With Delivered at 5 and Created at
  // 20, the moment is 20.
  int64_t moment = events.front()->at_ms;
  const auto created =
      std::ranges::find_if(events, [](const TaskEvent* e) { return e->event == TaskEventKind::Created; });
  if (created != events.end()) moment = (*created)->at_ms;

  // The latest window covering the creation decides, even one without a key.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if (w->covers(moment)) return w->key;
  }
  return std::nullopt;
}

std::optional<std::string> World::role(std::string_view peer_id, int64_t at_ms) const {
  std::vector<const facts::Peer*> same_peer;
  for (const facts::Peer& p : peers) {
    if (p.peer_id == peer_id) same_peer.push_back(&p);
  }
  return internal::choose_role(same_peer, at_ms);
}

std::optional<FoundBinding> World::binding(usage::Agent agent, std::string_view session, int64_t at_ms) const {
  std::vector<const facts::Binding*> same_session;
  for (const facts::Binding& b : bindings) {
    // The agent is compared too, because the same session text under another agent is a different
    // session.
    if (b.agent.agent == agent && b.session == session) same_session.push_back(&b);
  }
  return internal::choose_binding(same_session, at_ms);
}

}  // namespace usage_stats::attribute
