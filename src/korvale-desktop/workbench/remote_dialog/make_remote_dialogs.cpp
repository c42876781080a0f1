#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"

namespace korvale_desktop::workbench {

RemoteDialogs make_remote_dialogs(RemoteDialogsDeps deps, const WindowPorts& ports) {
  deps.window = ports.window;
  deps.palette = ports.palette;
  deps.reach = ports.reach<RemoteDialogs>();
  return RemoteDialogs(std::move(deps));
}

}  // namespace korvale_desktop::workbench
