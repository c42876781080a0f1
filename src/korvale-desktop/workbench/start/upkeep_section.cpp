// The window's own heartbeat made and started at the window's start.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// Keeps pointers to the askpass and remote machine sections, so both must be made first and stay
// where they are while the upkeep uses them. The sheets are hosted only after this, which is why
// they are reached through a callback that looks them up when called.
void Workbench::make_upkeep(const WorkbenchArgs& args, gui::Cx<Workbench>& cx) {
  sections_.upkeep.emplace(
      UpkeepDeps{.window = cx.entity_id(),
                 .root = root_,
                 .desktop_id = desktop_id_,
                 .hub = hub_,
                 .policy = stores_.policy,
                 .settings = stores_.settings,
                 .stats = stores_.stats,
                 .sync = stores_.sync,
                 .layer_folders = layer_folders_,
                 .write_failures = write_failures_,
                 .audit = audit_,
                 .askpass = &*sections_.askpass,
                 .machines = &*sections_.remote_machines,
                 .relays = &background_relays_,
                 .registry = [this]() -> const model::registry::WorkspaceGroupDocument& { return registry_.document; },
                 .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
                 .active_entry = [this] { return active_entry(); },
                 .view = [this] { return view_.get(); },
                 .surface = [this]() -> const gui::Handle<canvas::surface::CanvasSurface>& { return surface_; },
                 .sheets = [this]() -> const sheet_hosts::SheetHost& { return *sections_.sheets; },
                 .reach = window_ports(cx).reach<Upkeep>()});
  // The same condition under which start_usage_statistics spawns the worker, so a window without
  // usage settings neither feeds nor runs one.
  if (args.usage_stats) sections_.upkeep->feed_usage_worker();
  // Comes last, so the heartbeat starts on a section that is complete and already feeding its
  // worker.
  sections_.upkeep->start(cx.app());
}

}  // namespace korvale_desktop::workbench
