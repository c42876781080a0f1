// Self-update as the window follows it from its start: the state folder,
// downloads already installed cleared away, and the check when the cloud
// service is known.
#include "account/addresses.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/workbench/self_update/update_watch.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::workbench {

UpdateWatch make_updates(UpdateWatchSlice slice, const WindowPorts& ports) {
  auto& updates = *slice.updates;
  updates.set_state(slice.root.dir, slice.root.origin == store::RootOrigin::Environment ||
                                        slice.root.origin == store::RootOrigin::CommandLine);
  updates.set_views_wake(ports.wake);
  cloud::updates::remove_installed_downloads(slice.root.dir);
  UpdateWatchDeps deps{.window = ports.window,
                       .updates = std::move(slice.updates),
                       .sheets = slice.sheets,
                       .shown = slice.shown,
                       .while_open = ports.while_open};
  if (slice.cloud) {
    deps.download_page = account::download_page_url(*slice.cloud);
    if (auto address = account::updates_url(*slice.cloud)) {
      cloud::updates::start(updates, {*address, slice.root.dir, slice.desktop_id}, sys::make_channel<bool>());
    }
  }
  return UpdateWatch(std::move(deps));
}

}  // namespace korvale_desktop::workbench
