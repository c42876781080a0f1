// The usage overlay at the canvas's bottom left: the chip, always drawn,
// and above it while open the panel with what the usage port gives for it.
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/usage/usage_paint.h"
#include "korvale-desktop/canvas/surface/usage/usage_port.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"

namespace korvale_desktop::canvas::surface::usage_panel {
namespace {

using Focus = UsageState::Focus;

void open_state(UsageState& u, bool from_palette, bool running, const gui::Window& window) {
  u.open = true;
  u.from_palette = from_palette;
  u.return_to = window.focus_to_return_to();
  u.show_running = running;
  u.focus_request = running ? Focus::Running : Focus::Panel;
  u.scroll.set_offset({0, 0});
}

void close_state(UsageState& u) {
  u.open = false;
  u.show_running = false;
  u.focus_request = Focus::None;
  u.scroll.set_offset({0, 0});
}

// Where the keys go when the panel closes: back where they were when it
// opened, the chip only when the keyboard was on it.
gui::FocusHandle return_focus(gui::FocusHandle canvas_focus, const UsageState& u) {
  return u.return_to ? gui::FocusHandle(*u.return_to) : canvas_focus;
}

}  // namespace

UsageOverlay::UsageOverlay(std::shared_ptr<UsagePort> port, std::shared_ptr<DocumentPort> document,
                           std::shared_ptr<cloud::telemetry::Telemetry> telemetry)
    : port_(std::move(port)), document_(std::move(document)), telemetry_(std::move(telemetry)) {}

void UsageOverlay::chip_clicked(bool keyboard, gui::Window& window) {
  if (!port_) return;
  UsageState& u = port_->state;
  if (u.open) {
    close_state(u);
    // Closed from the keyboard on the chip, the keys stay on the chip.
    if (!(keyboard && window.is_focused(u.chip_focus.id()))) window.focus(return_focus(canvas_focus, u));
  } else {
    open_state(u, false, false, window);
  }
}

bool UsageOverlay::open(bool running, const gui::Window& window) {
  if (!port_) return false;
  if (telemetry_) cloud::telemetry::record(*telemetry_, {.name = "usage_panel_opened", .fields = {}});
  open_state(port_->state, true, running, window);
  return true;
}

bool UsageOverlay::close() {
  if (!port_ || !port_->state.open) return false;
  close_state(port_->state);
  return true;
}

void UsageOverlay::focus_step(gui::Window& window) {
  if (!port_) return;
  UsageState& u = port_->state;
  // A closed panel keeps nothing of the keyboard.
  if (!u.open && u.panel_focus.valid() && window.contains_focused(u.panel_focus.id())) {
    window.focus(return_focus(canvas_focus, u));
  }
  const Focus asked = std::exchange(u.focus_request, Focus::None);
  if (asked == Focus::None || !u.open || !u.panel_focus.valid()) return;
  const gui::FocusHandle target = asked == Focus::Running ? u.running_focus : u.panel_focus;
  window.focus(target);
  // The panel itself takes the keyboard: its first control may lie below
  // the view, and moving there would scroll a panel that opens at the top.
  if (asked == Focus::Panel) return;
  // The running list, already scrolled into view once drawn, hands the
  // keyboard on to its first control, and never out of the panel.
  window.on_next_frame([target, panel = u.panel_focus](gui::Window& w, gui::App&) {
    if (!w.is_focused(target.id())) return;
    w.focus_next();
    if (!w.contains_focused(panel.id())) w.focus(panel);
  });
  window.refresh();
}

std::optional<gui::Element> UsageOverlay::view(std::optional<float> height, gui::Window& window, gui::App& app) {
  if (!port_) return std::nullopt;
  UsageState& u = port_->state;
  if (!u.chip_focus.valid()) {
    u.chip_focus = app.focus_handle();
    u.panel_focus = app.focus_handle();
    u.running_focus = app.focus_handle();
    // Opened before the first render: the keyboard follows at the next.
    if (u.open) window.refresh();
  }
  u.shown = true;
  const auto pal = document_->palette();
  UsageShown shown = port_->usage(UsageAsk{.open = u.open, .running_focus = u.running_focus});
  // Each new summary once, for whoever follows the desktop's log.
  if (shown.summary != u.said) {
    u.said = shown.summary;
    diag::debug("canvas", "usage chip", {{"summary", u.said}});
  }

  gui::Block column;
  column.id("usage-overlay").absolute().bottom(16).left(16).column().items_start().gap(6);
  if (u.open) {
    gui::Block panel =
        usage_panel_frame(pal, u.panel_focus, u.scroll, usage_panel_height(height.value_or(window.size().height)));
    const size_t parts = shown.parts.size();
    for (auto& part : shown.parts) panel.child(std::move(part));
    // Brought into view once it is there; while usage is still read the
    // request waits.
    if (u.show_running && shown.running_child && *shown.running_child < parts) {
      u.show_running = false;
      u.scroll.scroll_to_item(*shown.running_child);
    }
    column.child(std::move(panel));
  }
  gui::Block chip = usage_chip(shown.summary, pal, u.chip_focus);
  chip.tab_stop()
      .on_click([reach = reach](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
        if (!reach) return;
        reach(
            [&](UsageOverlay& o) -> std::optional<ChipPressed> {
              if (!o.port_) return std::nullopt;
              o.chip_clicked(e.is_keyboard, w);
              return ChipPressed{};
            },
            w, app);
      })
      .on_key_down([reach = reach](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        const auto& k = e.keystroke;
        if ((k.key != "enter" && k.key != "space") || k.modifiers.any() || !reach) return;
        reach(
            [&](UsageOverlay& o) -> std::optional<ChipPressed> {
              if (!o.port_ || !w.is_focused(o.port_->state.chip_focus.id())) return std::nullopt;
              w.stop_propagation();
              o.chip_clicked(true, w);
              return ChipPressed{};
            },
            w, app);
      });
  column.child(std::move(chip));
  return column;
}

void UsageOverlay::say_about_caps(std::string text) {
  if (port_) port_->say_about_caps(std::move(text));
}

bool UsageOverlay::caps_shown() const { return port_ && port_->state.open; }

}  // namespace korvale_desktop::canvas::surface::usage_panel
