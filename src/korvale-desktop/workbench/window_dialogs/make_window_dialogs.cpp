// The window's dialogs as the window makes them: the terminal service
// restart and quitting while agents run.
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"

namespace korvale_desktop::workbench {

WindowDialogs make_window_dialogs(gui::App& app, WindowDialogsSlice slice, const WindowPorts& ports) {
  return WindowDialogs(app, WindowDialogsDeps{.window = ports.window,
                                              .hub = std::move(slice.hub),
                                              .state_dir = std::move(slice.state_dir),
                                              .palette = ports.palette,
                                              .notice = ports.notice,
                                              .canvas_focus = std::move(slice.canvas_focus),
                                              .running_agents = std::move(slice.running_agents),
                                              .reach = ports.reach<WindowDialogs>()});
}

}  // namespace korvale_desktop::workbench
