// What the canvas surface needs of the terminals behind its terminal nodes:
// what to paint of each, the input modes its program asked for, the bytes
// typed into it, its text selection and wheel, restarting it, and the cell
// size the painter measured. Terminals are named by their node.
//
// Abstract so the surface runs in tests over in-process screen models
// (testing::ModelPort). The real implementation is canvas::HubTerminals.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_selection.h"
#include "model/node.h"
#include "term/modes.h"

namespace korvale_desktop::canvas::surface {

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;

  // The terminal part of a terminal node's paint frame for this frame.
  virtual node_views::TermFrame frame(const model::StoredNode& node) = 0;
  // The input modes the terminal's program asked for (all off without one).
  virtual term::Modes modes(model::NodeId node) = 0;
  // Sends bytes already encoded for the terminal; false when the node has
  // no terminal to take them.
  virtual bool send_input(model::NodeId node, std::string bytes) = 0;
  // The terminal with keyboard input changed (none: no terminal).
  virtual void focused(std::optional<model::NodeId> node) = 0;
  // The terminal's selected text and dropping it.
  virtual std::optional<std::string> selection_text(model::NodeId node) = 0;
  virtual void clear_selection(model::NodeId node) = 0;
  // A selection gesture at a cell of the grid the canvas shows for the
  // node's terminal; false when the node has no terminal.
  virtual bool select(model::NodeId node, SelectMode mode, GridCell cell) = 0;
  // Wheel steps over a terminal (positive: towards older lines) at a cell;
  // false when the node has no terminal.
  virtual bool wheel(model::NodeId node, int steps, uint16_t row, uint16_t column) = 0;
  // Starts the node's terminal again when nothing runs in it; the canvas
  // asks first where a program still runs.
  virtual void restart(model::NodeId node) = 0;
  // The terminal cell width at zoom 1 changed (terminal grids follow it).
  virtual void cell_width_changed(float cell_width) = 0;

  // Terminal find. One step of a search for `query` as literal text, towards
  // older lines or newer ones, from the current match (dropped first with
  // `restart`); the match becomes the selection and is scrolled into view.
  // The match's 1-based place among the matches counted from the top (0
  // past the count) and the count, at most 999; none without a match or a
  // terminal. An empty query ends the search.
  virtual std::optional<std::pair<std::size_t, std::size_t>> find(model::NodeId, std::string_view /*query*/,
                                                                   bool /*older*/, bool /*restart*/) {
    return std::nullopt;
  }
  // Ends the search: its highlight goes and the terminal shows its bottom.
  virtual void end_find(model::NodeId) {}

  // Performance trace: the keystroke moments whose output arrived since the
  // last frame, handed out once.
  virtual std::vector<std::chrono::steady_clock::time_point> take_key_stamps() { return {}; }
};

}  // namespace korvale_desktop::canvas::surface
