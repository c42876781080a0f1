// The canvas surface's terminal port onto the canvas's agents' terminals:
// the terminals of its terminal nodes, each reached on the hub that runs it
// (the home hub, or an attached machine's) under its peer id (the canvas
// key and the node id). Paint frames come from their screen
// models (or the job's note on why a node has none), keys go through the
// job to the host, and restarts and the measured cell width are the job's.
// UI thread only; the handle keeps the view that owns the job alive:
//
//   std::make_shared<HubTerminals>(view->shared_agents())
#pragma once

#include <map>
#include <memory>
#include <string>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"

namespace korvale_desktop::canvas {

class HubTerminals final : public surface::TerminalPort {
 public:
  explicit HubTerminals(std::shared_ptr<AgentTerminals> agents);

  node_views::TermFrame frame(const model::StoredNode& node) override;
  term::Modes modes(model::NodeId node) override;
  bool send_input(model::NodeId node, std::string bytes) override;
  void focused(std::optional<model::NodeId> node) override;
  std::optional<std::string> selection_text(model::NodeId node) override;
  void clear_selection(model::NodeId node) override;
  bool select(model::NodeId node, surface::SelectMode mode, surface::GridCell cell) override;
  bool wheel(model::NodeId node, int steps, uint16_t row, uint16_t column) override;
  void restart(model::NodeId node) override { agents_->restart(node); }
  void cell_width_changed(float cell_width) override { agents_->set_cell_width(cell_width); }
  // Terminal find, under the terminal view's lock.
  std::optional<std::pair<std::size_t, std::size_t>> find(model::NodeId node, std::string_view query, bool older,
                                                          bool restart) override;
  void end_find(model::NodeId node) override;
  std::vector<std::chrono::steady_clock::time_point> take_key_stamps() override;

 private:
  // The frame of a terminal the hub holds, or says why there is none yet.
  node_views::TermFrame hub_frame(const model::StoredNode& node);

  std::shared_ptr<AgentTerminals> agents_;
};

}  // namespace korvale_desktop::canvas
