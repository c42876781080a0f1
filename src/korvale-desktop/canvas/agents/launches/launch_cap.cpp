// The concurrency cap of an agent program: a launch beyond it waits on its
// node until one of that program's agents stops somewhere.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/census/counter.h"

namespace korvale_desktop::canvas::agents::launches {
namespace {

std::optional<uint32_t> cap_of(const std::shared_ptr<const crew::caps::Caps>& store, std::string_view program) {
  return store ? store->cap(program) : std::nullopt;
}

// Until every host has listed its terminals, agents started before this
// run are not counted yet, and a launch could pass a cap they fill.
bool census_complete(const crew::census::AgentCounter& census) {
  return std::ranges::all_of(census.hubs(), [](const crew::census::Entry& e) { return e.hub.state().connected(); });
}

// The program's agents that run now on any host. A row only remembered
// from a machine that does not answer, and a terminal this desktop is
// already stopping or closing, hold no slot: counting them would keep a
// held launch waiting on an agent that is gone or going.
size_t running_agents(const crew::census::AgentCounter& census, std::string_view program) {
  const std::vector<crew::census::Entry> hubs = census.hubs();
  auto leaving = [&](const std::string& peer) {
    return std::ranges::any_of(hubs, [&](const crew::census::Entry& e) { return e.hub.leaving(peer); });
  };
  const std::vector<crew::census::Counted> rows = census.entries();
  return static_cast<size_t>(std::ranges::count_if(rows, [&](const crew::census::Counted& row) {
    return !row.remembered && row.agent == program && !leaving(row.peer);
  }));
}

std::string cap_note(uint32_t cap, std::string_view label) {
  return fmt::format("Waiting: {} {} agent{} already running (the cap; change it, or stop one, under Usage)", cap,
                     label, cap == 1 ? " is" : "s are");
}

// Why a launch of the program waits now: nothing (it may go), or a hold
// with the note to show, if any.
struct Hold {
  std::optional<std::string> note;
};
std::optional<Hold> hold_of(const model::node::AgentPreset& preset, bool counted,
                            const crew::census::AgentCounter& census,
                            const std::shared_ptr<const crew::caps::Caps>& store) {
  if (counted) return std::nullopt;
  if (!census_complete(census)) return Hold{};
  if (preset.is_custom()) return std::nullopt;
  const std::optional<uint32_t> cap = cap_of(store, preset.key());
  if (!cap) return std::nullopt;
  if (running_agents(census, preset.key()) < *cap) return std::nullopt;
  return Hold{cap_note(*cap, preset.label())};
}

}  // namespace

Launches::Launches(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

bool Launches::cap_allows(const model::StoredNode& node, const machines::terminal_hub::Terminals& hub,
                          const std::string& key) {
  // A peer already among the running agents takes no second slot.
  const bool counted = hub.view(key).has_value() || hub.marked(key);
  auto hold = hold_of(*node.agent_preset, counted, deps_.census, deps_.caps);
  if (!hold) return true;
  held_since_.try_emplace(node.id, Clock::now());
  if (hold->note) nodes_.notes()[node.id] = NodeNote{NodeNote::Kind::Waiting, std::move(*hold->note)};
  return false;
}

bool Launches::held_may_go() const {
  for (const auto& [id, since] : held_since_) {
    const auto* node = document().find_node(id);
    if (!node || !node->agent_preset || !hold_of(*node->agent_preset, false, deps_.census, deps_.caps)) return true;
  }
  return false;
}

bool Launches::holds() const { return !held_since_.empty(); }

std::optional<Clock::time_point> Launches::held_since(NodeId id) const {
  auto it = held_since_.find(id);
  if (it == held_since_.end()) return std::nullopt;
  return it->second;
}

void Launches::release(NodeId id) { held_since_.erase(id); }

}  // namespace korvale_desktop::canvas::agents::launches
