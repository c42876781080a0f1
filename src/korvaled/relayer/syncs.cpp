#include "korvaled/relayer/syncs.h"

#include <algorithm>

namespace korvaled::relayer {

bool Syncs::SyncedLess::operator()(const std::pair<LinkKey, std::string>& a,
                                   const std::pair<LinkKey, std::string>& b) const {
  if (LinkKeyLess{}(a.first, b.first)) return true;
  if (LinkKeyLess{}(b.first, a.first)) return false;
  return a.second < b.second;
}

std::vector<Carrier> Syncs::ready(const std::string& endpoint, std::span<const Planned> planned,
                                  std::vector<Failure>& failed) {
  std::vector<Carrier> carriers;
  for (const auto& entry : planned) {
    const auto* up = std::get_if<slot::Up>(&entry.slot->state);
    if (up == nullptr) continue;
    // One carrier per target: a second machine on the same link is the
    // same far bridge, reached once.
    const bool seen = std::any_of(planned.begin(), planned.end(), [&](const Planned& other) {
      return &other != &entry && &other < &entry && other.slot == entry.slot;
    });
    if (seen) continue;
    const auto synced_key = std::make_pair(entry.key, endpoint);
    const auto delivered = synced_.find(synced_key);
    bool usable = delivered != synced_.end() && delivered->second == entry.machine->topology.revision;
    if (!usable) {
      hb::Topology topology = entry.machine->topology;
      // The organisation's rule reaches the far bridge with the topology.
      topology.forbid_raw_input = topology.forbid_raw_input || forbid_raw_input_;
      auto sent = up->session->client->bridge_sync(std::move(topology));
      // A far bridge that holds a newer canvas than this plan refuses it as
      // a conflict: its own copy stands, and the pass asks it as it is.
      const bool newer_there = !sent && sent.error().host_error() &&
                               sent.error().host_error()->code == host_wire::ErrorCode::Conflict;
      if (sent || newer_there) {
        synced_[synced_key] = entry.machine->topology.revision;
        usable = true;
      } else {
        failed.emplace_back(entry.key, sent.error().text());
      }
    }
    if (usable) carriers.push_back({entry.machine->key, entry.key, up->session->client, up->session.get()});
  }
  return carriers;
}

void Syncs::forget_link(const LinkKey& key) {
  std::erase_if(synced_, [&](const auto& e) { return e.first.first == key; });
}

void Syncs::forget_layer(const std::string& endpoint) {
  std::erase_if(synced_, [&](const auto& e) { return e.first.second == endpoint; });
}

}  // namespace korvaled::relayer
