#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"

namespace korvale_desktop::workbench {

RemoteDialogs make_remote_dialogs(const WindowFaces& faces, RemoteMachines& machines,
                                  std::optional<ProjectAdder>& projects, std::optional<Upkeep>& upkeep,
                                  const WindowPorts& ports) {
  return RemoteDialogs(RemoteDialogsDeps{.window = ports.window,
                                         .palette = ports.palette,
                                         .registry = faces.registry,
                                         .shown = faces.shown,
                                         .machines = machines,
                                         .projects = projects,
                                         .upkeep = upkeep,
                                         .audit = faces.audit,
                                         .focus_later = ports.focus_later,
                                         .while_open = ports.while_open});
}

}  // namespace korvale_desktop::workbench
