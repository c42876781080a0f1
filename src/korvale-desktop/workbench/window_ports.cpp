// Each part's slot among the window's parts, by which its reach finds it.
#include "korvale-desktop/workbench/basics/window_ports.h"

#include "korvale-desktop/workbench/window_sections.h"

#include <tuple>

namespace korvale_desktop::workbench {

namespace {

// Each part's slot, found by its type.
constexpr auto kSlots = std::make_tuple(&WindowSections::updates, &WindowSections::askpass, &WindowSections::merge_test,
                                        &WindowSections::layer_actions, &WindowSections::remote_dialogs,
                                        &WindowSections::upkeep, &WindowSections::projects, &WindowSections::sidebar,
                                        &WindowSections::dialogs, &WindowSections::foot);

// Picks the slot at compile time: std::get by type needs exactly one entry of that type in kSlots,
// so a part missing there, or listed twice, does not compile.
template <typename Part>
std::optional<Part>& slot(WindowSections& all) {
  return all.*std::get<std::optional<Part> WindowSections::*>(kSlots);
}

}  // namespace

template <typename Part>
Reach<Part> WindowPorts::reach() const {
  // Captures its own copy of `sections`, not `this`, so a reach can outlive the WindowPorts it
  // came from, such as the local one in make_sections.
  return [sections = sections](gui::App& app, std::function<void(Part&, gui::App&)> fn) {
    // The slot is looked up at each call, so a reach may be taken before its part is made, but
    // must not be called until then: the optional is dereferenced unchecked.
    sections(app, [&](WindowSections& all, gui::App& in) { fn(*slot<Part>(all), in); });
  };
}

// The template's body is visible only here, so other files link against these instantiations; a
// new part needs a line here as well as its entry in kSlots.
template Reach<UpdateWatch> WindowPorts::reach() const;
template Reach<AskpassPrompts> WindowPorts::reach() const;
template Reach<MergeTestRun> WindowPorts::reach() const;
template Reach<LayerActions> WindowPorts::reach() const;
template Reach<RemoteDialogs> WindowPorts::reach() const;
template Reach<Upkeep> WindowPorts::reach() const;
template Reach<ProjectAdder> WindowPorts::reach() const;
template Reach<Sidebar> WindowPorts::reach() const;
template Reach<WindowDialogs> WindowPorts::reach() const;
template Reach<SidebarFoot> WindowPorts::reach() const;

}  // namespace korvale_desktop::workbench
