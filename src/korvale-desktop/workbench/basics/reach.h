#pragma once

#include <functional>

#include "platform/gui/app.h"

// How a section of the main window gets back to itself later (a posted
// job, a field's event, a background task's answer) without holding the
// window: the window hands it a reach that runs fn on the section while
// the window lasts, on the UI thread, outside the window's own update.
//
//   deps.reach(app, [](WindowDialogs& d, gui::App& app) { d.resolve_quit(true, app); });
//   app.spawn_background(job).then(ReachWeak<WindowDialogs>{reach}, [](WindowDialogs& d, R r, gui::App& app) {...});
namespace korvale_desktop::workbench {

template <typename Section>
using Reach = std::function<void(gui::App&, std::function<void(Section&, gui::App&)>)>;

// A reach as gui::Task::then takes a weak handle.
template <typename Section>
struct ReachWeak {
  Reach<Section> reach;
  template <typename Fn>
  bool update(gui::App& app, Fn&& fn) const {
    bool ran = false;
    reach(app, [&](Section& section, gui::App& in) {
      ran = true;
      fn(section, in);
    });
    return ran;
  }
};

}  // namespace korvale_desktop::workbench
