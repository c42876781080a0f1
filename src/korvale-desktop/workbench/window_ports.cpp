// Each part's slot among the window's parts, by which its reach finds it.
#include "korvale-desktop/workbench/basics/window_ports.h"

#include "korvale-desktop/workbench/window_sections.h"

namespace korvale_desktop::workbench {

namespace {

template <typename Part>
std::optional<Part>& slot(WindowSections& all);
template <>
std::optional<UpdateWatch>& slot(WindowSections& all) {
  return all.updates;
}
template <>
std::optional<AskpassPrompts>& slot(WindowSections& all) {
  return all.askpass;
}
template <>
std::optional<MergeTestRun>& slot(WindowSections& all) {
  return all.merge_test;
}
template <>
std::optional<LayerActions>& slot(WindowSections& all) {
  return all.layer_actions;
}
template <>
std::optional<RemoteDialogs>& slot(WindowSections& all) {
  return all.remote_dialogs;
}
template <>
std::optional<Upkeep>& slot(WindowSections& all) {
  return all.upkeep;
}
template <>
std::optional<ProjectAdder>& slot(WindowSections& all) {
  return all.projects;
}
template <>
std::optional<Sidebar>& slot(WindowSections& all) {
  return all.sidebar;
}
template <>
std::optional<WindowDialogs>& slot(WindowSections& all) {
  return all.dialogs;
}
template <>
std::optional<SidebarFoot>& slot(WindowSections& all) {
  return all.foot;
}

}  // namespace

template <typename Part>
Reach<Part> WindowPorts::reach() const {
  return [sections = sections](gui::App& app, std::function<void(Part&, gui::App&)> fn) {
    sections(app, [&](WindowSections& all, gui::App& in) { fn(*slot<Part>(all), in); });
  };
}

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
