#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvaled/relayer/layer_bridges.h"
#include "korvaled/relayer/link.h"
#include "korvaled/relayer/pass_state.h"

// Which topology revision each link's far bridge has been given for a
// layer (by its endpoint), so that a link is synced once per revision and
// again after it failed, reconnected or the layer's crossing failed.
namespace korvaled::relayer {

class Syncs {
 public:
  // `forbid_raw_input`: the organisation's rule, which reaches the far
  // bridges with every topology.
  explicit Syncs(bool forbid_raw_input) : forbid_raw_input_(forbid_raw_input) {}

  // The pass's links that are up, each target once, whose far bridge holds
  // the layer's topology now (given it here when it lacked this revision).
  // A link that could not take it is added to `failed`. The caller holds
  // the slots' locks.
  std::vector<Carrier> ready(const std::string& endpoint, std::span<const Planned> planned,
                             std::vector<Failure>& failed);

  void forget_link(const LinkKey& key);
  void forget_layer(const std::string& endpoint);
  void forget_all() { synced_.clear(); }

 private:
  struct SyncedLess {
    bool operator()(const std::pair<LinkKey, std::string>& a, const std::pair<LinkKey, std::string>& b) const;
  };

  bool forbid_raw_input_;
  // The topology revision last delivered to a link for a layer.
  std::map<std::pair<LinkKey, std::string>, std::uint64_t, SyncedLess> synced_;
};

}  // namespace korvaled::relayer
