// How an overlay's own handlers (its buttons, its fields, its timers) get
// back into the surface that shows it, without the overlay knowing the
// surface: the surface hands the overlay a Reach, and a handler calls
//
//   reach([&](Overlay& o) -> std::optional<Event> { return o.close(); }, window, app);
//
// which runs the step on the overlay inside the surface's update (the
// surface draws again after it) and routes the event the step returns.
#pragma once

#include <functional>
#include <optional>

#include "platform/gui/app.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {

template <class Overlay, class Event>
using OverlayStep = std::function<std::optional<Event>(Overlay&)>;

template <class Overlay, class Event>
using Reach = std::function<void(const OverlayStep<Overlay, Event>&, gui::Window&, gui::App&)>;

}  // namespace korvale_desktop::canvas::surface
