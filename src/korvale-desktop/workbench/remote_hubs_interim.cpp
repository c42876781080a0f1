// Interim until the remote hub worker lands: one hub per target that keeps
// its place in the map but never connects.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

terminal_hub::TerminalHub Workbench::remote_hub(terminal_hub::RemoteTarget target) {
  if (auto found = remote_hubs_.find(target); found != remote_hubs_.end()) return found->second;
  auto [hub, jobs] = terminal_hub::TerminalHub::inner(root_.dir, desktop_id_, {});
  hub.shared().remote_hub = true;
  hub.shared().remote_link.with([&](auto& link) { link = terminal_hub::RemoteLink{.host = terminal_hub::label(target), .attempt = 1}; });
  remote_hubs_.emplace(std::move(target), hub);
  return hub;
}

}  // namespace korvale_desktop::workbench
