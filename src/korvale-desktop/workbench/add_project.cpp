// Adding a project from the window: a folder of this computer chosen with
// the system's folder chooser, or a folder of a remote machine walked to in
// the folder browser, whose listings its host gives over the host wire.
// Neither blocks the UI thread: the chooser answers through the platform,
// a listing is awaited on the background executor.
#include <fmt/format.h>

#include "app_core/registry/folder_browse.h"
#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace ops = app_core::registry_ops;
using Listing = machines::terminal_hub::Outcome<host_wire::directory::Listed>;

void Workbench::add_project(gui::Cx<Workbench>& cx) {
  gui::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.prompt = "Use this folder";
  // Each call asks on its own; the answer finds the workbench only if it is
  // still there.
  cx.app().platform().prompt_for_paths(
      options, [weak = self_, app = app_](std::optional<std::vector<std::filesystem::path>> answer) {
        auto folder = ops::chosen_folder(answer);
        if (!folder) return;
        // Posted: a platform may answer before prompt_for_paths returns,
        // inside this very update of the workbench.
        app->foreground().post([weak, app, folder = std::move(*folder)] {
          weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.add_project_folder(folder, cx); });
        });
      });
}

void Workbench::add_project_folder(const std::string& folder, gui::Cx<Workbench>& cx) {
  auto made = ops::create_workspace(registry_.document, "", folder);
  if (!made) {
    notice_ = std::string(ops::text(made.error()));
    cx.notify();
    return;
  }
  notice_.reset();
  save_registry();
  open_canvas(*made, "main", cx);
  cx.notify();
}

void Workbench::begin_browse(ops::RemoteSpec remote, machines::terminal_hub::TerminalHub hub, gui::Cx<Workbench>& cx) {
  gui::FocusHandle focus = cx.focus_handle();
  browse_.reset();
  browse_.emplace(
      Browse{.remote = std::move(remote), .focus = focus, .hub = std::move(hub), .serial = ++browse_serial_});
  focus_later(focus);
  browse_to(std::nullopt, std::nullopt, cx);
}

void Workbench::browse_to(std::optional<std::string> path, std::optional<std::string> enter, gui::Cx<Workbench>& cx) {
  if (!browse_ || browse_->loading) return;
  browse_->loading = true;
  browse_->error.reset();
  auto answer = std::make_shared<sys::OneShot<Listing>>();
  browse_->hub.job(machines::terminal_hub::job::Browse{std::move(path), std::move(enter), answer->sender()});
  cx.spawn_background([answer]() -> Listing {
      // A closed channel (the hub dropped the job) and silence both mean
      // the host cannot be asked now.
      auto got = answer->wait_for(kBrowseWait);
      if (!got) return std::unexpected(std::string(ops::kHostNotConnected));
      return std::move(*got);
    })
      .then(self_,
            [serial = browse_->serial](Workbench& wb, Listing outcome, gui::Cx<Workbench>& cx) {
              if (wb.browse_ && wb.browse_->serial == serial) {
                wb.browse_->loading = false;
                if (outcome) {
                  wb.browse_->listing = std::move(*outcome);
                } else {
                  wb.browse_->error = std::move(outcome.error());
                }
              }
              cx.notify();
            })
      .detach();
  cx.notify();
}

void Workbench::finish_browse(gui::Cx<Workbench>& cx) {
  if (!browse_) return;
  if (!browse_->listing) {
    cx.notify();
    return;
  }
  ops::RemoteSpec remote = browse_->remote;
  remote.path = browse_->listing->directory;
  browse_.reset();
  auto made = ops::create_remote_workspace(registry_.document, remote);
  if (made) {
    notice_.reset();
    save_registry();
    open_canvas(*made, "main", cx);
  } else {
    notice_ = std::string(ops::text(made.error()));
  }
  cx.notify();
}

void Workbench::close_browse(gui::Cx<Workbench>& cx) {
  browse_.reset();
  cx.notify();
}

void Workbench::retry_browse(gui::Cx<Workbench>& cx) {
  if (!browse_) return;
  std::optional<std::string> shown;
  if (browse_->listing) shown = browse_->listing->directory;
  // Cuts short the hub's wait before its next connection attempt.
  browse_->hub.job(machines::terminal_hub::job::Retry{});
  browse_to(std::move(shown), std::nullopt, cx);
}

}  // namespace korvale_desktop::workbench
