// F6 and Shift+F6: the keyboard steps between the window's regions, which
// are listed afresh each time from what is on show. A region is a plain
// stop (the canvas, the usage chip) or one whose first control takes the
// keyboard (the sidebar, the welcome card, the needs-you list, the canvas
// tool bar). The welcome card and the needs-you list count while the
// canvas's last frame drew them.
#include <vector>

#include "korvale-desktop/canvas/surface/usage/usage_port.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

struct Region {
  gui::FocusHandle target;
  bool enter = false;  // the first control inside takes the keyboard
};

}  // namespace

void Workbench::step_region(bool forward, gui::Window& window, gui::Cx<Workbench>& cx) {
  std::vector<Region> regions;
  if (sections_.sidebar->visible()) regions.push_back({sections_.sidebar->focus(), true});
  if (surface_) {
    const auto& surface = surface_.read(cx.app());
    regions.push_back({surface.focus().canvas(), false});
    if (auto stop = surface.welcome_stop()) regions.push_back({*stop, true});
    if (auto stop = surface.needs_you_stop()) regions.push_back({*stop, true});
    regions.push_back({surface.focus().toolbar(), true});
    // The chip's handle is made at its first frame.
    if (const auto& usage = surface.ports().usage; usage && usage->state.chip_focus.valid()) {
      regions.push_back({usage->state.chip_focus, false});
    }
  }
  const size_t n = regions.size();
  if (n == 0) return;
  // From the end, so that a region inside another (the tool bar inside the
  // canvas) counts as the current one.
  std::optional<size_t> current;
  for (size_t i = n; i-- > 0;) {
    if (regions[i].target.contains_focused(window)) {
      current = i;
      break;
    }
  }
  size_t target = forward ? 0 : n - 1;
  if (current) target = forward ? (*current + 1) % n : (*current + n - 1) % n;
  window.focus(regions[target].target);
  if (regions[target].enter) window.focus_next();
  cx.notify();
}

}  // namespace korvale_desktop::workbench
