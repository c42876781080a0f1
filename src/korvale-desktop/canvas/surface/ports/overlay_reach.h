// How an overlay's own handlers (its buttons, its fields, its timers) get
// back into the surface that shows it, without the overlay knowing the
// surface: the surface hands the overlay a Reach, and a handler calls
//
//   reach([&](Overlay& o) -> std::optional<Event> { return o.close(); }, window, app);
//
// which runs the step on the overlay inside the surface's update (the
// surface draws again after it) and routes the event the step returns.
// A background task gets back the same way, with a ReachBack as its
// Task::then handle.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gui/app.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {

template <class Overlay, class Event>
using OverlayStep = std::function<std::optional<Event>(Overlay&)>;

template <class Overlay, class Event>
using Reach = std::function<void(const OverlayStep<Overlay, Event>&, gui::Window&, gui::App&)>;

// A task's answer goes in through the reach, inside the window the task
// was started from while that window is open. Its continuation is handed
// the overlay, the answer and where to put the event it asks for:
//
//   task.then(ReachBack<Overlay, Event>{reach, &window},
//             [](Overlay& o, Answer a, std::optional<Event>& asked) { asked = o.take(a); });
template <class Overlay, class Event>
struct ReachBack {
  Reach<Overlay, Event> reach;
  gui::Window* window = nullptr;

  template <typename Fn>
  bool update(gui::App& app, Fn&& fn) const {
    const std::vector<gui::Window*> open = app.windows();
    if (!reach || std::find(open.begin(), open.end(), window) == open.end()) return false;
    reach(
        [&](Overlay& o) {
          std::optional<Event> asked;
          fn(o, asked);
          return asked;
        },
        *window, app);
    return true;
  }
};

}  // namespace korvale_desktop::canvas::surface
