// The canvas view's periodic work: the 500 ms heartbeat, in its fixed
// order, and the 15 s redraw that keeps clock-dependent texts current; and
// its one pass over what the hub heard since the last: the agents follow a
// new connection, the agents' intents and the portals' popups are applied,
// the agents take their news, the hosts' service notices become the canvas
// notice, changed notes wait for their text, relaying hears of items kept
// for another machine and of machines another desktop drives, and the
// terminals' screens give up their one-shot facts.
// Every step is short and starts background work at most; none stops the
// later ones.
#include <algorithm>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

std::chrono::milliseconds CanvasView::tick(Clock::time_point now) {
  if (!impl_->next_heartbeat) {
    impl_->next_heartbeat = now + kHeartbeat;
    impl_->next_redraw = now + kRedrawEvery;
  }
  agents_->settle(now);  // the programs probe's answer, a finished recheck
  host_copy_->settle();  // finished passes of the host's copy
  drain_background();  // results of file and note jobs without a foreground executor
  if (now >= *impl_->next_heartbeat) {
    heartbeat(now);
    impl_->next_heartbeat = now + kHeartbeat;
  }
  if (auto& passing = impl_->passing_notice; passing && now >= passing->second) {
    if (notice_ == passing->first) {
      notice_.reset();
      if (deps_->redraw) deps_->redraw();
    }
    passing.reset();
  }
  const bool bell_over = agents_->screens().bell_over(now);
  if (now >= *impl_->next_redraw || bell_over) {
    if (deps_->redraw) deps_->redraw();
    if (now >= *impl_->next_redraw) impl_->next_redraw = now + kRedrawEvery;
  }
  auto next = std::min(*impl_->next_heartbeat, *impl_->next_redraw);
  if (const auto bell = agents_->screens().bell_redraw()) next = std::min(next, *bell);
  // An answer that walks a cut list goes on as soon as its screen moved.
  if (const auto walk = agents_->approvals().settle(now)) next = std::min(next, now + *walk);
  if (const auto& passing = impl_->passing_notice) next = std::min(next, passing->second);
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
}

void CanvasView::heartbeat(Clock::time_point now) {
  store_camera();  // once per tick at most, after the camera moved
  host_copy_->tick(now);
  machines_->git_tick(now);
  relaying_->push_plan();
  relaying_->relay_tick();
  agents_->programs().programs_tick(now);
  agents_->keys().rotate_keys(now);
  agents_->away().tick(now);
  agents_->approvals().companion_tick(now, deps_->companion);
  files_->load_files();
  notes_->notes_tick();
}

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
  if (kept) relaying_->relay_tick(true);

  relaying_->offer_take_over();

  agents_->screens().harvest();  // upkeep: the screens' one-shot facts, then the redraw
}

const std::set<NodeId>& CanvasView::changed_notes() const { return impl_->changed_notes; }

void CanvasView::note_shown(NodeId id) { impl_->changed_notes.erase(id); }

}  // namespace korvale_desktop::canvas
