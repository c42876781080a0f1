#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "host_wire/attention.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"

// The attention notices: a desktop notification for each change of a
// terminal the user cannot see now (out of view, or the window not the
// active one), a bell once per ring, and the one sound of the pass, the
// strongest its notices ask for. UI thread only.
//
//   notices.tell();  // every refresh pass, after the hub's news
namespace korvale_desktop::canvas::agents::attention {

using model::NodeId;

class Notices {
 public:
  Notices(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes);

  // Notices and their cue for the changes since the last pass.
  void tell();

 private:
  using Seen = std::pair<host_wire::attention::State, std::uint64_t>;

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  // Each node's state last seen and the one before it: a state that comes
  // back at once (a flicker) is told once.
  std::map<NodeId, Seen> last_attention_;
  std::map<NodeId, Seen> prior_attention_;
  std::set<NodeId> noticed_bells_;
};

}  // namespace korvale_desktop::canvas::agents::attention
