// The workbench's answer to the canvas's layer actions. Refusals come
// first; switch, archive, restore and the removal of a failed layer run at
// once on the UI thread; creating a layer runs in the background. Every
// successful change of the active layer or of the list reopens the canvas
// so that its document, terminals and chips follow; a failure is the
// canvas's one-line notice. The review, the commit, the pull request and
// the merge test run off the UI thread (layer_review_actions.cpp,
// merge_test_run.cpp).
#include <thread>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
namespace la = canvas::surface::layer_action;
using ::layers::manifest::LayerLifecycle;

constexpr std::string_view kRemoteRefusal =
    "Reviews, merge tests and pull requests run on this computer; this project is on a remote host";
constexpr std::string_view kAgentsRunning = "Stop the agents in this layer before archiving it";

// Removes the canvas's merge-test checkout on a thread of its own, once no
// layer but the base is left for a merge test to test.
void drop_scratch_when_unused(const ::layers::Layers& layers) {
  auto manifest = layers.manifest();
  if (!manifest) return;
  for (const auto& record : manifest->layers) {
    if (record.id != "base" && record.lifecycle == LayerLifecycle::Available) return;
  }
  std::thread([layers] {
    if (auto removed = layers.remove_scratch(); !removed) {
      diag::warn(kLog, "merge test checkout kept", {{"error", removed.error().text()}});
    }
  }).detach();
}

}  // namespace

void Workbench::layer_action(canvas::surface::LayerAction action, gui::Cx<Workbench>& cx) {
  auto opened = open_layers();
  if (!opened) return;  // no canvas shown: dropped without a word
  const ::layers::Layers& layers = *opened;
  const bool remote = open_entry_ && open_entry_->remote_host.has_value();

  const bool review_kind = std::holds_alternative<la::Review>(action) || std::holds_alternative<la::CommitAll>(action) ||
                           std::holds_alternative<la::OpenPullRequest>(action) ||
                           std::holds_alternative<la::TestMerge>(action);
  if (review_kind && remote) {
    layer_notice(std::string(kRemoteRefusal), cx);
    return;
  }
  const bool changes_list = std::holds_alternative<la::Archive>(action) ||
                            std::holds_alternative<la::Restore>(action) ||
                            std::holds_alternative<la::RemoveFailed>(action);
  if (changes_list && open_entry_ && merge_test_slot_->busy(open_entry_->storage_id, open_entry_->storage_canvas_id)) {
    layer_notice("Stop the merge test first: it is testing this canvas's layers", cx);
    return;
  }

  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::Switch>) {
          if (auto done = layers.switch_to(a.layer); !done) return layer_notice(done.error().text(), cx);
          reopen_canvas(cx);
        } else if constexpr (std::is_same_v<A, la::Restore>) {
          if (auto done = layers.restore(a.layer); !done) return layer_notice(done.error().text(), cx);
          reopen_canvas(cx);
        } else if constexpr (std::is_same_v<A, la::RemoveFailed>) {
          if (auto done = layers.remove_failed(a.layer); !done) return layer_notice(done.error().text(), cx);
          reopen_canvas(cx);
        } else if constexpr (std::is_same_v<A, la::Archive>) {
          archive_layer(layers, a.layer, cx);
        } else if constexpr (std::is_same_v<A, la::Create>) {
          create_layer(std::move(a.name), std::move(a.branch), cx);
        } else if constexpr (std::is_same_v<A, la::StopMergeTest>) {
          if (merge_test_slot_->request_stop()) layer_notice("Stopping the merge test…", cx);
        } else if constexpr (std::is_same_v<A, la::TestMerge>) {
          test_merge(a.layer, cx);
        } else if constexpr (std::is_same_v<A, la::Review>) {
          auto manifest = layers.manifest();
          if (!manifest) return layer_notice(manifest.error().text(), cx);
          review_layer(std::move(*manifest), a.layer, cx);
        } else {
          // Commit and pull request name a layer of the manifest, or do
          // nothing at all.
          auto manifest = layers.manifest();
          if (!manifest) return;
          const auto* record = manifest->layer(a.layer);
          if (!record) return;
          if constexpr (std::is_same_v<A, la::CommitAll>) {
            commit_layer(*record, cx);
          } else {
            open_pull_request(*record, open_entry_ ? open_entry_->project_root : std::string(), cx);
          }
        }
      },
      static_cast<canvas::surface::LayerAction::variant&>(action));
}

void Workbench::archive_layer(const ::layers::Layers& layers, const std::string& id, gui::Cx<Workbench>& cx) {
  if (id == "base") return;
  // A hub that does not answer within 3 s counts as running, so agents are
  // never cut off by an archive: the stricter of the two readings.
  if (!open_entry_) return;
  const std::string key = canvas::layer_bridge_key(*open_entry_, canvas::OpenedLayer{id, {}, {}});
  if (hub_.any_running(key)) return layer_notice(std::string(kAgentsRunning), cx);
  // The base is shown first; should that fail, nothing is archived, yet the
  // clean-up check and the reopening still happen.
  std::optional<std::string> failure;
  if (auto shown = layers.switch_to("base"); !shown) {
    failure = shown.error().text();
  } else if (auto archived = layers.archive(id, false); !archived) {
    failure = archived.error().text();
  }
  drop_scratch_when_unused(layers);
  reopen_canvas(cx);
  if (failure) layer_notice(std::move(*failure), cx);
}

}  // namespace korvale_desktop::workbench
