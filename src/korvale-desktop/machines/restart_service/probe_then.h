#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "korvale-desktop/machines/restart_service/probe_answer.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"

// Looks at a terminal service off the UI thread and hands the answer back
// inside the window it was asked from, for any view:
//
//   task = restart_service::probe_then(cx, window, [hub] { return answer_of(hub.probe_service()); },
//       [](View& v, const ProbeAnswer& answer, gui::Window& w, std::optional<gui::FocusId> asked_focus,
//          gui::Cx<View>& cx) { ... });
//
// The continuation runs only while both the view and that window exist; it
// is given the focus the window had when the probe was asked for, so that it
// can tell whether the user moved on meanwhile. Dropping the task drops the
// answer.
namespace korvale_desktop::machines::restart_service {

template <typename View, typename Probe, typename Then>
gui::Task<void> probe_then(gui::Cx<View>& cx, gui::Window& window, Probe probe, Then then) {
  const std::optional<gui::FocusId> asked_focus = window.focused();
  gui::Window* asked_in = &window;
  return cx.spawn_background([probe = std::move(probe)]() -> ProbeAnswer { return probe(); })
      .then(cx.weak(), [asked_in, asked_focus, then = std::move(then)](View& view, ProbeAnswer answer,
                                                                        gui::Cx<View>& cx) mutable {
        for (gui::Window* open : cx.app().windows()) {
          if (open == asked_in) {
            then(view, answer, *open, asked_focus, cx);
            return;
          }
        }
      });
}

}  // namespace korvale_desktop::machines::restart_service
