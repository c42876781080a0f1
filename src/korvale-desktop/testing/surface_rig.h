// A canvas surface in a headless 1440 × 900 window over the in-process
// ports, for the surface's tests: the app with the icons and the canvas's
// key bindings (and the kit's text-field keys, for tests that type into a
// field over the canvas), the model port, the narrow ports' fakes, the
// surface and its window.
//
//   struct Harness : testing::SurfaceRig { using SurfaceRig::SurfaceRig; };
//   Harness h(canvas({terminal(1, "Shell", 96, 96, 480, 432)}));
//   h.win().key("tab");
//   EXPECT_EQ(h.view().notice(), ...);
//   EXPECT_EQ(h.node(1)->title, "Shell");
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::testing {

struct SurfaceOptions {
  bool text_fields = false;                      // bind the kit's text-field keys
  // The settings.json the rig's settings store is loaded from; none: one in
  // a fresh folder of the rig's own.
  std::optional<std::filesystem::path> settings;
};

struct SurfaceRig {
  explicit SurfaceRig(model::WorkspaceDocument doc, SurfaceOptions options = {})
      : port(std::make_shared<ModelPort>(std::move(doc))),
        needs_you(std::make_shared<NeedsYouFake>(port)),
        portals(std::make_shared<PortalPages>(port)) {
    settings_store =
        std::make_shared<desk::settings::Store>(options.settings ? options.settings->parent_path() : settings_dir.path());
    ui_kit::icon::Assets::install(t.app());
    canvas::surface::bind_keys(t.app());
    if (options.text_fields) ui_kit::text_field::bind_keys(t.app());
    surface = t.app().create<canvas::surface::CanvasSurface>(canvas::surface::SurfacePorts{.document = port,
                                                                                         .terminals = port,
                                                                                         .layers = layers,
                                                                                         .agents = agents,
                                                                                         .needs_you = needs_you,
                                                                                         .share = share,
                                                                                         .file_menu = file_menu,
                                                                                         .portals = portals,
                                                                                         .arrangements = arrangements,
                                                                                         .settings = settings_store});
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
  }
  canvas::surface::CanvasSurface& view() {
    return t.app().update(surface, [](canvas::surface::CanvasSurface& s, auto&) -> canvas::surface::CanvasSurface& {
      return s;
    });
  }
  gui::testing::TestWindow& win() { return *w; }
  // The canvas's node of that id; none when it is not there.
  const model::StoredNode* node(uint64_t n) { return port->doc().find_node(model::NodeId{n}); }
  // What the in-place title (or address) field holds, "<no field>" when
  // none is open.
  std::string title_field_text() {
    auto& s = view();
    return s.rename().title_field ? s.rename().title_field->read(t.app()).state.text : std::string("<no field>");
  }
  // Draws the next frame and runs what it set off.
  void redraw() {
    w->window().refresh();
    t.run_until_parked();
  }

  SurfaceRig(const SurfaceRig&) = delete;
  SurfaceRig& operator=(const SurfaceRig&) = delete;

  test_support::TempDir settings_dir;
  std::shared_ptr<desk::settings::Store> settings_store;
  gui::testing::TestApp t;
  std::shared_ptr<ModelPort> port;
  std::shared_ptr<LayerFake> layers = std::make_shared<LayerFake>();
  std::shared_ptr<AgentMenuFake> agents = std::make_shared<AgentMenuFake>();
  std::shared_ptr<NeedsYouFake> needs_you;
  std::shared_ptr<ShareRecorder> share = std::make_shared<ShareRecorder>();
  std::shared_ptr<FileMenuRecorder> file_menu = std::make_shared<FileMenuRecorder>();
  std::shared_ptr<PortalPages> portals;
  std::shared_ptr<ArrangementRecorder> arrangements = std::make_shared<ArrangementRecorder>();
  gui::Handle<canvas::surface::CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

}  // namespace korvale_desktop::testing
