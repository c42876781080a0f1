#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host_client/host_client.h"
#include "host_wire/relay.h"
#include "korvaled/relayer/link.h"

// What one relay pass hands from step to step: the links it relays
// through, the ones among them that carry, and the failures it met.
namespace korvaled::relayer {

// A machine of the pass and the link that serves it.
struct Planned {
  const host_wire::relay::PlannedMachine* machine;
  LinkKey key;
  std::shared_ptr<SharedSlot> slot;
};

// A link that is up and holds the layer's topology: the crossing carries
// through it.
struct Carrier {
  std::string machine;
  LinkKey key;
  std::shared_ptr<host_client::client::HostClient> client;
  // The connection whose far outbox the crossing reads.
  const void* session = nullptr;
};

// A link found broken in the pass, and the failure's own text.
using Failure = std::pair<LinkKey, std::string>;

// The pass's slots locked, each once (machines that share a target share
// its slot), in the order of the pass's machines, until released.
class SlotLocks {
 public:
  explicit SlotLocks(std::span<const Planned> planned);
  void release() { locks_.clear(); }

 private:
  std::vector<std::unique_lock<std::mutex>> locks_;
};

}  // namespace korvaled::relayer
