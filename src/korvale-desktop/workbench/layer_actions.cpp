// The workbench's answer to the canvas's layer actions. Refusals come
// first; switch, archive, restore and the removal of a failed layer run at
// once on the UI thread; creating a layer runs in the background. Every
// successful change of the active layer or of the list reopens the canvas
// so that its document, terminals and chips follow; a failure is the
// canvas's one-line notice.
#include <thread>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
namespace la = canvas_surface::layer_action;
using ::layers::manifest::LayerLifecycle;

constexpr std::string_view kRemoteRefusal =
    "Reviews, merge tests and pull requests run on this computer; this project is on a remote host";
constexpr std::string_view kAgentsRunning = "Stop the agents in this layer before archiving it";

// Whether a merge test of this canvas runs. The merge test is not in this
// build, so none ever does; archive, restore and removal keep their place
// for the refusal "Stop the merge test first: it is testing this canvas's
// layers".
bool merge_test_busy(const ::layers::Layers&) { return false; }

// The review, the commit, the pull request and the merge test belong to
// the layer review, which this build does not have yet.
std::string later_build(const canvas_surface::LayerAction& action) {
  if (std::holds_alternative<la::Review>(action)) return "Reviewing a layer comes in a later build of Korvale";
  if (std::holds_alternative<la::CommitAll>(action)) return "Committing a layer's changes comes in a later build of Korvale";
  if (std::holds_alternative<la::OpenPullRequest>(action)) return "Pull requests come in a later build of Korvale";
  return "The merge test comes in a later build of Korvale";
}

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

void Workbench::layer_action(canvas_surface::LayerAction action, gui::Cx<Workbench>& cx) {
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
  if (changes_list && merge_test_busy(layers)) {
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
          // No merge test runs in this build, so there is none to stop.
        } else {
          // Commit and pull request name a layer of the manifest, or do
          // nothing at all.
          if constexpr (std::is_same_v<A, la::CommitAll> || std::is_same_v<A, la::OpenPullRequest>) {
            auto manifest = layers.manifest();
            if (!manifest || !manifest->layer(a.layer)) return;
          }
          layer_notice(later_build(action), cx);
        }
      },
      static_cast<canvas_surface::LayerAction::variant&>(action));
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
