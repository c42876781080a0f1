// A CanvasPort over an open session, its controller and the hub that runs
// the canvas's terminals, for tests and tools without a canvas view.
// Terminals are named on the hub by their peer id (the canvas's peer prefix
// and the node id); HubTerminals is the terminal half, shared with the
// canvas view's port.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "korvale-desktop/canvas_input/port.h"
#include "korvale-desktop/terminal_hub/hub.h"

namespace korvale_desktop::canvas_input {

// The terminal side of a port: paint frames, modes, input, selection and
// wheel of the canvas's terminals on one hub.
class HubTerminals {
 public:
  // `hub` may be null (no terminal service yet) and outlives this.
  HubTerminals(const terminal_hub::TerminalHub* hub, std::string peer_prefix)
      : hub_(hub), prefix_(std::move(peer_prefix)) {}

  node_views::TermFrame frame(const model::StoredNode& node);
  term::Modes modes(model::NodeId node) const;
  bool send_input(model::NodeId node, std::string bytes) const;
  void focused(std::optional<model::NodeId> node) const;
  std::optional<std::string> selection_text(model::NodeId node) const;
  void clear_selection(model::NodeId node) const;
  bool select(model::NodeId node, SelectMode mode, GridCell cell) const;
  bool wheel(model::NodeId node, int steps, uint16_t row, uint16_t column) const;

 private:
  std::string key(model::NodeId node) const;

  const terminal_hub::TerminalHub* hub_;
  std::string prefix_;
  // The last snapshot of each terminal; taken again only when its model
  // changed.
  std::map<model::NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots_;
};

class HubPort final : public CanvasPort {
 public:
  // `hub` may be null (no terminal service yet); the session, controller
  // and hub outlive the port.
  HubPort(app_core::WorkspaceSession& session, app_core::canvas::controller::CanvasController& controller,
          const terminal_hub::TerminalHub* hub, std::string peer_prefix, std::string display_name,
          ui_tokens::Palette palette);

  app_core::WorkspaceSession& session() override { return *session_; }
  app_core::canvas::controller::CanvasController& controller() override { return *controller_; }
  std::string display_name() const override { return name_; }
  ui_tokens::Palette palette() const override { return palette_; }
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) override;
  void request_delete() override;
  node_views::TermFrame terminal(const model::StoredNode& node) override { return terms_.frame(node); }
  term::Modes modes(model::NodeId node) override { return terms_.modes(node); }
  bool send_input(model::NodeId node, std::string bytes) override { return terms_.send_input(node, std::move(bytes)); }
  void terminal_focused(std::optional<model::NodeId> node) override { terms_.focused(node); }
  std::optional<std::string> selection_text(model::NodeId node) override { return terms_.selection_text(node); }
  void clear_selection(model::NodeId node) override { terms_.clear_selection(node); }
  bool select_in_terminal(model::NodeId node, SelectMode mode, GridCell cell) override {
    return terms_.select(node, mode, cell);
  }
  bool wheel_terminal(model::NodeId node, int steps, uint16_t row, uint16_t column) override {
    return terms_.wheel(node, steps, row, column);
  }
  // Starting terminals is the canvas view's; this port only shows them.
  bool restartable(model::NodeId) override { return false; }
  void restart(model::NodeId) override {}
  void cell_width_changed(float) override {}

 private:
  app_core::WorkspaceSession* session_;
  app_core::canvas::controller::CanvasController* controller_;
  std::string name_;
  ui_tokens::Palette palette_;
  HubTerminals terms_;
};

}  // namespace korvale_desktop::canvas_input
