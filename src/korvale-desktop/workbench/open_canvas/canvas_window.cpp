// What the window itself asks of the canvas on show: its activation, its
// heartbeat and saving, the document writer's reports, its terminals after
// a wake, the surface in the canvas area with its notice, the palette and
// F6's stops. Each does nothing while no canvas is shown.
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/surface/usage/usage_port.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"

namespace korvale_desktop::workbench {

namespace {

const std::optional<std::string> kNoNotice;

}  // namespace

void CanvasOpener::set_window_active(bool active) {
  if (view_) view_->set_window_active(active);
}

std::chrono::milliseconds CanvasOpener::tick_shown(canvas::Clock::time_point now) {
  return view_ ? view_->periodic().tick(now) : canvas::kHeartbeat;
}

void CanvasOpener::flush_shown() {
  if (view_) (void)view_->saving().flush();
}

void CanvasOpener::writes_reported(const std::vector<store::WriteReport>& reports) {
  if (!view_) return;
  for (const auto& report : reports) view_->saving().write_reported(report);
}

void CanvasOpener::sync_shown_terminals() {
  if (view_) view_->agents().sync_terminals();
}

void CanvasOpener::refresh_shown(gui::App& app) {
  if (!view_) return;
  view_->periodic().refresh_terminals();
  if (surface_) surface_.update(app, [](canvas::surface::CanvasSurface&, auto& scx) { scx.notify(); });
}

std::optional<gui::Element> CanvasOpener::surface_element() const {
  if (!surface_) return std::nullopt;
  return gui::view(surface_);
}

const std::optional<std::string>& CanvasOpener::canvas_notice() const {
  return view_ ? view_->notice().text() : kNoNotice;
}

void CanvasOpener::open_palette(gui::Window& window, gui::App& app) {
  if (!surface_) return;
  surface_.update(app, [&window](canvas::surface::CanvasSurface& s, auto& scx) { s.open_palette(window, scx); });
}

std::vector<CanvasOpener::CanvasStop> CanvasOpener::canvas_stops(gui::App& app) const {
  std::vector<CanvasStop> stops;
  if (!surface_) return stops;
  const auto& surface = surface_.read(app);
  stops.push_back({surface.focus().canvas(), false});
  if (auto stop = surface.welcome_stop()) stops.push_back({*stop, true});
  if (auto stop = surface.needs_you_stop()) stops.push_back({*stop, true});
  stops.push_back({surface.focus().toolbar(), true});
  // The chip's handle is made at its first frame.
  if (const auto& usage = surface.ports().usage; usage && usage->state.chip_focus.valid()) {
    stops.push_back({usage->state.chip_focus, false});
  }
  return stops;
}

}  // namespace korvale_desktop::workbench
