/*
 * Finds the hub that still runs a row's terminal and hands it the stop, changing nothing when the
 * search fails.
 */
#include "korvale-desktop/crew/census/stop.h"

#include <algorithm>

namespace korvale_desktop::crew::census {
namespace {

// Epoch 7 gives "daemon:7"; without an epoch the hub's key is used. This has to match how the
// census spells a row's source, or no hub is found.
std::string source_of(const Entry& entry) {
  const auto epoch = entry.hub.listed().host_epoch;
  return epoch ? "daemon:" + std::to_string(*epoch) : entry.key;
}

bool runs(const Terminals& hub, const std::string& peer) {
  const auto marked = hub.marked_agents();
  if (std::ranges::any_of(marked, [&](const machines::terminal_hub::MarkedAgent& m) { return m.peer_id == peer; }))
    return true;
  // Agents started before this desktop run are known only from the host's
  // listing.
  const auto listing = hub.listed();
  return std::ranges::any_of(listing.terminals,
                             [&](const machines::terminal_hub::ListedTerminal& t) { return t.peer_id == peer; });
}

}  // namespace

std::optional<Terminals> hub_running(const AgentCounter& census, const Counted& row) {
  if (row.remembered) return std::nullopt;
  for (const Entry& entry : census.hubs()) {
    // The source alone isn't enough: the service may still run after this terminal has ended.
    if (source_of(entry) == row.source && runs(entry.hub, row.peer)) return entry.hub;
  }
  return std::nullopt;
}

std::optional<Stopping> stop_agent(const AgentCounter& census, const Counted& row) {
  auto hub = hub_running(census, row);
  if (!hub) return std::nullopt;
  hub->unmark_agent(row.peer);
  hub->mark_stopped(row.peer);
  Stopping stopping{*hub, {}};
  // The answer arrives later through `done`, which the caller now holds.
  hub->stop_terminal(row.peer, stopping.done.sender());
  return stopping;
}

}  // namespace korvale_desktop::crew::census
