/*
 * Formats a peer's address as one readable string, inserting the names as they are.
 */
#include "bridge_wire/peer.h"

#include <fmt/format.h>

namespace bridge_wire {

std::string PeerAddress::canonical() const {
  return fmt::format("korvale://{}/{}/{}/terminal-{}", workspace, canvas, layer, node_id);
}

}  // namespace bridge_wire
