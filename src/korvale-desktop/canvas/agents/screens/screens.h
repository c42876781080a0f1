#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/machines/terminal_hub/term_view.h"

namespace term::snapshot {
struct Snapshot;
}

// The canvas's side of the terminal screens shared with the hub's reader
// threads (harvest.cpp): after every refresh pass the one-shot facts a
// screen holds (keystroke moments, a program's clipboard text, bells) are
// taken out of it, each screen locked once; and the snapshots the painter
// draws, taken afresh only from a screen that changed. UI thread only.
//
//   screens.harvest();  // the last step of every terminal refresh
//   frame.snapshot = screens.snapshot_of(id, *view->lock());
namespace korvale_desktop::canvas::agents::screens {

using model::NodeId;
using Clock = std::chrono::steady_clock;

class Screens {
 public:
  // `terminal_nodes` are the terminal nodes of the last reconciliation and
  // `focused` the terminal that takes the keyboard, as the terminals keep
  // them.
  Screens(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, const std::set<NodeId>& terminal_nodes,
          const std::optional<NodeId>& focused);
  ~Screens();

  // The one-shot facts of each terminal taken out of its screen; one redraw.
  void harvest(Clock::time_point now = Clock::now());
  // Keystroke moments whose output has arrived, for the next paint's
  // measurement; handed out once.
  std::vector<Clock::time_point> take_key_stamps();
  // When the node's terminal last rang its bell.
  std::optional<Clock::time_point> bell_flash(NodeId id) const;
  // The redraw due once a bell's flash has ended, and whether it is due at
  // `now` (then taken).
  std::optional<Clock::time_point> bell_redraw() const { return bell_redraw_; }
  bool bell_over(Clock::time_point now);
  // The node shows in the canvas area under the current camera.
  bool node_visible(NodeId id) const;
  // Fresh snapshots of the changed screens of visible nodes, for the render
  // pass before it builds its frame; asks no redraw.
  void snapshot_visible();
  // The node's last snapshot, taken afresh from its screen (which the
  // caller holds locked) when the screen changed or there is none yet.
  std::shared_ptr<const term::snapshot::Snapshot> snapshot_of(NodeId id, machines::terminal_hub::TermView& screen);
  // The node's terminal is asked for again: its snapshot goes (none: all).
  void forget(NodeId id) { snapshots_.erase(id); }
  void forget_all() { snapshots_.clear(); }

 private:
  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  const std::set<NodeId>& terminal_nodes_;
  const std::optional<NodeId>& focused_;
  std::vector<Clock::time_point> key_stamps_;
  std::map<NodeId, Clock::time_point> bell_flashes_;
  // The last snapshot of each terminal node, shared with paints under way.
  std::map<NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots_;
  // A redraw once a bell's flash has ended.
  std::optional<Clock::time_point> bell_redraw_;
};

}  // namespace korvale_desktop::canvas::agents::screens
