// Terminal output and events pushed by the host, applied to each
// terminal's view: one map lookup, one view lock and one wake per batch.
#include <algorithm>

#include "host_client/terminal_screen.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;

void apply(TermView& view, terminal::TerminalRecords& batch) {
  host_client::draw_records(view.model, batch, [&](term::TermEffects& effects) {
    if (!batch.replay) {
      if (effects.bell) view.bell_at = std::chrono::steady_clock::now();
      // A program may fill the clipboard only while its terminal has the
      // focus, and only with a bounded text.
      if (effects.clipboard && view.focused && effects.clipboard->size() <= kMaxClipboardBytes) {
        view.clipboard = std::move(effects.clipboard);
      }
    }
    // Outside the replay test on purpose: replayed records count as an answer to typing too. The
    // exchange clears the pending time, so later output can't answer the same input again.
    if (view.pending_input) view.answered_input = std::exchange(view.pending_input, std::nullopt);
  });
  // Read back after drawing, because a resize within the batch changes the model's size.
  view.columns = view.model.columns();
  view.rows = view.model.screen_lines();
  for (auto& record : batch.items) {
    if (const auto* exited = std::get_if<terminal::event::Exited>(&record.event)) {
      view.status = exited->status;
    } else if (std::holds_alternative<terminal::event::Gap>(record.event)) {
      view.gap = true;
    }
    // A gap notice may carry sequence 0, so the highest number is kept: 2, 0, 9 leaves 9.
    view.applied_through = std::max(view.applied_through, record.sequence);
  }
  // Live records come only after the whole replay.
  if (!batch.replay || (view.replay_through != 0 && view.applied_through >= view.replay_through)) {
    // With replay_through at 3, a replay batch ending at 2 keeps the flag and one reaching 3
    // clears it. At 0 the end isn't known yet, and only a live batch clears it.
    view.replaying = false;
  }
  view.dirty = true;
}

}  // namespace

void read_records(host_client::Receiver<terminal::TerminalRecords> records, std::optional<JobChannel> jobs,
                  std::shared_ptr<Inner> inner, std::uint64_t generation) {
  while (auto batch = records.recv()) {
    // Copies the shared view out, so the map is free again before the view is locked and drawn.
    auto found = inner->views_by_id.with([&](auto& views) -> SharedView {
      auto it = views.find(batch->terminal_id);
      return it == views.end() ? nullptr : it->second;
    });
    if (!found) continue;
    apply(*found->lock(), *batch);
    batch.reset();
    inner->wake();
  }
  records = {};
  // After a newer connection has taken over, the end of this stream must change neither the state
  // nor the worker's jobs.
  if (inner->generation.load() != generation) return;
  if (jobs) {
    // Set before the job is sent, so this write can't land on top of a state set while the job is
    // served.
    inner->state.set(hub_state::Starting{});
    (void)(*jobs)->send(job::Lost{});
  } else {
    inner->state.set(hub_state::Failed{"The terminal service disconnected"});
  }
  inner->wake();
}

// Keeps the running terminals and leaves ended ones out. The count goes up even for an empty
// listing, which tells "listed, none running" from "not listed yet".
void note_listed(Inner& inner, const HostClient& client, const ListedNow& terminals) {
  std::vector<ListedTerminal> running;
  for (const auto& [key, info] : terminals) {
    if (info.status.running()) running.push_back(ListedTerminal{info.peer_id, info.agent, info.desktop});
  }
  const bool agents = client.has_capability("terminal_agents");
  const std::uint64_t epoch = client.negotiated().host_epoch;
  inner.listed.with([&](Listing& listing) {
    listing.listings += 1;
    listing.agents_reported = agents;
    listing.terminals = std::move(running);
    listing.host_epoch = epoch;
  });
}

}  // namespace korvale_desktop::machines::terminal_hub
