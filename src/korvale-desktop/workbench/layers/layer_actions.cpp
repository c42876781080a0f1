// The window's answer to the canvas's layer actions. Refusals come
// first; switch, archive, restore and the removal of a failed layer run at
// once on the UI thread; creating a layer runs in the background. Every
// successful change of the active layer or of the list reopens the canvas
// so that its document, terminals and chips follow; a failure is the
// canvas's one-line notice. The review, the commit, the pull request and
// the merge test run off the UI thread (layer_review_actions.cpp,
// merge_test_run.cpp).
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/workbench/layer_actions.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
namespace la = canvas::surface::layer_action;
using ::layers::manifest::LayerLifecycle;

constexpr std::string_view kRemoteRefusal =
    "Reviews, merge tests and pull requests run on this computer; this project is on a remote host";
constexpr std::string_view kAgentsRunning = "Stop the agents in this layer before archiving it";

// Removes the canvas's merge-test checkout on a thread of `threads`, once
// no layer but the base is left for a merge test to test.
void drop_scratch_when_unused(const ::layers::Layers& layers, sys::ThreadSet& threads) {
  auto manifest = layers.manifest();
  if (!manifest) return;
  for (const auto& record : manifest->layers) {
    if (record.id != "base" && record.lifecycle == LayerLifecycle::Available) return;
  }
  (void)threads.spawn("korvale-scratch", [layers] {
    if (auto removed = layers.remove_scratch(); !removed) {
      diag::warn(kLog, "merge test checkout kept", {{"error", removed.error().text()}});
    }
  });
}

}  // namespace

void LayerActions::layer_action(canvas::surface::LayerAction action, gui::App& app) {
  auto opened = deps_.open_layers();
  const auto& open_entry = deps_.open_entry();
  const auto& slot = deps_.merge_test_slot;
  if (!opened) return;  // no canvas shown: dropped without a word
  const ::layers::Layers& layers = *opened;
  const bool remote = open_entry && open_entry->remote_host.has_value();

  const bool review_kind = std::holds_alternative<la::Review>(action) || std::holds_alternative<la::CommitAll>(action) ||
                           std::holds_alternative<la::OpenPullRequest>(action) ||
                           std::holds_alternative<la::TestMerge>(action);
  if (review_kind && remote) {
    deps_.notice(std::string(kRemoteRefusal), app);
    return;
  }
  const bool changes_list = std::holds_alternative<la::Archive>(action) ||
                            std::holds_alternative<la::Restore>(action) ||
                            std::holds_alternative<la::RemoveFailed>(action);
  if (changes_list && open_entry && slot->busy(open_entry->storage_id, open_entry->storage_canvas_id)) {
    deps_.notice("Stop the merge test first: it is testing this canvas's layers", app);
    return;
  }

  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::Switch>) {
          if (auto done = layers.switch_to(a.layer); !done) return deps_.notice(done.error().text(), app);
          deps_.reopen(app);
        } else if constexpr (std::is_same_v<A, la::Restore>) {
          if (auto done = layers.restore(a.layer); !done) return deps_.notice(done.error().text(), app);
          deps_.reopen(app);
        } else if constexpr (std::is_same_v<A, la::RemoveFailed>) {
          if (auto done = layers.remove_failed(a.layer); !done) return deps_.notice(done.error().text(), app);
          deps_.reopen(app);
        } else if constexpr (std::is_same_v<A, la::Archive>) {
          archive_layer(layers, a.layer, app);
        } else if constexpr (std::is_same_v<A, la::Create>) {
          create_layer(std::move(a.name), std::move(a.branch), app);
        } else if constexpr (std::is_same_v<A, la::StopMergeTest>) {
          if (slot->request_stop()) deps_.notice("Stopping the merge test…", app);
        } else if constexpr (std::is_same_v<A, la::TestMerge>) {
          deps_.test_merge(a.layer, app);
        } else if constexpr (std::is_same_v<A, la::Review>) {
          auto manifest = layers.manifest();
          if (!manifest) return deps_.notice(manifest.error().text(), app);
          review_layer(std::move(*manifest), a.layer, app);
        } else {
          // Commit and pull request name a layer of the manifest, or do
          // nothing at all.
          auto manifest = layers.manifest();
          if (!manifest) return;
          const auto* record = manifest->layer(a.layer);
          if (!record) return;
          if constexpr (std::is_same_v<A, la::CommitAll>) {
            commit_layer(*record, app);
          } else {
            open_pull_request(*record, open_entry ? open_entry->project_root : std::string(), app);
          }
        }
      },
      static_cast<canvas::surface::LayerAction::variant&>(action));
}

void LayerActions::archive_layer(const ::layers::Layers& layers, const std::string& id, gui::App& app) {
  const auto& open_entry = deps_.open_entry();
  if (id == "base") return;
  // A hub that does not answer within 3 s counts as running, so agents are
  // never cut off by an archive: the stricter of the two readings.
  if (!open_entry) return;
  const std::string key = canvas::layer_bridge_key(*open_entry, canvas::OpenedLayer{id, {}, {}});
  if (deps_.hub.any_running(key)) return deps_.notice(std::string(kAgentsRunning), app);
  // The base is shown first; should that fail, nothing is archived, yet the
  // clean-up check and the reopening still happen.
  std::optional<std::string> failure;
  if (auto shown = layers.switch_to("base"); !shown) {
    failure = shown.error().text();
  } else if (auto archived = layers.archive(id, false); !archived) {
    failure = archived.error().text();
  }
  drop_scratch_when_unused(layers, threads_);
  deps_.reopen(app);
  if (failure) deps_.notice(std::move(*failure), app);
}

}  // namespace korvale_desktop::workbench
