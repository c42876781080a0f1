// Self-update as the window follows it, from the window's start: the
// section with its notice, the state folder, and the check when the cloud
// service is known.
#include "account/addresses.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// Moves the updates out of the arguments, so it can run once for a given set of them; the cloud
// addresses are only read.
void Workbench::watch_updates(WorkbenchArgs& args, gui::Cx<Workbench>& cx) {
  sections_.updates.emplace(UpdateWatchDeps{.window = cx.entity_id(),
                                            .updates = std::move(args.updates),
                                            .notice =
                                                [this](std::string text, gui::App& app) {
                                                  // The sheet is looked up anew for each notice,
                                                  // because it may have been opened or closed since
                                                  // the last one. An open About sheet takes the text
                                                  // alone; otherwise it goes to the window.
                                                  const auto about = sections_.sheets->get<about::AboutSheet>();
                                                  if (about && about.read(app).is_open()) {
                                                    about.update(app, [&](about::AboutSheet& sheet, auto& scx) {
                                                      sheet.notice(std::move(text), scx);
                                                    });
                                                    return;
                                                  }
                                                  show_notice(std::move(text));
                                                  // Tells the app that the window's entity has
                                                  // changed, as the notice was set outside any update
                                                  // of it.
                                                  app.notify(self_.id());
                                                },
                                            .reach = window_ports(cx).reach<UpdateWatch>()});
  auto& updates = *sections_.updates->updates();
  // The flag is true when the folder was named from outside: a run with --state-dir has the origin
  // CommandLine and passes true.
  updates.set_state(root_.dir,
                    root_.origin == store::RootOrigin::Environment || root_.origin == store::RootOrigin::CommandLine);
  updates.set_views_wake(wake());
  // Done with or without a cloud service, and before the check below is started.
  cloud::updates::remove_installed_downloads(root_.dir);
  if (args.cloud) {
    sections_.updates->set_download_page(account::download_page_url(*args.cloud));
    // The download page is already set by now, so a service without an updates address still has
    // one; only the check is left out.
    if (auto address = account::updates_url(*args.cloud)) {
      cloud::updates::start(updates, {*address, root_.dir, desktop_id_}, sys::make_channel<bool>());
    }
  }
}

}  // namespace korvale_desktop::workbench
