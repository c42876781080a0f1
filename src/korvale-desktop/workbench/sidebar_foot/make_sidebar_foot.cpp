// The sidebar's foot as the window makes it, over the parts its buttons
// open and the window's registry and canvas on show.
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"

#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::workbench {

SidebarFoot make_sidebar_foot(const WindowFaces& faces, WindowDialogs& dialogs, UpdateWatch& updates,
                              RemoteDialogs& remote_dialogs, const sheet_hosts::SheetHost& sheets,
                              const WindowPorts& ports) {
  return SidebarFoot(SidebarFootDeps{.window = ports.window,
                                     .hub = faces.hub,
                                     .palette = ports.palette,
                                     .dialogs = dialogs,
                                     .updates = updates,
                                     .remote_dialogs = remote_dialogs,
                                     .sheets = sheets,
                                     .registry = faces.registry,
                                     .shown = faces.shown,
                                     .while_open = ports.while_open});
}

}  // namespace korvale_desktop::workbench
