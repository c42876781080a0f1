// The host's running terminals as the hub keeps them, and every step that
// closes a terminal: on the UI side only asked for, on the worker side done.
#include <set>
#include <utility>

#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

namespace terminal = host_wire::terminal;

// An error from the host and a reply of another kind both come back as an error, so an empty map
// means the host answered and listed nothing. If two entries share a peer id, the later one wins.
std::expected<ListedNow, ClientError> list(const HostClient& client) {
  auto answer = client.terminal(terminal::op::List{});
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto* terminals = std::get_if<terminal::result::Terminals>(&*answer);
  if (terminals == nullptr) {
    return std::unexpected(ClientError::protocol(
        "unexpected reply " + host_wire::FrameBody(host_wire::body::TerminalOperationResult{*answer}).debug_text()));
  }
  ListedNow listed;
  for (auto& info : terminals->terminals) {
    // Copied first, because the next line moves the whole record, its peer id included.
    std::string key = info.peer_id;
    listed.insert_or_assign(std::move(key), std::move(info));
  }
  return listed;
}

// Works off the closes still waiting in pending_close against a listing. A key that is listed as
// running goes through close(); one that is absent or already ended just leaves the set.
void close_when_listed(Inner& inner, const HostClient& client, ListedNow& listed_now,
                       const std::expected<ListedNow, ClientError>& listing) {
  // Without a listing nobody knows which of them still run: they wait for
  // the next connection that lists the host's terminals.
  if (!listing) {
    diag::warn(kLog, "terminals not listed; closes kept for later", {{"error", listing.error().text()}});
    return;
  }
  // Iterates over a copy: close() erases the key from pending_close, which would otherwise change
  // the set under the loop and leave the key reference dangling.
  const auto pending = inner.pending_close.copy();
  for (const std::string& key : pending) {
    auto it = listed_now.find(key);
    if (it != listed_now.end() && it->second.status.running()) {
      diag::info(kLog, "closing a terminal whose node went while not connected", {{"peer", key}});
      close(inner, client, listed_now, key);
    } else {
      inner.pending_close.with([&](auto& set) { set.erase(key); });
    }
  }
}

// Takes the key out of listed_now as well, so that a later ensure() with the same map creates a
// terminal instead of adopting the one being closed.
void close(Inner& inner, const HostClient& client, ListedNow& listed_now, const std::string& key) {
  std::optional<terminal::TerminalInfo> record;
  if (auto it = listed_now.find(key); it != listed_now.end()) {
    record = std::move(it->second);
    listed_now.erase(it);
  }
  const bool has_view = inner.views.with([&](auto& views) { return views.contains(key); });
  // Unknown to a connection that could not list: it may still run, so the
  // close waits for the next listing.
  const bool unknown = !record && !has_view && inner.listing_failed.load();
  if (!unknown) inner.pending_close.with([&](auto& set) { set.erase(key); });
  // Done before the request to the host, so the UI's listing drops the terminal without waiting
  // for the answer.
  forget_listed(inner, [&](std::string_view peer) { return peer == key; });
  // The view leaves the map under the map's lock, but its own mutex is taken after that lock is
  // released.
  SharedView removed = inner.views.with([&](auto& views) -> SharedView {
    auto node = views.extract(key);
    return node ? std::move(node.mapped()) : nullptr;
  });
  if (removed) {
    // The view's id is used ahead of the listed record's. It is 0 for a failed start, and
    // close_terminal then sends nothing.
    const std::uint64_t id = removed->lock()->terminal_id;
    inner.views_by_id.with([&](auto& views) { views.erase(id); });
    close_terminal(inner, client, key, id);
  } else {
    close_terminal(inner, client, key, record ? std::optional<std::uint64_t>(record->terminal_id) : std::nullopt);
  }
}

// The host is asked only for a known, nonzero id; the local records are cleared either way, and
// the request's result is ignored.
void close_terminal(Inner& inner, const HostClient& client, const std::string& key,
                    std::optional<std::uint64_t> terminal_id) {
  inner.launched_at.with([&](auto& at) { at.erase(key); });
  inner.running_at_connect.with([&](auto& running) { running.erase(key); });
  if (terminal_id && *terminal_id != 0) (void)client.terminal(terminal::op::Close{*terminal_id});
  // Needed again after the request: a relist begun and answered while it was under way could have
  // put the terminal back.
  forget_listed(inner, [&](std::string_view peer) { return peer == key; });
}

void forget_listed(Inner& inner, const std::function<bool(std::string_view)>& test) {
  inner.listed.with([&](Listing& listing) {
    std::erase_if(listing.terminals, [&](const ListedTerminal& t) { return test(t.peer_id); });
    // Counts up even when nothing matched. relist() compares this number before and after its
    // request and drops its answer if it moved.
    listing.listings += 1;
  });
}

