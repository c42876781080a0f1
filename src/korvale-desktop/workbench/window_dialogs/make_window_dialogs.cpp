// The sidebar and the window's dialogs made at the window's start.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_sidebar(gui::Cx<Workbench>& cx) {
  // Its layout as the settings left it.
  sections_.sidebar.emplace(cx.app(), sidebar_deps(cx));
}

void Workbench::make_window_dialogs(gui::Cx<Workbench>& cx) {
  sections_.dialogs.emplace(cx.app(), WindowDialogsDeps{
      .window = cx.entity_id(),
      .hub = hub_,
      .state_dir = root_.dir,
      .palette = palette_now(),
      .notice = [this](std::string text) { show_notice(std::move(text)); },
      .canvas_focus = [this](gui::App& app) { return canvas_focus(app); },
      .running_agents = [this] { return census_.running(); },
      .reach = reach_to(&WindowSections::dialogs)});
}

}  // namespace korvale_desktop::workbench
