// The canvas view's periodic work: the 500 ms heartbeat, in its fixed
// order, and the 15 s redraw that keeps clock-dependent texts current.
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
  push_plan();
  relay_tick();
  agents_->programs().programs_tick(now);
  agents_->keys().rotate_keys(now);
  agents_->away().tick(now);
  agents_->approvals().companion_tick(now, deps_->companion);
  files_->load_files();
  notes_->notes_tick();
}

}  // namespace korvale_desktop::canvas
