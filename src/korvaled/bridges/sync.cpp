/*
 * Brings one layer in line with a topology: scopes first, then the note paths, the agents' kinds,
 * and last the stored file and the bridge. A relayed topology is first compared with the stored
 * one and then takes the same path.
 */
#include <fmt/format.h>

#include "korvaled/bridges/bridges.h"
#include "platform/errors/try.h"

namespace korvaled::bridges {

std::expected<std::string, Error> Bridges::sync(const hw::Topology& topology) {
  const hw::LayerKey& key = topology.layer;
  apply_scopes(topology);
  if (setup_.topology_seen) setup_.topology_seen(topology);

  // Held to the end, with the notes mutex or the layer's lock taken inside it; taking them in the
  // opposite order elsewhere could deadlock.
  std::lock_guard lock(bridges_mutex_);
  Layer* layer = TRY(ensure(key));
  const std::string endpoint = layer->server->name();
  {
    auto paths = note_paths(setup_.state, topology);
    std::lock_guard notes(layer->notes->mutex);
    layer->notes->paths = std::move(paths);
  }
  const std::string prefix = hw::layer_prefix(key);
  for (const auto& agent : topology.agents) {
    services_->terminals->set_kind(fmt::format("{}:{}", prefix, agent.node_id), kind_for(agent.agent));
  }
  auto locked = layer->shared()->lock();
  // An unchanged topology writes no file and leaves the bridge alone, so repeating a sync is
  // cheap.
  if (locked.bridge().topology() != topology) {
    if (auto path = store_file(setup_.state, key.workspace, endpoint, kTopologyFile)) {
      (void)write_json(*path, topology);  // a failure is warned about; the bridge still takes it
    }
    locked.bridge().set_topology(topology);
    (void)locked.settle();
  }
  return endpoint;
}

ports::PortResult<std::string> Bridges::sync_relayed(const hw::Topology& topology) {
  auto here = stored_topology(topology.layer);
  if (!here) return std::unexpected(ports::not_found("this canvas is not on this machine; open it in Korvale first"));
  // With revision 7 stored, 8 is taken, 7 only if both compare equal, and 6 is a conflict.
  if (here->revision < topology.revision || *here == topology) {
    auto synced = sync(topology);
    if (!synced) return std::unexpected(ports::internal(std::move(synced.error().message)));
    return std::move(*synced);
  }
  return std::unexpected(ports::conflict(
      fmt::format("an older canvas ({}) than this machine has ({})", topology.revision, here->revision)));
}

}  // namespace korvaled::bridges
