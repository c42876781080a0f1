/*
 * Builds the remote machines from the caller's deps, with wake always taken from the window's
 * ports.
 */
#include "korvale-desktop/workbench/machines/remote_machines.h"

namespace korvale_desktop::workbench {

RemoteMachines make_remote_machines(RemoteMachinesDeps deps, const WindowPorts& ports) {
  deps.wake = ports.wake;
  return RemoteMachines(std::move(deps));
}

}  // namespace korvale_desktop::workbench
