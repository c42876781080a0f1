// The window's dialogs as the window makes them: the terminal service
// restart and quitting while agents run.
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"

#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::workbench {

WindowDialogs make_window_dialogs(gui::App& app, const WindowFaces& faces, const WindowCensus& census,
                                  const WindowPorts& ports) {
  return WindowDialogs(app, WindowDialogsDeps{.window = ports.window,
                                              .hub = faces.hub,
                                              .state_dir = faces.root.dir,
                                              .palette = ports.palette,
                                              .notice = ports.notice,
                                              .shown = faces.shown,
                                              .census = census,
                                              .while_open = ports.while_open});
}

}  // namespace korvale_desktop::workbench
