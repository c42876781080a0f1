/*
 * Gathers what the remote dialogs need from the window's faces and ports and the machines they
 * share, and builds RemoteDialogs from it; the project adder and upkeep go in beside that bundle,
 * each in its own holder.
 */
#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"

namespace korvale_desktop::workbench {

RemoteDialogs make_remote_dialogs(const WindowFaces& faces, RemoteMachines& machines,
                                  SectionMade<ProjectAdder>& projects_made, SectionMade<Upkeep>& upkeep_made,
                                  const WindowPorts& ports) {
  // The designated initialisers have to follow the order in which RemoteDialogsDeps declares its
  // members.
  return RemoteDialogs(RemoteDialogsDeps{.window = ports.window,
                                         .palette = ports.palette,
                                         .registry = faces.registry,
                                         .shown = faces.shown,
                                         .machines = machines,
                                         .audit = faces.audit,
                                         .focus_later = ports.focus_later,
                                         .while_open = ports.while_open},
                       projects_made, upkeep_made);
}

}  // namespace korvale_desktop::workbench
