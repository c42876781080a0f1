// Adding a project as the window makes it: a project made opens its
// workspace's main canvas.
#include "korvale-desktop/workbench/projects/add_project.h"

namespace korvale_desktop::workbench {

ProjectAdder make_projects(const WindowFaces& faces, const WindowPorts& ports) {
  return ProjectAdder(ProjectAdderDeps{.window = ports.window,
                                       .palette = ports.palette,
                                       .registry = faces.registry,
                                       .shown = faces.shown,
                                       .focus_later = ports.focus_later,
                                       .while_open = ports.while_open});
}

}  // namespace korvale_desktop::workbench
