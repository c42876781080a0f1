// A workbench rig that also reaches into the canvas surface, as the
// overlays' and sheets' tests do: a change made there, then the UI settled.
//
//   struct Rig : testing::WorkbenchSurfaceRig { Rig() { open({.canvas_keys = true}); } };
//   emitted<canvas::surface::OpenUsage>(rig);   // as the palette would ask
#pragma once

#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/workbench_rig.h"

namespace korvale_desktop::testing {

struct WorkbenchSurfaceRig : WorkbenchRig {
  template <typename F>
  void on_surface(F f) {
    using canvas::surface::CanvasSurface;
    bench().canvas_surface().update(t.app(), [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { f(s, w().window(), cx); });
    settle();
  }
};

// The surface sends `Request` up to the window, as its palette or keys do.
template <typename Request>
void emitted(WorkbenchSurfaceRig& rig) {
  rig.on_surface([](canvas::surface::CanvasSurface&, gui::Window&, auto& cx) { cx.emit(Request{}); });
}

}  // namespace korvale_desktop::testing
