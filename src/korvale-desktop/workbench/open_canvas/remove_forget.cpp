// Forgetting a canvas that left the sidebar: its terminals and bridge on
// the host that ran them, what the hub remembers of it, its document, its
// remote-sync file and its note folders here, and its layer state. What is
// quick runs at once; the host's answer is awaited in the background.
// Failures leave the item where it is and are logged, or, for the host,
// said in the notice.
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "app_core/registry/removal.h"
#include "app_core/remote_sync/remote_sync.h"
#include "diag/logging.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"
#include "platform/sys/channel.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::workbench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLog = "korvale_desktop::workbench";
constexpr auto kHostAnswer = 30s;
using Answer = machines::terminal_hub::Outcome<std::pair<std::uint32_t, bool>>;

void remove_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);  // a missing file is no failure
  if (ec) diag::warn(kLog, "removed canvas's file kept", {{"path", file.string()}, {"error", ec.message()}});
}

void remove_notes(const store::StateRoot& root, const model::registry::VirtualCanvas& canvas) {
  auto folder = root.workspaces().join_checked(canvas.storage_id);
  if (!folder) return;
  const fs::path notes = *folder / "notes";
  std::error_code ec;
  for (fs::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::lossy_utf8(it->path().filename().string());
    if (!app_core::registry_ops::canvas_note_entry(name, canvas.storage_canvas_id)) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) diag::warn(kLog, "removed canvas's notes kept", {{"error", removed.message()}});
  }
  // Each only when empty now.
  std::error_code ignored;
  fs::remove(notes, ignored);
  fs::remove(*folder, ignored);
}

// The hub's answer as the removal reads it: whether the host removed the
// canvas itself.
std::optional<std::string> unconfirmed(const std::optional<Answer>& answer, bool reached) {
  if (!answer) return app_core::registry_ops::removal_unconfirmed(std::nullopt, reached);
  if (!*answer) return app_core::registry_ops::removal_unconfirmed(std::unexpected(answer->error()), reached);
  return app_core::registry_ops::removal_unconfirmed((*answer)->second, reached);
}

}  // namespace

void CanvasOpener::forget(const model::registry::VirtualCanvas& canvas, gui::App& app) {
  // Nothing of it held unseen writes its files again.
  resumed_.close(canvas);
  // 1.-3. The hub of the host that ran it, what the hub last pushed for it,
  // and the host's own removal. Another machine is asked only over a hub
  // connected to it now: none is made, nor left dialling, for a canvas
  // that is going.
  std::optional<machines::terminal_hub::HostCalls> hub = deps_.hub;
  std::optional<std::string> host_id;
  // A canvas kept elsewhere reached its host if it agreed a copy with it
  // once (its sync file) or its hub was connected in this run.
  bool reached = true;
  if (canvas.remote_host) {
    const auto binding =
        model::workspace::RemoteBinding::for_address(*canvas.remote_host, canvas.storage_id, canvas.project_root);
    if (!app_core::remote_sync::kept_by_this_computer(binding)) {
      const auto& hubs = deps_.machines->hubs();
      const auto found = hubs.find(RemoteMachines::remote_target(binding));
      hub.reset();
      reached = false;
      if (found != hubs.end()) {
        found->second.forget_topologies(canvas.storage_id, canvas.storage_canvas_id);
        if (found->second.state().connected()) hub = found->second;
        const auto link = found->second.remote_link();
        reached = hub || (link && link->reconnecting);
      }
    }
    host_id = app_core::remote_sync::host_id(canvas.storage_id + ":" + canvas.storage_canvas_id);
  }
  auto answer = std::make_shared<sys::OneShot<Answer>>();
  if (hub) {
    hub->forget_topologies(canvas.storage_id, canvas.storage_canvas_id);
    hub->remove_canvas(std::move(host_id), canvas.storage_id, canvas.storage_canvas_id, answer->sender());
  } else {
    (void)answer->sender().send(std::unexpected(fmt::format("{} can't be reached now", *canvas.remote_host)));
  }
  // 4. Its document and remote-sync file.
  if (auto document = deps_.root.workspace_document(canvas.storage_id, canvas.storage_canvas_id)) {
    remove_file(*document);
    fs::path sync = *document;
    sync.replace_extension("sync");
    std::error_code ec;
    reached = reached || fs::exists(sync, ec);
    remove_file(sync);
  }
  // 5. Its note folders, and the folders around them once empty.
  remove_notes(deps_.root, canvas);
  // 6. Its merge-test checkout, then its layers, on a thread of their own.
  forget_layers(::layers::Layers(deps_.root.dir, canvas.storage_id, canvas.storage_canvas_id, canvas.project_root),
                deps_.threads);
  // 7.-8. The host's answer, awaited off the UI thread.
  app.spawn_background([answer] { return answer->wait_for(kHostAnswer); })
      .then(back_,
            [name = canvas.name, host = canvas.remote_host, reached](CanvasOpener& opener, std::optional<Answer> got,
                                                                     gui::App& app) {
              if (auto why = unconfirmed(got, reached)) {
                opener.deps_.notice = app_core::registry_ops::terminals_may_run(name, host, *why);
                diag::warn(kLog, "removed canvas's terminals not confirmed ended", {{"error", *why}});
              }
              // Its machine's hub goes unless another canvas uses it.
              opener.release_idle_hubs();
              app.notify(opener.deps_.window);
            })
      .detach();
}

}  // namespace korvale_desktop::workbench
