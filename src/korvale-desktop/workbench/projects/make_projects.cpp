// Adding a project, made at the window's start: a project made opens its
// workspace's main canvas.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_projects(gui::Cx<Workbench>& cx) {
  sections_.projects.emplace(ProjectAdderDeps{
      .window = cx.entity_id(),
      .palette = palette_now(),
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .made =
          [this](const std::string& workspace, gui::App& app) {
            notice_.reset();
            save_registry();
            gui::Cx<Workbench> own(app, self_);
            open_canvas(workspace, "main", own);
          },
      .refused =
          [this](std::string text, gui::App& app) {
            notice_ = std::move(text);
            app.notify(self_.id());
          },
      .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
      .reach = reach_to(&WindowSections::projects)});
}

}  // namespace korvale_desktop::workbench
