// Escape on the canvas: the first of these that applies ends it.
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;

void CanvasSurface::cancel(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // 1. The context menu closes.
  if (menu().context_menu) {
    menu().context_menu.reset();
    cx.notify();
    return;
  }
  // 2. The layer menu and the usage panel close, and the keys go back where
  //    they were when it opened.
  const bool layer_menu = layers().close_menu();
  if (layer_menu && layers().return_to) window.focus(gui::FocusHandle(*layers().return_to));
  const bool usage_panel = usage().close();
  if (closed_chip_popup(layer_menu, usage_panel)) {
    cx.notify();
    return;
  }
  // 3. The command palette closes and the canvas takes the keyboard.
  if (palette().close()) {
    // The keys go back as at any close, then to the canvas.
    window.focus(focused_terminal_ ? focus_.input() : focus_.canvas());
    window.focus(focus_.canvas());
    cx.notify();
    return;
  }
  // 4. The arrangement library closes.
  if (library().shown()) {
    library().toggle();
    cx.notify();
    return;
  }
  // 5. The notice goes; the camera comes back from a focus, and then a
  //    gesture, a creation tool or the selection is dropped.
  clear_notice();
  controller_action(ctl::action::RestoreCamera{}, cx);
  controller_action(ctl::action::Cancel{}, cx);
}

}  // namespace korvale_desktop::canvas::surface
