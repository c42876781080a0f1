// The view's job of the agents and their terminals: it gets the parts of
// the view it works with, never the view; commands go through the view's
// one door.
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

// Needs deps_, impl_ and machines_ in place, since they are dereferenced here. The callbacks
// capture this, so the view must outlive whatever can still call them. portal_nodes_ is looked up
// only when forget_gone_portals runs, so it has to exist by then, not yet at this point.
void CanvasView::make_agent_job() {
  // layer_checkout and layer_env are built from the layer shown at this moment, and a later switch
  // of shown_layer_ does not change the values passed here. With no layer shown they are nullopt
  // and an empty list. A repeated call replaces the earlier AgentTerminals, which is destroyed
  // after the new one is built.
  agents_ = std::make_unique<AgentTerminals>(agents::nodes::AgentsDeps{
      .session = session_,
      .controller = controller_,
      .home = deps_->hub,
      .machines = *machines_,
      .canvas_key = canvas_key_,
      .name = name_,
      .layer = layer_,
      .layer_checkout = shown_layer_ ? std::optional(shown_layer_->working_directory) : std::nullopt,
      .layer_env = shown_layer_ ? shown_layer_->env : std::vector<std::pair<std::string, std::string>>{},
      .launch = deps_->launch,
      .census = deps_->census,
      .caps = deps_->caps,
      .cell_width = deps_->cell_width,
      .window_active = window_active_,
      .node_of_peer = [this](std::string_view peer) { return node_of_peer(peer); },
      .dispatch = impl_->calls.dispatch,
      .apply = impl_->calls.apply,
      .sync_bridge = [this] { sync_bridge(); },
      .forget_gone_portals = [this] { portal_nodes_->forget_gone(); },
      .set_notice = [this](std::string text) { notice_ = std::move(text); },
      .show_notice = impl_->calls.show_notice,
      .show_passing_notice = [this](std::string text) { show_passing_notice(std::move(text)); },
      .clear_notice = [this] { clear_notice(); },
      .redraw = impl_->calls.redraw,
      .audit = deps_->audit,
      .notify = deps_->notify,
      .cue = deps_->cue,
      .clipboard = deps_->clipboard,
      .manifests = deps_->manifests,
      .role_library = deps_->role_library,
      .accounts = deps_->accounts,
  });
}

}  // namespace korvale_desktop::canvas
