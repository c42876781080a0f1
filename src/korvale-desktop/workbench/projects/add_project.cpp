// Adding a project from the window: a folder of this computer chosen with
// the system's folder chooser, or a folder of a remote machine walked to in
// the folder browser, whose listings its host gives over the host wire.
// Neither blocks the UI thread: the chooser answers through the platform,
// a listing is awaited on the background executor.
#include <fmt/format.h>

#include "app_core/registry/folder_browse.h"
#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/workbench/projects/add_project.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::workbench {

namespace ops = app_core::registry_ops;
using Listing = machines::terminal_hub::Outcome<host_wire::directory::Listed>;

void ProjectAdder::add_project(gui::App& app) {
  gui::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.prompt = "Use this folder";
  // Each call asks on its own; the answer finds the adder only if the
  // window is still there.
  app.platform().prompt_for_paths(
      options, [back = back_, app = &app](std::optional<std::vector<std::filesystem::path>> answer) {
        auto folder = ops::chosen_folder(answer);
        if (!folder) return;
        // Posted: a platform may answer before prompt_for_paths returns,
        // inside this very update of the window.
        app->foreground().post([back, app, folder = std::move(*folder)] {
          back(*app, [&](ProjectAdder& adder, gui::App& in) { adder.add_project_folder(folder, in); });
        });
      });
}

void ProjectAdder::add_project_folder(const std::string& folder, gui::App& app) {
  auto made = ops::create_workspace(deps_.registry.document(), "", folder);
  if (!made) {
    workspace_refused(std::string(ops::text(made.error())), app);
    return;
  }
  workspace_made(*made, app);
  app.notify(deps_.window);
}

void ProjectAdder::workspace_made(const std::string& workspace, gui::App& app) {
  deps_.shown.set_window_notice(std::nullopt);
  deps_.registry.save();
  deps_.shown.open(workspace, "main", app);
}

void ProjectAdder::workspace_refused(std::string text, gui::App& app) {
  deps_.shown.set_window_notice(std::move(text));
  app.notify(deps_.window);
}

void ProjectAdder::begin_browse(ops::RemoteSpec remote, const machines::terminal_hub::TerminalHub& hub, gui::App& app) {
  gui::FocusHandle focus = app.focus_handle();
  browse_.reset();
  browse_.emplace(
      Browse{.remote = std::move(remote), .focus = focus, .hub = hub, .calls = hub, .serial = ++browse_serial_});
  deps_.focus_later(focus);
  browse_to(std::nullopt, std::nullopt, app);
}

void ProjectAdder::browse_to(std::optional<std::string> path, std::optional<std::string> enter, gui::App& app) {
  if (!browse_ || browse_->loading) return;
  browse_->loading = true;
  browse_->error.reset();
  auto answer = std::make_shared<sys::OneShot<Listing>>();
  browse_->calls.browse(std::move(path), std::move(enter), answer->sender());
  app.background().post([answer, back = back_, app = &app, serial = browse_->serial] {
    // A closed channel (the hub dropped the job) and silence both mean the
    // host cannot be asked now.
    auto got = answer->wait_for(kBrowseWait);
    Listing outcome = got ? std::move(*got) : Listing(std::unexpected(std::string(ops::kHostNotConnected)));
    app->foreground().post([back, app, serial, outcome = std::move(outcome)]() mutable {
      back(*app, [&](ProjectAdder& adder, gui::App& in) {
        if (adder.browse_ && adder.browse_->serial == serial) {
          adder.browse_->loading = false;
          if (outcome) {
            adder.browse_->listing = std::move(*outcome);
          } else {
            adder.browse_->error = std::move(outcome.error());
          }
        }
        in.notify(adder.deps_.window);
      });
    });
  });
  app.notify(deps_.window);
}

void ProjectAdder::finish_browse(gui::App& app) {
  if (!browse_) return;
  if (!browse_->listing) {
    app.notify(deps_.window);
    return;
  }
  ops::RemoteSpec remote = browse_->remote;
  remote.path = browse_->listing->directory;
  browse_.reset();
  auto made = ops::create_remote_workspace(deps_.registry.document(), remote);
  if (made) {
    workspace_made(*made, app);
  } else {
    workspace_refused(std::string(ops::text(made.error())), app);
  }
  app.notify(deps_.window);
}

void ProjectAdder::close_browse(gui::App& app) {
  browse_.reset();
  app.notify(deps_.window);
}

void ProjectAdder::retry_browse(gui::App& app) {
  if (!browse_) return;
  std::optional<std::string> shown;
  if (browse_->listing) shown = browse_->listing->directory;
  // Cuts short the hub's wait before its next connection attempt.
  browse_->hub.retry_now();
  browse_to(std::move(shown), std::nullopt, app);
}

}  // namespace korvale_desktop::workbench
