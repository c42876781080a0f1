// What the host says of each agent: its latest attention status, unseen
// bells, and the sessions agents announced.
#include <algorithm>

#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

namespace attention = host_wire::attention;

void apply_attention(Inner& inner, attention::AttentionUpdate update) {
  std::visit(
      [&](auto& event) {
        using Event = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<Event, attention::event::StatusChanged>) {
          inner.attention.with([&](auto& map) { map.insert_or_assign(update.peer_id, std::move(event.status)); });
        } else if constexpr (std::is_same_v<Event, attention::event::Bell>) {
          inner.bells.with([&](auto& bells) { bells.insert(update.peer_id); });
        } else {
          inner.peer_sessions.with([&](auto& by_peer) {
            auto& seen = by_peer[update.peer_id];
            if (std::ranges::find(seen, event.session_id) != seen.end()) return;
            seen.push_back(event.session_id);
            inner.peer_sessions_added.fetch_add(1);
          });
          inner.agent_sessions.with(
              [&](auto& sessions) { sessions.emplace_back(update.peer_id, std::move(event.session_id)); });
        }
      },
      static_cast<attention::AttentionEvent::variant&>(update.event));
}

void read_attention(host_client::Receiver<attention::AttentionUpdate> updates, std::shared_ptr<Inner> inner,
                    std::uint64_t generation) {
  while (auto update = updates.recv()) {
    if (inner->generation.load() != generation) return;
    apply_attention(*inner, std::move(*update));
    inner->wake();
  }
}

std::optional<attention::Status> Terminals::attention(std::string_view key) const {
  return inner_->attention.with([&](auto& map) -> std::optional<attention::Status> {
    auto it = map.find(std::string(key));
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

std::vector<std::string> CanvasNews::sessions_of(std::string_view peer) const {
  return inner_->peer_sessions.with([&](const auto& by_peer) {
    const auto it = by_peer.find(peer);
    return it == by_peer.end() ? std::vector<std::string>{} : it->second;
  });
}

std::uint64_t CanvasNews::sessions_added() const { return inner_->peer_sessions_added.load(); }

bool Terminals::bell_pending(std::string_view key) const {
  return inner_->bells.with([&](auto& bells) { return bells.contains(std::string(key)); });
}

void Terminals::clear_bell(std::string_view key) const {
  inner_->bells.with([&](auto& bells) { bells.erase(std::string(key)); });
}

}  // namespace korvale_desktop::machines::terminal_hub
