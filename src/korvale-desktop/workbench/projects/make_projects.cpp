// Adding a project as the window makes it: a project made opens its
// workspace's main canvas.
#include "korvale-desktop/workbench/projects/add_project.h"

namespace korvale_desktop::workbench {

ProjectAdder make_projects(ProjectAdderSlice slice, const WindowPorts& ports) {
  return ProjectAdder(ProjectAdderDeps{.window = ports.window,
                                       .palette = ports.palette,
                                       .registry = std::move(slice.registry),
                                       .made = std::move(slice.made),
                                       .refused = std::move(slice.refused),
                                       .focus_later = std::move(slice.focus_later),
                                       .reach = ports.reach<ProjectAdder>()});
}

}  // namespace korvale_desktop::workbench
