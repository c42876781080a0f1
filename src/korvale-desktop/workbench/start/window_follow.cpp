// What the window's start hooks onto the window: its appearance and
// activation, and the heartbeats that run while it lasts.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::follow_window(gui::Window& window) {
  choose_palette(window);
  window.on_appearance_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.choose_palette(w);
      cx.notify();
    });
  });
  window.on_active_changed([weak = self_](gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>&) {
      if (wb.view_) wb.view_->set_window_active(w.is_active());
    });
  });
}

void Workbench::start_heartbeat(gui::Cx<Workbench>& cx) {
  cx.app().foreground().post_after(canvas::kHeartbeat, [weak = self_, app = app_] {
    weak.update(*app, [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.tick(cx); });
  });
}

}  // namespace korvale_desktop::workbench
