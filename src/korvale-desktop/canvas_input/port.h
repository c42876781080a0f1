// What the canvas surface needs of the canvas view that owns it: the open
// session and its controller, the one road of commands, and the canvas's
// terminals (their paint frames and their input). The surface only reads
// through it and asks; it never reaches a hub or the document file itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas_controller.h"
#include "app_core/session.h"
#include "korvale-desktop/canvas_input/terminal_selection.h"
#include "korvale-desktop/canvas_paint/frame.h"
#include "term/modes.h"

namespace korvale_desktop::canvas_input {

// A question the canvas asks before it does something that loses work.
struct Confirmation {
  std::string title;         // the question, also the dialog's accessible label
  std::string detail;        // what happens on accepting
  std::string accept_label;  // "Delete (Enter)"
  bool danger = true;        // the accept button has the danger look
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

class CanvasPort {
 public:
  virtual ~CanvasPort() = default;

  // Read only: changes go through apply().
  virtual const app_core::WorkspaceSession& session() = 0;
  virtual app_core::canvas::controller::CanvasController& controller() = 0;
  // The canvas's name as the sidebar shows it.
  virtual std::string display_name() const = 0;
  virtual ui_tokens::Palette palette() const = 0;

  // Runs the commands on the session in order and brings the controller
  // and the terminals in step; the first failure's text, if any.
  virtual std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) = 0;
  // Deletes the selection, asking first where work would be lost: at once,
  // or later (after the host said what runs) through apply or pending().
  virtual void request_delete() = 0;
  // The open question, if any; resolve_pending answers it (accepting runs
  // what it held, both drop it).
  virtual std::optional<Confirmation> pending() { return std::nullopt; }
  virtual void resolve_pending(bool /*accept*/) {}

  // The terminal part of a terminal node's paint frame for this frame.
  virtual node_views::TermFrame terminal(const model::StoredNode& node) = 0;
  // The input modes the terminal's program asked for (all off without one).
  virtual term::Modes modes(model::NodeId node) = 0;
  // Sends bytes already encoded for the terminal; false when the node has
  // no terminal to take them.
  virtual bool send_input(model::NodeId node, std::string bytes) = 0;
  // The terminal with keyboard input changed (none: no terminal).
  virtual void terminal_focused(std::optional<model::NodeId> node) = 0;
  // The terminal's selected text and dropping it.
  virtual std::optional<std::string> selection_text(model::NodeId node) = 0;
  virtual void clear_selection(model::NodeId node) = 0;
  // A selection gesture at a cell of the grid the canvas shows for the
  // node's terminal; false when the node has no terminal.
  virtual bool select_in_terminal(model::NodeId node, SelectMode mode, GridCell cell) = 0;
  // Wheel steps over a terminal (positive: towards older lines) at a cell;
  // false when the node has no terminal.
  virtual bool wheel_terminal(model::NodeId node, int steps, uint16_t row, uint16_t column) = 0;
  // Nothing runs in the node's terminal (its program ended or was stopped)
  // and it can be started again; restart() starts it.
  virtual bool restartable(model::NodeId node) = 0;
  virtual void restart(model::NodeId node) = 0;
  // The terminal cell width at zoom 1 changed (terminal grids follow it).
  virtual void cell_width_changed(float cell_width) = 0;
};

// The common road for adapters: dispatches each command, keeps the
// controller in step with the document and returns the first error text.
std::optional<std::string> dispatch_all(app_core::WorkspaceSession& session,
                                        app_core::canvas::controller::CanvasController& controller,
                                        std::vector<app_core::AppCommand> commands);

}  // namespace korvale_desktop::canvas_input
