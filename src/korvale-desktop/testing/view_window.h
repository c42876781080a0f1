// The canvas view's surface in a headless window, as the desktop's window
// shows it: the real view behind the real port and terminals. A test's
// fixture derives from it, makes its view (its file in `temp`, on the
// worker-less `hub`) and calls show():
//
//   struct Window : testing::ViewWindow {
//     Window() { view = CanvasView::create(..., ViewDeps{.hub = hub.hub}); show(); }
//   };
#pragma once

#include <memory>
#include <optional>

#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::testing {

struct ViewWindowOptions {
  gui::Size size{1440, 900};
  ui_tokens::Palette palette = ui_tokens::Palette::dark();
  bool text_fields = false;  // the kit's text-field keys
  bool text_areas = false;   // the kit's text-area keys
};

struct ViewWindow {
  // Opens the window over `view` and draws its first frame.
  void show(ViewWindowOptions options = {}) {
    ui_kit::icon::Assets::install(t.app());
    canvas::surface::bind_keys(t.app());
    if (options.text_fields) ui_kit::text_field::bind_keys(t.app());
    if (options.text_areas) ui_kit::text_area_field::bind_keys(t.app());
    port = std::make_shared<canvas::ViewPort>(view, std::make_shared<const ui_tokens::Palette>(options.palette));
    surface = t.app().create<canvas::surface::CanvasSurface>(
        canvas::surface_ports(port, std::make_shared<canvas::HubTerminals>(view->shared_agents())));
    w.emplace(t.open_window(options.size, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    t.run_until_parked();
  }
  // Draws the next frame and runs what it set off.
  void redraw() {
    w->window().refresh();
    t.run_until_parked();
  }
  // The window point of a canvas point.
  gui::Point at(float x, float y) const {
    const auto p = view->controller().camera.to_screen({x, y});
    return {p.x, p.y};
  }

  test_support::TempDir temp;
  QuietHub hub = QuietHub::make();
  std::shared_ptr<canvas::CanvasView> view;
  gui::testing::TestApp t;
  std::shared_ptr<canvas::ViewPort> port;
  gui::Handle<canvas::surface::CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

}  // namespace korvale_desktop::testing
