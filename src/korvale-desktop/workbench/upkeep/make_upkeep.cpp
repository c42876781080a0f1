// The window's heartbeat as the window makes it: start-up's stores it
// follows, the parts and state its steps look at, and the registry and the
// canvas on show.
#include "korvale-desktop/workbench/upkeep/upkeep.h"

namespace korvale_desktop::workbench {

Upkeep make_upkeep(const WindowFaces& faces, std::shared_ptr<LayerFolders> layer_folders,
                   std::shared_ptr<desk::audit::WriteFailures> write_failures, AskpassPrompts& askpass,
                   RemoteMachines& machines, BackgroundRelays& relays,
                   SectionMade<sheet_hosts::SheetHost>& sheets_made, const WindowPorts& ports) {
  return Upkeep(UpkeepDeps{.window = ports.window,
                           .root = faces.root,
                                      .desktop_id = faces.desktop_id,
                                      .hub = faces.hub,
                                      .policy = faces.stores.policy,
                                      .settings = faces.stores.settings,
                                      .stats = faces.stores.stats,
                                      .sync = faces.stores.sync,
                                      .layer_folders = std::move(layer_folders),
                                      .write_failures = std::move(write_failures),
                                      .audit = faces.audit,
                                      .askpass = &askpass,
                                      .machines = &machines,
                                      .relays = &relays,
                                      .registry = faces.registry,
                                      .shown = faces.shown,
                                      .while_open = ports.while_open},
                sheets_made);
}

}  // namespace korvale_desktop::workbench
