// Terminal output and events pushed by the host, applied to each
// terminal's view: one map lookup, one view lock and one wake per batch.
#include "korvale-desktop/terminal_hub/worker.h"

namespace korvale_desktop::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;

// Applies the batch in order to a view the caller has locked.
void apply(TermView& view, terminal::TerminalRecords& batch) {
  for (auto& record : batch.items) {
    if (auto* output = std::get_if<terminal::event::Output>(&record.event)) {
      term::TermEffects effects = view.model.advance(output->bytes.view());
      // Replayed output rebuilds the screen only: a bell or clipboard text in it was meant for an
      // earlier moment and isn't acted on again.
      if (!batch.replay) {
        if (effects.bell) view.bell_at = std::chrono::steady_clock::now();
        // A program may fill the clipboard only while its terminal has the
        // focus, and only with a bounded text.
        if (effects.clipboard && view.focused && effects.clipboard->size() <= kMaxClipboardBytes) {
          view.clipboard = std::move(effects.clipboard);
        }
      }
      // The first output after typing takes over the time of that input, leaving pending_input
      // free for the next one.
      if (view.pending_input) view.answered_input = std::exchange(view.pending_input, std::nullopt);
    } else if (const auto* resized = std::get_if<terminal::event::Resized>(&record.event)) {
      // A size the view already has, such as one ensure set before asking the host, doesn't resize
      // the model again.
      if (resized->columns != view.columns || resized->rows != view.rows) {
        view.columns = resized->columns;
        view.rows = resized->rows;
        view.model.resize(resized->columns, resized->rows);
      }
    } else if (const auto* exited = std::get_if<terminal::event::Exited>(&record.event)) {
      view.status = exited->status;
    } else if (std::holds_alternative<terminal::event::Gap>(record.event)) {
      view.gap = true;
    }
  }
  view.dirty = true;
}

}  // namespace

// Runs until the channel ends, then reports the lost connection.
void read_records(host_client::Receiver<terminal::TerminalRecords> records, std::optional<JobChannel> jobs,
                  std::shared_ptr<Inner> inner, std::uint64_t generation) {
  while (auto batch = records.recv()) {
    // The shared pointer is copied out, so the view is locked after the map lookup has finished.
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
  // A newer connection has taken over, so this reader must not overwrite its state.
  if (inner->generation.load() != generation) return;
  // With a job channel the loss is handed on as a job and the hub shows Starting; without one it
  // ends as Failed.
  if (jobs) {
    inner->state.set(hub_state::Starting{});
    (void)(*jobs)->send(job::Lost{});
  } else {
    inner->state.set(hub_state::Failed{"The terminal service disconnected"});
  }
  inner->wake();
}

// Publishes the running terminals as one listing. Everything is gathered first, so the count, the
// terminals and the host epoch change together.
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

}  // namespace korvale_desktop::terminal_hub
