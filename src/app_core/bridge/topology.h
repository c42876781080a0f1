#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_wire/bridge.h"
#include "model/workspace_document.h"

// The bridge topology of one canvas layer: who may talk to whom, as the
// bridge of one host service sees it. The desktop builds one for this
// computer and one for every attached machine, and pushes each only when it
// differs from the last one the host accepted.
namespace app_core::bridge {

// Every terminal, note and portal of the document as a peer (in node
// order), every connection as an edge (in connection order); revision 0 and
// raw input allowed. `machine` is the attached machine the topology is for,
// none for this computer; a peer's `host` is where it lives seen from there:
// none when local to that bridge, the machine's key when on another
// machine, "local" for this computer seen from a machine. A machine's
// topology holds only its own agents, what they are wired to and those
// wires: the rest of the canvas is none of its business.
host_wire::bridge::Topology layer_topology(const model::WorkspaceDocument& document, host_wire::bridge::LayerKey layer,
                                           const std::optional<std::string>& machine);

// The revision of a changed topology after `last` (0: none yet): the clock
// for the first, else one more than the last (staying at the largest
// value) but never behind the clock, so that a bridge that kept a later
// revision from an earlier run takes it.
std::uint64_t next_revision(std::uint64_t last, std::uint64_t now_ms);

// What one host service's bridge last took for a layer. A topology counts
// as pushed only once the host accepted it: a push that failed, or whose
// connection ended before the answer, is sent again at the next change
// check instead of being taken for delivered.
class PushedTopology {
 public:
  // Whether this topology must be sent: nothing was accepted yet, or it
  // differs from what was.
  bool needs_push(const host_wire::bridge::Topology& topology) const { return !last_ || !(*last_ == topology); }
  // The host answered the push of this topology with success.
  void accepted(host_wire::bridge::Topology topology) { last_ = std::move(topology); }
  // The connection to the host ended: its next bridge starts empty.
  void forget() { last_.reset(); }

 private:
  std::optional<host_wire::bridge::Topology> last_;
};

}  // namespace app_core::bridge
