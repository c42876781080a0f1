// The usage overlay at the canvas's bottom left: the chip, always drawn,
// and above it while open the panel with what the canvas gives for it. The
// surface keeps the panel's state: open or closed, where the keyboard goes
// and where it scrolls; nothing of it is saved, and a new canvas starts
// with it closed.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas_paint/usage_overlay.h"
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

void CanvasSurface::open_usage(bool running, gui::Cx<CanvasSurface>& cx) {
  usage_open = true;
  usage_from_palette = true;
  layer_menu_open = false;
  show_running = running;
  usage_focus_request = running ? UsageFocus::Running : UsageFocus::Panel;
  usage_scroll.set_offset({0, 0});
  cx.notify();
}

bool CanvasSurface::close_usage(gui::Cx<CanvasSurface>& cx) {
  if (!usage_open) return false;
  usage_open = false;
  show_running = false;
  usage_focus_request = UsageFocus::None;
  usage_scroll.set_offset({0, 0});
  cx.notify();
  return true;
}

void CanvasSurface::usage_chip_clicked(bool keyboard, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  layer_menu_open = false;
  if (usage_open) {
    close_usage(cx);
    // Closed from the keyboard on the chip, the keys stay on the chip.
    if (!(keyboard && window.is_focused(usage_focus.id()))) window.focus(canvas_focus);
  } else {
    usage_open = true;
    usage_from_palette = false;
    show_running = false;
    usage_focus_request = UsageFocus::Panel;
    usage_scroll.set_offset({0, 0});
  }
  cx.notify();
}

void CanvasSurface::usage_focus_step(gui::Window& window) {
  // A closed panel keeps nothing of the keyboard.
  if (!usage_open && window.contains_focused(usage_panel_focus.id())) {
    window.focus(usage_shown && !usage_from_palette ? usage_focus : canvas_focus);
  }
  const UsageFocus asked = std::exchange(usage_focus_request, UsageFocus::None);
  if (asked == UsageFocus::None || !usage_open) return;
  const gui::FocusHandle target = asked == UsageFocus::Running ? running_focus : usage_panel_focus;
  window.focus(target);
  // Once drawn, the keyboard moves on to the first control inside, and
  // never out of the panel.
  window.on_next_frame([target, panel = usage_panel_focus](gui::Window& w, gui::App&) {
    if (!w.is_focused(target.id())) return;
    w.focus_next();
    if (!w.contains_focused(panel.id())) w.focus(panel);
  });
  window.refresh();
}

std::optional<gui::Element> CanvasSurface::usage_view(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto pal = document_->palette();
  usage_shown = usage_port != nullptr;
  if (!usage_port) return std::nullopt;
  auto shown = std::make_optional(usage_port->usage(UsageAsk{.open = usage_open, .running_focus = running_focus}));
  // Each new summary once, for whoever follows the desktop's log.
  if (shown->summary != usage_said) {
    usage_said = shown->summary;
    diag::debug("canvas", "usage chip", {{"summary", usage_said}});
  }

  gui::Block column;
  column.id("usage-overlay").absolute().bottom(16).left(16).column().items_start().gap(6);
  if (usage_open) {
    const float height = area ? area->size.height : window.size().height;
    gui::Block panel = canvas_paint::usage_panel_frame(pal, usage_panel_focus, usage_scroll,
                                                       canvas_paint::usage_panel_height(height));
    const size_t parts = shown->parts.size();
    for (auto& part : shown->parts) panel.child(std::move(part));
    // Brought into view once it is there; while usage is still read the
    // request waits.
    if (show_running && shown->running_child && *shown->running_child < parts) {
      show_running = false;
      usage_scroll.scroll_to_item(*shown->running_child);
    }
    column.child(std::move(panel));
  }
  gui::Block chip = canvas_paint::usage_chip(shown->summary, pal, usage_focus);
  chip.tab_stop()
      .on_click(cx.listener([](CanvasSurface& s, const gui::ClickEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        s.usage_chip_clicked(e.is_keyboard, w, cx);
      }))
      .on_key_down(cx.listener([](CanvasSurface& s, const gui::KeyDownEvent& e, gui::Window& w,
                                  gui::Cx<CanvasSurface>& cx) {
        const auto& k = e.keystroke;
        if ((k.key != "enter" && k.key != "space") || k.modifiers.any()) return;
        if (!w.is_focused(s.usage_focus.id())) return;
        w.stop_propagation();
        s.usage_chip_clicked(true, w, cx);
      }));
  column.child(std::move(chip));
  return column;
}

}  // namespace korvale_desktop::canvas_surface
