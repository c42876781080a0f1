#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/wake.h"
#include "platform/gui/app.h"
#include "ui_tokens/palette.h"

// What the main window hands every part it makes: the part's maker takes
// these and the slice of the window it needs, and returns the part.
//
//   sections.askpass.emplace(InPlace{[&] { return make_askpass(server, programs, ports); }});
namespace korvale_desktop::workbench {

struct WindowPorts {
  // The window's root entity, drawn again when a part changes.
  gui::EntityId window = 0;
  // Wakes the window (any thread).
  Wake wake;
  // A one-line notice for the user.
  std::function<void(std::string)> notice;
  // The palette as it is at each call: a theme change swaps it.
  std::function<const ui_tokens::Palette&()> palette;
  // Gives the keyboard to the handle once the window shows it.
  std::function<void(gui::FocusHandle)> focus_later;
  // Runs a job while the window lasts (UI thread, outside the window's
  // update): each part binds it to itself (back_to.h).
  WhileOpen while_open;
};

// Makes a part whose deps take the window and its way back from the ports,
// whatever `deps` held of them.
//
//   sections.upkeep.emplace(InPlace{[&] { return make_part<Upkeep>(UpkeepDeps{...}, ports); }});
template <typename Part, typename Deps>
Part make_part(Deps deps, const WindowPorts& ports) {
  deps.window = ports.window;
  deps.while_open = ports.while_open;
  return Part(std::move(deps));
}

// Makes a part straight in its slot from a maker that returns it: the
// result is built in place, so a part that cannot move (it owns threads)
// is returned by value too.
template <typename Make>
struct InPlace {
  Make make;
  operator std::invoke_result_t<Make&>() { return make(); }
};
template <typename Make>
InPlace(Make) -> InPlace<Make>;

}  // namespace korvale_desktop::workbench
