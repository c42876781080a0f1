#pragma once

#include <functional>

#include "platform/gui/app.h"

// How a part of the main window gets back to itself later (a posted job, a
// field's event, a background task's answer) without holding the window:
// the window hands every part the same `WhileOpen`, which runs a job while
// the window lasts, on the UI thread, outside the window's own update; the
// part binds it to itself and to nothing else.
//
//   back_(app, [](WindowDialogs& d, gui::App& app) { d.resolve_quit(true, app); });
//   app.spawn_background(job).then(back_, [](WindowDialogs& d, R r, gui::App& app) {...});
namespace korvale_desktop::workbench {

using WhileOpen = std::function<void(gui::App&, std::function<void(gui::App&)>)>;

// A part that holds one cannot move: it points at the part.
template <typename Part>
class BackTo {
 public:
  BackTo(WhileOpen while_open, Part& part) : while_open_(std::move(while_open)), part_(&part) {}

  void operator()(gui::App& app, std::function<void(Part&, gui::App&)> fn) const {
    while_open_(app, [&](gui::App& in) { fn(*part_, in); });
  }
  // As gui::Task::then takes a weak handle.
  template <typename Fn>
  bool update(gui::App& app, Fn&& fn) const {
    bool ran = false;
    while_open_(app, [&](gui::App& in) {
      ran = true;
      fn(*part_, in);
    });
    return ran;
  }

 private:
  WhileOpen while_open_;
  Part* part_;
};

}  // namespace korvale_desktop::workbench
