// What a machine's assessment says on the relay wire, for the plans the
// canvas view and the workbench send.
#pragma once

#include "host_wire/relay.h"
#include "korvale-desktop/canvas/machines/machine_slots.h"

namespace korvale_desktop::canvas::relaying {

// Allowed is ready, refused paused and invalid broken, each with its text.
host_wire::relay::MachineReadiness readiness_of(const attach::MachineState& state);

}  // namespace korvale_desktop::canvas::relaying
