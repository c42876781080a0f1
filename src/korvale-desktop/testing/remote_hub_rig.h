// A workbench whose tests ask it for remote hubs: none of the build's
// signed servers is offered to a far machine (the rig's workbench names no
// servers folder), and every hub it made is stopped with the rig.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/testing/workbench_rig.h"

namespace korvale_desktop::testing {

struct RemoteHubRig : WorkbenchRig {
  RemoteHubRig() { open(); }
  ~RemoteHubRig() {
    for (auto& hub : made) hub.stop();
  }
  // The workbench's hub for the target, as its callers get it.
  machines::terminal_hub::TerminalHub remote(machines::terminal_hub::RemoteTarget target) {
    std::optional<machines::terminal_hub::TerminalHub> hub;
    with([&](workbench::Workbench& wb, gui::Cx<workbench::Workbench>&) { hub = wb.remote_machines().hub(std::move(target)); });
    made.push_back(*hub);
    return *hub;
  }
  std::vector<machines::terminal_hub::TerminalHub> made;
};

}  // namespace korvale_desktop::testing