// Collects keys per service epoch. With {a} kept for epoch 5, a call that finds b under epoch 5
// leaves {a, b}; one that finds c under epoch 6 leaves {c}.
void remember_service_terminals(Inner& inner) {
  const Listing listing = inner.listed.copy();
  if (!listing.host_epoch) return;
  std::set<std::string> keys;
  for (const auto& t : listing.terminals) keys.insert(t.peer_id);
  // A view's state says nothing here: the service that ends sends its
  // terminals' ends before it goes.
  inner.views.with([&](const auto& views) {
    for (const auto& [key, view] : views) keys.insert(key);
  });
  inner.last_service.with([&](ServiceTerminals& last) {
    if (last.epoch != listing.host_epoch) last = ServiceTerminals{.epoch = listing.host_epoch, .keys = {}};
    last.keys.merge(keys);
  });
}

// Kept keys {a, b} of epoch 5, compared with a listing of epoch 6 where b runs, give {a} as lost.
// A terminal listed but ended counts as lost too. The kept set is emptied on every call, so the
// same loss is not reported twice.
void note_lost_with_service(Inner& inner, std::uint64_t epoch, const ListedNow& listed_now) {
  const ServiceTerminals last = inner.last_service.with([](ServiceTerminals& kept) { return std::exchange(kept, {}); });
  // The same service again (a dropped connection): nothing ended with it.
  if (!last.epoch || *last.epoch == epoch) return;
  std::set<std::string> lost;
  for (const std::string& key : last.keys) {
    if (auto it = listed_now.find(key); it == listed_now.end() || !it->second.status.running()) lost.insert(key);
  }
  if (lost.empty()) return;
  diag::info(kLog, "terminals ended with the service", {{"lost", lost.size()}});
  // merge() moves the entries out of lost, so its size has to be logged before this.
  inner.lost_with_service.with([&](auto& kept) { kept.merge(lost); });
  inner.wake();
}

// Empties the set as it reads it: each loss is handed out once.
std::vector<std::string> Terminals::take_lost_with_service() const {
  const auto lost = inner_->lost_with_service.with([](auto& kept) { return std::exchange(kept, {}); });
  return {lost.begin(), lost.end()};
}

// A key that does not parse as a layer peer belongs to no canvas.
bool of_canvas(std::string_view key, std::string_view workspace, std::string_view canvas) {
  const auto peer = host_wire::bridge::parse_layer_peer(key);
  return peer && peer->layer.workspace == workspace && peer->layer.canvas == canvas;
}

// Filters a copy, because a view can learn of its terminal's end before the next listing does.
// Terminals without a view stay as listed. Each view is locked while the views map is held, so
// code holding a view's lock must not reach for the map, or the two can deadlock.
Listing Terminals::listed() const {
  Listing copy = inner_->listed.copy();
  inner_->views.with([&](auto& views) {
    std::erase_if(copy.terminals, [&](const ListedTerminal& t) {
      auto it = views.find(t.peer_id);
      return it != views.end() && !it->second->lock()->status.running();
    });
  });
  return copy;
}

void Terminals::close(std::string key) const {
  inner_->marks.with([&](auto& marks) { marks.erase(key); });
  inner_->stopped.with([&](auto& stopped) { stopped.erase(key); });
  // Recorded before the job is sent, so leaving() is true at once and the close still stands for a
  // later listing if this connection cannot carry it out.
  inner_->pending_close.with([&](auto& pending) { pending.insert(key); });
  send_job(*inner_, job::Close{std::move(key)});
}

void Terminals::mark_stopped(std::string key) const {
  inner_->stopped.with([&](auto& stopped) { stopped.insert(std::move(key)); });
}

bool Terminals::stopped(std::string_view key) const {
  return inner_->stopped.with([&](const auto& stopped) { return stopped.contains(std::string(key)); });
}

void Terminals::unmark_stopped(std::string_view key) const {
  inner_->stopped.with([&](auto& stopped) { stopped.erase(std::string(key)); });
}

void Terminals::unmark_closing(std::string_view key) const {
  inner_->pending_close.with([&](auto& pending) { pending.erase(std::string(key)); });
}

// The two sets are read under separate locks, one after the other, not as one snapshot.
bool Terminals::leaving(std::string_view key) const {
  return stopped(key) ||
         inner_->pending_close.with([&](const auto& pending) { return pending.contains(std::string(key)); });
}

void Terminals::replace(TermSpec details) const {
  inner_->stopped.with([&](auto& stopped) { stopped.erase(details.key); });
  // A close left waiting here would end the replacement at the next connection that lists it as
  // running.
  inner_->pending_close.with([&](auto& pending) { pending.erase(details.key); });
  send_job(*inner_, job::Replace{std::move(details)});
}

}  // namespace korvale_desktop::machines::terminal_hub
