// A CanvasPort over an open session, its controller and the hub that runs
// the canvas's terminals: what the shell hands the surface until the canvas
// view speaks for itself. Terminals are named on the hub by their peer id
// (the canvas's peer prefix and the node id).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "korvale-desktop/canvas_input/port.h"
#include "korvale-desktop/terminal_hub/hub.h"

namespace korvale_desktop::canvas_input {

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
  node_views::TermFrame terminal(const model::StoredNode& node) override;
  term::Modes modes(model::NodeId node) override;
  bool send_input(model::NodeId node, std::string bytes) override;
  void terminal_focused(std::optional<model::NodeId> node) override;
  std::optional<std::string> selection_text(model::NodeId node) override;
  void clear_selection(model::NodeId node) override;
  bool wheel_terminal(model::NodeId node, int steps, uint16_t row, uint16_t column) override;
  void cell_width_changed(float) override {}

 private:
  std::string key(model::NodeId node) const;

  app_core::WorkspaceSession* session_;
  app_core::canvas::controller::CanvasController* controller_;
  const terminal_hub::TerminalHub* hub_;
  std::string prefix_;
  std::string name_;
  ui_tokens::Palette palette_;
  // The last snapshot of each terminal; taken again only when its model
  // changed.
  std::map<model::NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots_;
};

}  // namespace korvale_desktop::canvas_input
