// The sidebar as the window makes it: the window's registry, canvas on show
// and sheets, with its width and visibility as the settings left them.
#include "korvale-desktop/workbench/sidebar/sidebar.h"

namespace korvale_desktop::workbench {

Sidebar make_sidebar(gui::App& app, const WindowFaces& faces, sheet_hosts::SheetHost& sheets,
                     SectionMade<SidebarFoot>& foot_made, const WindowPorts& ports) {
  return Sidebar(app, SidebarDeps{.window = ports.window,
                                  .palette = ports.palette,
                                  .registry = faces.registry,
                                  .shown = faces.shown,
                                  .sheets = sheets,
                                  .root = faces.root,
                                  .merge_test_slot = faces.stores.merge_test_slot,
                                  .focus_later = ports.focus_later,
                                  .settings = faces.stores.settings,
                                  .while_open = ports.while_open},
                 foot_made);
}

}  // namespace korvale_desktop::workbench
