// What the host tells about the canvases open here: intents agents ask the
// canvas to carry out, web addresses to open, changed notes, and the tasks
// waiting in each layer's bridge queue.
#include <thread>

#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace canvas = host_wire::canvas;
using namespace std::chrono_literals;

// The pause runs from the end of one pass to the start of the next, so a slow host stretches the
// interval instead of having passes pile up.
constexpr auto kQueuePollPause = 2s;
constexpr std::string_view kCanvasNotOpen = "open this canvas in Korvale to change it";

// Takes out the entries `belongs` accepts, keeping the others in order.
template <typename T, typename Belongs>
std::vector<T> take_matching(Guarded<std::vector<T>>& list, Belongs belongs) {
  // The split is done in one visit to the guarded list, so an entry pushed by a reader thread
  // meanwhile is either in this result or left for a later call. `belongs` runs during that visit
  // and must not touch the same list.
  std::vector<T> taken;
  list.with([&](std::vector<T>& items) {
    std::vector<T> kept;
    for (auto& item : items) (belongs(item) ? taken : kept).push_back(std::move(item));
    items = std::move(kept);
  });
  return taken;
}

// The colon after the prefix keeps sibling layers apart: "w:c" accepts "w:c:5" but not
// "w:c@review:5", nor "w:c" itself. The size test comes first so that the index below stays in
// range.
bool of_layer(std::string_view peer_id, std::string_view layer_prefix) {
  return peer_id.size() > layer_prefix.size() && peer_id.starts_with(layer_prefix) &&
         peer_id[layer_prefix.size()] == ':';
}

}  // namespace

// Runs on its own thread until the stream ends or the generation moves on. An intent for an open
// canvas waits in the list for take_intents; one for any other canvas is answered at once, so it
// doesn't linger with nobody to take it.
void read_intents(host_client::Receiver<canvas::IntentRequest> intents, std::shared_ptr<Inner> inner,
                  std::shared_ptr<HostClient> client, std::uint64_t generation) {
  while (auto request = intents.recv()) {
    // Tested after the wait, because the generation may have moved while recv was blocking; a
    // request that arrives then is dropped.
    if (inner->generation.load() != generation) return;
    const std::string prefix = host_wire::bridge::layer_prefix(request->layer);
    const bool open = inner->canvases.with([&](auto& canvases) { return canvases.contains(prefix); });
    if (open) {
      // Stored before the wake, so whoever is woken finds it in the list.
      inner->intents.with([&](auto& list) { list.push_back(std::move(*request)); });
      inner->wake();
    } else {
      (void)client->expect_ok(
          host_wire::body::IntentResult{request->id, canvas::outcome::Refused{std::string(kCanvasNotOpen)}});
    }
  }
}

void read_urls(host_client::Receiver<std::string> urls, std::shared_ptr<Inner> inner, std::uint64_t generation) {
  while (auto url = urls.recv()) {
    if (inner->generation.load() != generation) return;
    inner->open_urls.with([&](auto& list) { list.push_back(std::move(*url)); });
    inner->wake();
  }
}

void read_notes(host_client::Receiver<host_client::client::NoteChange> notes, std::shared_ptr<Inner> inner,
                std::uint64_t generation) {
  while (auto change = notes.recv()) {
    if (inner->generation.load() != generation) return;
    // The canvas part may already carry the layer: workspace "w" and canvas "c@review" give
    // "w:c@review", the form take_note_changes compares with.
    std::string prefix = change->workspace + ":" + change->canvas;
    inner->note_changes.with([&](auto& list) { list.emplace_back(std::move(prefix), change->node); });
    inner->wake();
  }
}

void poll_task_queue(std::shared_ptr<Inner> inner, std::shared_ptr<HostClient> client, std::uint64_t generation) {
  while (inner->generation.load() == generation) {
    // A copy, so the canvases are not held during the host calls below; a canvas registered
    // meanwhile is asked about in the next pass.
    const auto keys = inner->canvases.copy();
    bool changed = false;
    for (const std::string& key : keys) {
      const auto peer = host_wire::bridge::parse_layer_prefix(key);
      if (!peer) continue;
      auto tasks = client->bridge_queue(peer->layer);
      if (!tasks) {
        // A closed connection ends the thread. After any other error the last known queue stays in
        // place and the next canvas is tried.
        if (tasks.error().kind() == ClientError::Kind::Closed) return;
        continue;
      }
      inner->queued.with([&](auto& queued) {
        auto it = queued.find(key);
        // Leaves the lambda, not the thread: an unchanged queue causes no wake. The comparison
        // must come before the move below empties `tasks`.
        if (it != queued.end() && it->second == *tasks) return;
        queued.insert_or_assign(key, std::move(*tasks));
        changed = true;
      });
    }
    // One wake covers all the canvases that changed in this pass.
    if (changed) inner->wake();
    // Cut short when the hub stops.
    if (sys::stop_within(inner->connection_threads->stop_fd(), kQueuePollPause)) return;
  }
}

std::vector<canvas::IntentRequest> CanvasNews::take_intents(std::string_view layer_prefix) const {
  return take_matching(inner_->intents, [&](const canvas::IntentRequest& request) {
    return host_wire::bridge::layer_prefix(request.layer) == layer_prefix;
  });
}

// Compares the whole prefix, since a change is stored under its layer and not under a peer id. A
// node that changed twice is returned twice, in order of arrival.
std::vector<std::uint64_t> CanvasNews::take_note_changes(std::string_view layer_prefix) const {
  std::vector<std::uint64_t> nodes;
  for (auto& [prefix, node] :
       take_matching(inner_->note_changes, [&](const auto& change) { return change.first == layer_prefix; })) {
    nodes.push_back(node);
  }
  return nodes;
}

// Addresses are stored without a layer, so the first caller gets them all, whichever canvas it
// serves.
std::vector<std::string> CanvasNews::take_open_urls() const { return inner_->open_urls.take(); }

std::vector<std::string> CanvasNews::take_launched(std::string_view layer_prefix) const {
  return take_matching(inner_->launched, [&](const std::string& key) { return of_layer(key, layer_prefix); });
}

std::vector<std::pair<std::string, std::string>> CanvasNews::take_agent_sessions(std::string_view layer_prefix) const {
  return take_matching(inner_->agent_sessions,
                       [&](const auto& session) { return of_layer(session.first, layer_prefix); });
}

}  // namespace korvale_desktop::machines::terminal_hub
