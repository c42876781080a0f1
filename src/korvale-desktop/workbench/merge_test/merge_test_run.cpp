// The merge test of a layer, as the workbench runs it: what the test would
// run of the repository is worked out from Base's configuration and commit
// and, until the user trusted exactly those commands, asked first; then the
// program-wide slot is claimed, the test runs on a thread of its own, and
// its outcome comes back to the UI thread, which frees the slot and turns
// the outcome into a notice and a note on the tested layer's canvas.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"
#include "layers/setup/config.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
constexpr std::chrono::seconds kLoginPathLimit{30};
constexpr std::string_view kChangedSince =
    "The project's test commands changed since you confirmed them; start the merge test again";

namespace mt = layer_review::merge_test;
using model::registry::VirtualCanvas;

std::string already_running(std::string_view layer) {
  return fmt::format("A merge test of {} is running; stop it or wait for it first", layer);
}

// A reason as the first words of the question.
std::string sentence_start(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// What a merge test would run of the repository, and whether the user
// trusted exactly that.
struct Plan {
  std::string listing;  // empty: nothing of the repository's would run
  std::string fingerprint;
  std::optional<std::string> untrusted;  // why to ask
};

std::optional<layers::setup::TestCommands> commands_at_head(const layers::setup::LayerConfig& config,
                                                            const std::filesystem::path& root) {
  const layers::git::Git git(root);
  return layers::setup::test_commands(
      config,
      [&](std::string_view name) -> std::optional<std::string> {
        auto shown = git.run({"show", fmt::format("HEAD:{}", name)});
        if (!shown) return std::nullopt;
        return std::move(*shown);
      },
      [&](std::string_view folder) { return ::layers::git::tree_names(git, "HEAD", folder); });
}

Plan plan_for(const std::filesystem::path& state, const std::filesystem::path& root) {
  auto config = layers::setup::load_config(root);
  // A configuration that cannot be read ends the test itself, before any
  // command runs; there is nothing to ask about.
  if (!config) return {};
  const auto commands = commands_at_head(*config, root);
  Plan plan{crew::sandbox_trust::merge_test_listing(*config, commands), crew::sandbox_trust::merge_test_fingerprint(*config, commands),
            std::nullopt};
  if (plan.listing.empty()) return plan;
  if (auto trusted = crew::sandbox_trust::check_merge_test(state, root, plan.fingerprint); !trusted) {
    plan.untrusted = trusted.error().text();
  }
  return plan;
}

// The test's own look before its first command: what it found must still
// be what the user trusted (Base may have moved since the question).
mt::Approve approval(std::filesystem::path state, std::filesystem::path root) {
  return [state = std::move(state), root = std::move(root)](const mt::Planned& planned) -> std::expected<void, layer_review::merge::MergeError> {
    const std::optional<layers::setup::TestCommands> commands = planned.commands;
    if (crew::sandbox_trust::merge_test_listing(planned.config, commands).empty()) return {};
    const std::string fingerprint = crew::sandbox_trust::merge_test_fingerprint(planned.config, commands);
    if (crew::sandbox_trust::check_merge_test(state, root, fingerprint)) return {};
    return std::unexpected(layer_review::merge::MergeError::unapproved(std::string(kChangedSince)));
  };
}

// Frees the slot of one test when the last copy of the job that carries
// its outcome goes, whether or not that job ever ran.
struct SlotRelease {
  std::shared_ptr<canvas::merge_test::Slot> slot;
  std::shared_ptr<std::atomic<bool>> stop;
  ~SlotRelease() { slot->release(stop); }
};

// Everything the test thread owns and hands back.
struct TestThread {
  sys::OneShot<machines::terminal_hub::Outcome<std::optional<std::string>>> login_path;
  mt::MergeTestInput input;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<canvas::merge_test::Slot> slot;
  std::shared_ptr<MergeTestPort> port;
  BackTo<MergeTestRun> back;
  gui::App* app;
  VirtualCanvas entry;

  void operator()() {
    if (auto told = login_path.wait_for(kLoginPathLimit); told && *told && **told) {
      input.env.emplace_back("PATH", std::move(***told));
    }
    MergeTestOutcome outcome;
    try {
      outcome = mt::test_the_merge(input, *stop);
    } catch (const std::exception& e) {
      diag::warn(kLog, "merge test ended without a result", {{"error", e.what()}});
    }
    auto release = std::make_shared<SlotRelease>(SlotRelease{slot, stop});
    // Not taken (the window closed): the slot is freed as `release` goes.
    (void)port->post([release, outcome = std::move(outcome), back = back, app = app, layers = input.layers,
                      entry = entry]() mutable {
      release->slot->release(release->stop);
      back(*app, [&](MergeTestRun& run, gui::App& in) { run.merge_test_done(std::move(outcome), layers, entry, in); });
    });
  }
};

}  // namespace

