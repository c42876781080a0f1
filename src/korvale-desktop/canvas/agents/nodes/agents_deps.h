#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/roles/roles.h"
#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "audit/action.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/canvas_news_face.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/ids.h"

namespace korvale_desktop::crew::census {
class AgentCounter;
}
namespace korvale_desktop::crew::accounts {
class Accounts;
}
namespace korvale_desktop::crew::caps {
class Caps;
}
namespace korvale_desktop::canvas {
class CanvasMachines;
}
namespace host_wire::bridge {
struct LayerKey;
}

// What the agents' job uses of the view around it, handed to each of its
// sections: the view owns the job and fills this in once.
namespace korvale_desktop::canvas::agents::nodes {

using model::NodeId;

struct AgentsDeps {
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // This computer's hub (the canvas's host's, for a canvas kept there):
  // its terminals, what it tells the canvas, and the calls asked of it.
  const machines::terminal_hub::Terminals& home;
  const machines::terminal_hub::CanvasNews& home_news;
  const machines::terminal_hub::HostCalls& home_calls;
  // The hubs of the attached machines, and why one cannot take a terminal.
  const CanvasMachines& machines;
  // "{canvas key}": the prefix of the peer ids; the canvas's name as the
  // journal lines and audit records give it; its layer on the bridge.
  const std::string& canvas_key;
  const std::string& name;
  const host_wire::bridge::LayerKey& layer;
  // The task layer shown, none for the base: its checkout, where its
  // terminals start, and the variables they get.
  std::optional<std::string> layer_checkout;
  std::vector<std::pair<std::string, std::string>> layer_env;
  // What agent launches read of this computer beyond the document.
  const crew::launch::LaunchContext& launch;
  // The running agents on every host, which the concurrency caps count,
  // and the caps in force (none: no caps).
  const crew::census::AgentCounter& census;
  const std::shared_ptr<const crew::caps::Caps>& caps;
  // Width of one terminal cell in canvas units, as last measured.
  float& cell_width;
  // The window is the active one; hidden nodes raise notifications.
  const bool& window_active;
  // The node of a peer id of this canvas.
  std::function<std::optional<NodeId>(std::string_view peer)> node_of_peer;
  // One command through the view's one door (no notice, selection or
  // redraw; nothing follows it).
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
  // Pushes the layer's topology (orchestrators and roles decide who talks).
  std::function<void()> sync_bridge;
  // After a reconciliation: the portals drop what belonged to nodes gone.
  std::function<void()> forget_gone_portals;
  // The canvas notice: set without a redraw, shown, cleared.
  std::function<void(std::string)> set_notice;
  std::function<void(std::string)> show_notice;
  // A notice of what was just done, which goes by itself.
  std::function<void(std::string)> show_passing_notice;
  std::function<void()> clear_notice;
  std::function<void()> redraw;
  std::function<void(audit::Action)> audit;
  std::function<void(const Notice&)> notify;
  std::function<void(Cue)> cue;
  // Puts a terminal program's clipboard text on the system clipboard.
  std::function<void(std::string)> clipboard;
  // The agent manifests in force; never null.
  crew::manifests::Manifests manifests;
  // The role library now; unset: the built-in roles only.
  std::function<std::vector<::agents::roles::AgentRole>()> role_library;
  // The user's agent accounts; none: no accounts.
  std::shared_ptr<crew::accounts::Accounts> accounts;
};

}  // namespace korvale_desktop::canvas::agents::nodes
