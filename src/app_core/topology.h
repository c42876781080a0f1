#pragma once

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
// machine, "local" for this computer seen from a machine.
host_wire::bridge::Topology layer_topology(const model::WorkspaceDocument& document, host_wire::bridge::LayerKey layer,
                                           const std::optional<std::string>& machine);

}  // namespace app_core::bridge