void MergeTestRun::test_merge(const std::string& layer_id, gui::App& app) {
  auto layers = deps_.shown.open_layers();
  const auto& open_entry = deps_.shown.open_entry();
  if (!open_entry || !layers) return;
  auto manifest = layers->manifest();
  if (!manifest || !manifest->layer(layer_id)) return;
  // Refused at once, before anything is worked out; the claim below is the
  // check that counts.
  if (auto now = deps_.slot->running()) return deps_.shown.layer_notice(already_running(now->layer), app);
  const VirtualCanvas entry = *open_entry;
  const std::string name = manifest->layer(layer_id)->display_name;
  app.spawn_background([state = deps_.state_dir, root = std::filesystem::path(entry.project_root)] {
       return plan_for(state, root);
     })
      .then(back_,
            [entry, layers = *layers, layer_id, name](MergeTestRun& run, Plan plan, gui::App& app) {
              if (!plan.untrusted) return run.start_merge_test(entry, layers, layer_id, app);
              if (!run.deps_.shown.acts().on_show()) return;
              auto answered = [back = run.back_, app = &app, state = run.deps_.state_dir, entry, layers,
                               layer_id, fingerprint = plan.fingerprint](bool yes) {
                if (!yes) return;
                // Answered from inside the canvas's own update: the
                // window goes on after it.
                app->foreground().post([back, app, state, entry, layers, layer_id, fingerprint] {
                  back(*app, [&](MergeTestRun& run, gui::App& in) {
                    if (auto trusted = crew::sandbox_trust::trust_merge_test(state, entry.project_root, fingerprint);
                        !trusted) {
                      return run.deps_.shown.layer_notice(trusted.error().text(), in);
                    }
                    run.start_merge_test(entry, layers, layer_id, in);
                  });
                });
              };
              run.deps_.shown.acts().ask(canvas::Pending{
                  .title = fmt::format("Run the project's commands to test {}?", name),
                  .detail = fmt::format("{}:{}", sentence_start(*plan.untrusted), plan.listing),
                  .accept_label = "Run them",
                  .action = canvas::pending_action::Answer{std::move(answered)},
                  .danger = false,
                  .kind = canvas::surface::ConfirmKind::EndService});
              app.notify(run.deps_.window);
            })
      .detach();
}

void MergeTestRun::start_merge_test(const VirtualCanvas& entry, const ::layers::Layers& layers,
                                    const std::string& layer_id, gui::App& app) {
  auto manifest = layers.manifest();
  if (!manifest) return;
  const auto* record = manifest->layer(layer_id);
  if (!record) return;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto& slot = deps_.slot;
  if (!slot->claim({entry.storage_id, entry.storage_canvas_id, record->display_name, stop})) {
    auto now = slot->running();
    return deps_.shown.layer_notice(already_running(now ? now->layer : std::string()), app);
  }
  // Layers whose agents still work are tested as they stand; the report
  // says so. A hub without an answer counts every layer as working.
  std::vector<std::string> working;
  for (const auto& other : manifest->layers) {
    if (deps_.hub.any_running(canvas::layer_bridge_key(entry, canvas::OpenedLayer{other.id, {}, {}}))) {
      working.push_back(other.id);
    }
  }
  mt::MergeTestInput input{layers, entry.project_root, layer_id, std::move(working), {},
                           approval(deps_.state_dir, entry.project_root)};
  auto login_path = deps_.hub.login_path();
  deps_.shown.layer_notice(fmt::format("Testing {} merged with Base and the other layers… The result will be a note on its canvas.",
                           record->display_name),
               app);
  auto started = threads_.spawn("korvale-merge-test", TestThread{std::move(login_path), std::move(input), stop, slot,
                                                                 deps_.port, back_, &app, entry});
  if (!started) {
    diag::warn(kLog, "merge test thread not started", {{"error", started.error()}});
    slot->release(stop);
    merge_test_done(std::nullopt, layers, entry, app);
    return;
  }
  last_stop_ = stop;
}

