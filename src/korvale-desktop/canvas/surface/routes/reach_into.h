// An overlay's way back into the surface: its step runs on the overlay
// `get` names, inside the surface's update, and `route` acts on the event
// it returns. The surface draws again after each step, or, for an overlay
// whose steps run on every pointer move and every frame's prepaint (the
// minimap), only when its route asks.
#pragma once

#include <functional>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

enum class Redraw {
  AfterEachStep,
  WhenRouteAsks
};

template <class Overlay, class Event, class Get, class Route>
Reach<Overlay, Event> reach_into(gui::Cx<CanvasSurface>& cx, Get get, Route route,
                                 Redraw redraw = Redraw::AfterEachStep) {
  return
      [weak = cx.weak(), get, route, redraw](const OverlayStep<Overlay, Event>& step, gui::Window& w, gui::App& app) {
        weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
          if (auto event = step(std::invoke(get, s))) route(s, *event, w, cx);
          if (redraw == Redraw::AfterEachStep) cx.notify();
        });
      };
}

}  // namespace korvale_desktop::canvas::surface
