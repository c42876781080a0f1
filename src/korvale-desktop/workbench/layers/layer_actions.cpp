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
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/census/running_row.h"
#include "korvale-desktop/workbench/layers/layer_actions.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
namespace la = canvas::surface::layer_action;
using ::layers::manifest::LayerLifecycle;

constexpr std::string_view kRemoteRefusal =
    "Reviews, merge tests and pull requests run on this computer; this project is on a remote host";
constexpr std::string_view kAgentsRunning = "Stop the agents in this layer before archiving it";
constexpr std::string_view kDidNotStop =
    "The agents of this layer did not stop; archive it again once they have, or stop them from the usage panel";

using machines::terminal_hub::RunningTerminal;

// How the offer names one running terminal: its node's title and its
// program, as the canvas shows them.
std::string named(const RunningTerminal& running, const model::WorkspaceDocument* shown) {
  const std::string kind = running.agent ? crew::census::kind_label(*running.agent) : std::string("Terminal");
  const auto node = crew::census::node_of(running.peer_id);
  const model::StoredNode* stored = shown && node ? shown->find_node(model::NodeId{*node}) : nullptr;
  if (!stored || stored->title.empty()) return kind;
  return fmt::format("{} ({})", stored->title, kind);
}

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
  auto opened = deps_.shown.open_layers();
  const auto& open_entry = deps_.shown.open_entry();
  const auto& slot = deps_.merge_test_slot;
  if (!opened) return;  // no canvas shown: dropped without a word
  const ::layers::Layers& layers = *opened;
  const bool remote = open_entry && open_entry->remote_host.has_value();

  const bool review_kind =
      std::holds_alternative<la::Review>(action) || std::holds_alternative<la::CommitAll>(action) ||
      std::holds_alternative<la::OpenPullRequest>(action) || std::holds_alternative<la::TestMerge>(action);
  if (review_kind && remote) {
    deps_.shown.layer_notice(std::string(kRemoteRefusal), app);
    return;
  }
  const bool changes_list = std::holds_alternative<la::Archive>(action) ||
                            std::holds_alternative<la::Restore>(action) ||
                            std::holds_alternative<la::RemoveFailed>(action);
  if (changes_list && open_entry && slot->busy(open_entry->storage_id, open_entry->storage_canvas_id)) {
    deps_.shown.layer_notice("Stop the merge test first: it is testing this canvas's layers", app);
    return;
  }

  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::Switch>) {
          if (auto done = layers.switch_to(a.layer); !done) return deps_.shown.layer_notice(done.error().text(), app);
          deps_.shown.reopen(app);
        } else if constexpr (std::is_same_v<A, la::Restore>) {
          restore_layer(layers, a.layer, app);
        } else if constexpr (std::is_same_v<A, la::RemoveFailed>) {
          if (auto done = layers.remove_failed(a.layer); !done)
            return deps_.shown.layer_notice(done.error().text(), app);
          deps_.shown.reopen(app);
        } else if constexpr (std::is_same_v<A, la::Archive>) {
          archive_layer(layers, a.layer, app);
        } else if constexpr (std::is_same_v<A, la::Create>) {
          create_layer(std::move(a.name), std::move(a.branch), app);
        } else if constexpr (std::is_same_v<A, la::StopMergeTest>) {
          if (slot->request_stop()) inform("Stopping the merge test…", app);
        } else if constexpr (std::is_same_v<A, la::TestMerge>) {
          deps_.merge_test.test_merge(a.layer, app);
        } else if constexpr (std::is_same_v<A, la::Review>) {
          auto manifest = layers.manifest();
          if (!manifest) return deps_.shown.layer_notice(manifest.error().text(), app);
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

void LayerActions::archive_layer(const ::layers::Layers& layers, const std::string& id, gui::App& app,
                                 const std::vector<RunningTerminal>& stopped) {
  const auto& open_entry = deps_.shown.open_entry();
  if (id == "base") return;
  // A hub that does not answer within 3 s counts as running, so agents are
  // never cut off by an archive: the stricter of the two readings.
  if (!open_entry) return;
  const std::string key = canvas::layer_bridge_key(*open_entry, canvas::OpenedLayer{id, {}, {}});
  auto running = deps_.hub.running_in(key);
  if (!running) return deps_.shown.layer_notice(std::string(kAgentsRunning), app);
  if (!running->empty()) {
    const bool only_stopped = std::ranges::all_of(
        *running, [&](const RunningTerminal& r) { return std::ranges::find(stopped, r) != stopped.end(); });
    if (!stopped.empty() && only_stopped) return deps_.shown.layer_notice(std::string(kDidNotStop), app);
    return offer_stop(layers, id, std::move(*running), app);
  }
  // The base is shown first; should that fail, nothing is archived, yet the
  // clean-up check and the reopening still happen.
  std::optional<std::string> failure;
  if (auto shown = layers.switch_to("base"); !shown) {
    failure = shown.error().text();
  } else if (auto archived = layers.archive(id, false); !archived) {
    failure = archived.error().text();
  }
  drop_scratch_when_unused(layers, threads_);
  deps_.shown.reopen(app);
  if (failure) deps_.shown.layer_notice(std::move(*failure), app);
}

void LayerActions::inform(std::string text, gui::App& app) {
  if (!deps_.shown.acts().on_show()) return deps_.shown.layer_notice(std::move(text), app);
  deps_.shown.acts().show_passing(std::move(text));
  app.notify(deps_.window);
}

void LayerActions::restore_layer(const ::layers::Layers& layers, const std::string& id, gui::App& app) {
  if (auto done = layers.restore(id); !done) return deps_.shown.layer_notice(done.error().text(), app);
  // The layer asked back is the one shown, as a switch to it would. Should
  // that fail, it stays restored in the list, and the notice says so.
  std::optional<std::string> failure;
  if (auto shown = layers.switch_to(id); !shown) {
    std::string name = id;
    if (auto manifest = layers.manifest()) {
      if (const auto* record = manifest->layer(id)) name = record->display_name;
    }
    failure = fmt::format("{} was restored, but could not be shown: {}", name, shown.error().text());
  }
  deps_.shown.reopen(app);
  if (failure) deps_.shown.layer_notice(std::move(*failure), app);
}

void LayerActions::offer_stop(const ::layers::Layers& layers, const std::string& id,
                              std::vector<RunningTerminal> running, gui::App& app) {
  const model::WorkspaceDocument* shown = deps_.shown.acts().document();
  if (!shown) return deps_.shown.layer_notice(std::string(kAgentsRunning), app);
  std::string name = id;
  if (auto manifest = layers.manifest()) {
    if (const auto* record = manifest->layer(id)) name = record->display_name;
  }
  // The canvas shows the layer being archived: its nodes name the agents.
  std::string agents;
  for (size_t i = 0; i < running.size(); ++i) {
    agents += (i == 0 ? "" : i + 1 == running.size() ? " and " : ", ") + named(running[i], shown);
  }
  const size_t n = running.size();
  auto answered = [back = back_, app = &app, layers, id, running](bool yes) {
    if (!yes) return;
    // Answered from inside the canvas's own update: the window goes on
    // after it.
    app->foreground().post([back, app, layers, id, running] {
      back(*app, [&](LayerActions& actions, gui::App& in) { actions.stop_then_archive(layers, id, running, in); });
    });
  };
  deps_.shown.acts().ask(canvas::Pending{
      .title = fmt::format("Stop {} in {} and archive it?",
                           n == 1 ? std::string("its agent") : fmt::format("its {} agents", n), name),
      .detail = fmt::format("{} {} in this layer. Stopping ends whatever {} doing; the layer's work stays in its "
                            "branch, and Restore in the layer menu brings it back.",
                            agents, n == 1 ? "runs" : "run", n == 1 ? "it is" : "they are"),
      .accept_label = "Stop and archive",
      .action = canvas::pending_action::Answer{std::move(answered)},
  });
  app.notify(deps_.window);
}

void LayerActions::stop_then_archive(const ::layers::Layers& layers, const std::string& id,
                                     std::vector<RunningTerminal> seen, gui::App& app) {
  // Exactly the terminals the offer named: each stopped only while it is
  // the one seen, as the usage panel's Stop does (unmarked, and noted so
  // that its canvas does not start it again).
  auto stops = std::make_shared<std::vector<sys::OneShot<std::monostate>>>();
  for (const RunningTerminal& r : seen) {
    deps_.terminals.unmark_agent(r.peer_id);
    deps_.terminals.mark_stopped(r.peer_id);
    sys::OneShot<std::monostate> done;
    deps_.terminals.stop_terminal(r.peer_id, done.sender(), r.terminal_id);
    stops->push_back(std::move(done));
  }
  app.spawn_background([stops] {
       for (auto& done : *stops) (void)done.wait_for(std::chrono::seconds(10));
       return true;
     })
      .then(back_, [layers, id, seen = std::move(seen)](
                       LayerActions& actions, bool, gui::App& app) { actions.archive_layer(layers, id, app, seen); })
      .detach();
}

}  // namespace korvale_desktop::workbench