MergeTestRun::~MergeTestRun() {
  if (last_stop_) last_stop_->store(true);
  threads_.join();
}

void MergeTestRun::merge_test_done(MergeTestOutcome outcome, const ::layers::Layers& layers,
                                   const VirtualCanvas& entry, gui::App& app) {
  if (!outcome) return deps_.shown.layer_notice("The merge test ended without a result", app);
  if (!*outcome) return deps_.shown.layer_notice(fmt::format("Test the merge: {}", outcome->error().text()), app);
  const mt::MergeTestReport& report = **outcome;
  // The usage statistics know a project by the workspace its canvases are
  // stored under, which a canvas keeps when it moves to another one. With
  // no worker running the command is dropped.
  (void)deps_.stats->send(statistics::worker::cmd::Conflict{entry.storage_id, report.layer, report.conflict});
  auto manifest = layers.manifest();
  const auto& open_entry = deps_.shown.open_entry();
  const bool shown_here = open_entry && open_entry->storage_id == entry.storage_id &&
                          open_entry->storage_canvas_id == entry.storage_canvas_id && deps_.shown.acts().on_show() &&
                          manifest &&
                          manifest->active_layer_id == report.layer;
  if (shown_here) {
    deps_.shown.acts().add_result_note(report.title, report.note);
    return deps_.shown.layer_notice(report.headline, app);
  }
  {
    auto lock = layers.lock_folder();
    std::expected<void, ::layers::LayerError> saved;
    if (!lock) {
      saved = std::unexpected(lock.error());
    } else {
      auto state = layers.merge_test_state();
      state.waiting.push_back({report.layer, report.title, report.note});
      saved = layers.save_merge_test_state(state);
    }
    if (!saved) diag::warn(kLog, "merge test result not kept", {{"error", saved.error().text()}});
  }
  const auto* record = manifest ? manifest->layer(report.layer) : nullptr;
  deps_.shown.layer_notice(fmt::format("{} The note \"{}\" is on {}'s canvas in {}.", report.headline, report.title,
                           record ? record->display_name : std::string(), entry.name),
               app);
}

void MergeTestRun::deliver_merge_tests(const ::layers::Layers& layers) {
  if (!deps_.shown.acts().on_show() || !layers.ids_are_plain()) return;
  // Most canvases have nothing waiting: looked at without the lock, which
  // would make the layer folder.
  if (layers.merge_test_state().waiting.empty()) return;
  auto manifest = layers.manifest();
  if (!manifest) return;
  std::vector<::layers::scratch::WaitingNote> taken;
  {
    auto lock = layers.lock_folder();
    if (!lock) {
      diag::warn(kLog, "merge test results not updated", {{"error", lock.error().text()}});
      return;
    }
    auto state = layers.merge_test_state();
    std::vector<::layers::scratch::WaitingNote> rest;
    for (auto& note : state.waiting) {
      (note.layer_id == manifest->active_layer_id ? taken : rest).push_back(std::move(note));
    }
    if (taken.empty()) return;
    state.waiting = std::move(rest);
    if (auto saved = layers.save_merge_test_state(state); !saved) {
      diag::warn(kLog, "merge test results not updated", {{"error", saved.error().text()}});
    }
  }
  for (auto& note : taken) deps_.shown.acts().add_result_note(note.title, std::move(note.text));
}

}  // namespace korvale_desktop::workbench
