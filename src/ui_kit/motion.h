// Sheet motion: a sheet's open, leaving and gone state, the dismissal that
// waits for the exit animation before the sheet is forgotten, and the
// rise-and-fade itself.
//
//   struct Settings { ui_kit::motion::Sheet sheet; ... };
//   sheet.dismiss_and_forget(cx, [](Settings& s) -> auto& { return s.sheet; },
//                            [](Settings& s, auto&) { s.message.clear(); });
//   root = ui_kit::motion::sheet_motion(window, std::move(root), "settings",
//                                       sheet.state == SheetState::Leaving);
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/animation.h"
#include "platform/gui/window.h"

namespace ui_kit::motion {

enum class SheetState {
  Open,
  Leaving,
  Gone
};

// 180 ms, once, ease-out quintic; both directions use it.
gui::Animation arriving();

struct Sheet {
  uint64_t generation = 0;
  SheetState state = SheetState::Gone;

  void open() {
    state = SheetState::Open;
    ++generation;
  }

  // Starts the dismissal; `forget(view, cx)` runs once the sheet is gone,
  // unless it was opened or dismissed again meanwhile.
  template <typename T, typename Access, typename Forget>
  void dismiss_and_forget(gui::Cx<T>& cx, Access access, Forget forget) {
    if (state != SheetState::Open) return;
    uint64_t mine = ++generation;
    if (cx.app().reduced_motion()) {
      state = SheetState::Gone;
      cx.notify();
      cx.defer([forget](T& view, gui::Cx<T>& c) { forget(view, c); });
      return;
    }
    state = SheetState::Leaving;
    cx.notify();
    cx.spawn_after(arriving().duration, [mine, access, forget](T& view, gui::Cx<T>& c) {
        Sheet& s = access(view);
        if (s.generation != mine || s.state != SheetState::Leaving) return;
        s.state = SheetState::Gone;
        forget(view, c);
        c.notify();
      }).detach();
  }

  template <typename T, typename Access>
  void dismiss(gui::Cx<T>& cx, Access access) {
    dismiss_and_forget(cx, access, [](T&, gui::Cx<T>&) {});
  }
};

// The sheet's root in its arrive or leave animation: it rises 8 pixels
// while fading in, sinks while fading out, and takes no pointer input
// while leaving.
gui::Block sheet_motion(gui::Window& window, gui::Block element, const std::string& name, bool leaving);

}  // namespace ui_kit::motion
