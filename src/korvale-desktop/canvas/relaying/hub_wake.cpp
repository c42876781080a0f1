// One pass over what the hub heard since the last: the agents follow a new
// connection, the agents' intents and the portals' popups are applied, the
// agents take their news, the hosts' service notices become the canvas
// notice, changed notes wait for their text, and the terminals' screens
// give up their one-shot facts.
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

void CanvasView::refresh_terminals() {
  const auto& hub = deps_->hub;
  agents_->follow_reconnect();
  apply_intents();
  portal_nodes_->apply_popups();
  agents_->take_hub_news();

  // The hosts' service notices become the canvas notice, every machine's
  // after the home host's. A notice about lost input goes once input got
  // through again; read before the notices are taken, so that one told
  // after this read is seen standing next pass.
  const auto hubs = machines_->all_hubs();
  std::optional<std::string> input_notice;
  for (const auto& each : hubs) {
    if (!input_notice) input_notice = each.input_notice();
  }
  std::string joined;
  for (const auto& each : hubs) {
    for (const auto& text : each.take_notices()) {
      if (!joined.empty()) joined += ' ';
      joined += text;
    }
  }
  if (!joined.empty()) notice_ = std::move(joined);
  if (impl_->input_notice && impl_->input_notice != input_notice && notice_ == impl_->input_notice) notice_.reset();
  impl_->input_notice = input_notice;
  for (const auto& each : hubs) {
    for (const auto& text : each.take_withdrawn()) withdraw_notice(text);
  }

  // Notes the host reports changed wait for their new text, which is read
  // again at once.
  std::vector<NodeId> changed;
  for (const auto node : hub.take_note_changes(canvas_key_)) changed.push_back(NodeId{node});
  notes_->notes_changed(changed);

  // A bridge here or on a machine kept an item for another machine: it is
  // carried now rather than at the next heartbeat.
  bool kept = false;
  for (const auto& each : hubs) kept = each.take_outbox_news(layer_) || kept;
  if (kept) relay_tick(true);

  offer_take_over();

  agents_->screens().harvest();  // upkeep: the screens' one-shot facts, then the redraw
}

const std::set<NodeId>& CanvasView::changed_notes() const { return impl_->changed_notes; }

void CanvasView::note_shown(NodeId id) { impl_->changed_notes.erase(id); }

}  // namespace korvale_desktop::canvas
