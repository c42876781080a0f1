#pragma once

#include <optional>
#include <variant>

#include "korvale-desktop/crew/census/counter.h"
#include "platform/sys/channel.h"

// Stopping the agent of one census row, on the hub of the service that runs
// it. Never waits: the hub's worker ends the terminal and answers later.
//
//   if (auto stopping = stop_agent(census, row)) {
//     ... (*stopping).done.wait_for(10s) in a test ...
//   } else {
//     notice("It had already stopped");
//   }
namespace korvale_desktop::crew::census {

struct Stopping {
  Terminals hub;
  // Answered once the worker has ended the terminal (or found it gone).
  sys::OneShot<std::monostate> done;
};

// The hub whose service runs the row's terminal: the first of the census's
// hubs with the row's source that marked it as an agent or lists it as
// running. None for a remembered row.
std::optional<Terminals> hub_running(const AgentCounter& census, const Counted& row);

// Unmarks the row's agent, notes it as stopped from the list (a canvas
// showing its node says so and does not start it again) and has the hub end
// its terminal. None, changing nothing, when no hub runs it any more.
std::optional<Stopping> stop_agent(const AgentCounter& census, const Counted& row);

}  // namespace korvale_desktop::crew::census
