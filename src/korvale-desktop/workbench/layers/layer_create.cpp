// A new layer from the one shown: the worktree and its setup in the
// background; back on the UI thread the notes and the document shown are
// copied into the layer, it becomes the active one and the canvas reopens
// on it. The background part works on copies only.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "korvale-desktop/workbench/layers/layer_actions.h"
#include "model/ids.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";

struct Made {
  std::expected<::layers::manifest::LayerRecord, ::layers::LayerError> record;
  std::optional<std::expected<::layers::setup::SetupReport, ::layers::LayerError>> prepared;
  // The repository's commands were not trusted yet: what to ask before
  // they run (why, then the commands), and the fingerprint to trust.
  std::optional<std::string> ask;
  std::string fingerprint;
  // The layer it was made from had uncommitted work, which stays there.
  std::optional<std::string> left_behind;
};

// The checkout a new layer is made from (an available task layer that is
// shown, else Base) and its name.
std::pair<std::filesystem::path, std::string> source_of(const ::layers::Layers& layers) {
  auto manifest = layers.manifest();
  const ::layers::manifest::LayerRecord* active = manifest ? manifest->active() : nullptr;
  if (active && active->id != "base" && active->lifecycle == ::layers::manifest::LayerLifecycle::Available) {
    return {active->working_directory, active->display_name};
  }
  const ::layers::manifest::LayerRecord* base = manifest ? manifest->layer("base") : nullptr;
  return {layers.project_root, base && !base->display_name.empty() ? base->display_name : std::string("Base")};
}

// What the user is told when the layer made from `source` had work no
// commit holds: a worktree starts from commits only.
std::optional<std::string> left_behind_notice(const std::filesystem::path& source, const std::string& name) {
  auto changed = ::layers::uncommitted_paths(source);
  if (!changed || *changed == 0) return std::nullopt;
  return fmt::format(
      "The uncommitted changes to {} file{} in {} stay there: a new layer starts from commits only. Commit them in "
      "{} first to bring them into a layer.",
      *changed, *changed == 1 ? "" : "s", name, name);
}

// The commands of the configuration, one per line, for the question.
std::string listed_commands(const ::layers::setup::LayerConfig& config) {
  std::string out;
  auto add = [&](std::string_view what, const std::optional<std::string>& command) {
    if (command) out += fmt::format("\n{}: {}", what, *command);
  };
  add("setup", config.setup);
  if (config.database) {
    add("database.create", config.database->create);
    add("database.delete", config.database->delete_);
  }
  add("check", config.check);
  add("test", config.test);
  return out;
}

Made make_layer(const ::layers::Layers& layers, const std::filesystem::path& state, const std::string& name,
                const std::string& typed_branch) {
  const std::string branch(text::trim(typed_branch));
  ::layers::BranchChoice choice = branch.empty()                ? ::layers::BranchChoice::managed()
                                  : layers.branch_exists(branch) ? ::layers::BranchChoice::existing(branch)
                                                                 : ::layers::BranchChoice::fresh(branch);
  const auto [source, source_name] = source_of(layers);
  Made made{layers.create(name, choice), std::nullopt, std::nullopt, {}, std::nullopt};
  if (!made.record) return made;
  made.left_behind = left_behind_notice(source, source_name);
  // Commands from the repository run on this computer only once the user
  // trusted them; until asked, the layer is made but not prepared.
  const std::filesystem::path checkout = made.record->working_directory;
  if (auto config = ::layers::setup::load_config(checkout); config && crew::sandbox_trust::has_commands(*config)) {
    made.fingerprint = crew::sandbox_trust::commands_fingerprint(*config);
    if (auto trusted = crew::sandbox_trust::check_commands(state, checkout, made.fingerprint); !trusted) {
      made.ask = trusted.error().text() + listed_commands(*config);
      return made;
    }
  }
  made.prepared = layers.prepare(made.record->id);
  return made;
}

// The notice of a preparation, if it says anything; the log keeps it too,
// for the user to find again once the notice is gone.
std::optional<std::string> prepared_notice(
    const std::string& name, const std::expected<::layers::setup::SetupReport, ::layers::LayerError>& prepared) {
  if (!prepared) {
    diag::warn(kLog, "layer not prepared", {{"layer", name}, {"why", prepared.error().text()}});
    return fmt::format("{} was created, but not prepared: {}", name, prepared.error().text());
  }
  if (prepared->problem) {
    diag::warn(kLog, "layer setup failed", {{"layer", name}, {"why", *prepared->problem}});
    return fmt::format("{} was created, but its setup failed: {}", name, *prepared->problem);
  }
  return std::nullopt;
}

// The notes of the document shown, from its notes folder into the new
// layer's; a note that cannot be read is skipped, one that cannot be
// written is logged.
void copy_notes(const store::StateRoot& root, const model::registry::VirtualCanvas& entry,
                const model::WorkspaceDocument& document, std::string_view shown_key, std::string_view layer_id) {
  auto folder = root.workspaces().join_checked(entry.storage_id);
  if (!folder || shown_key.empty()) return;
  const store::SafeRoot notes{*folder / "notes"};
  auto from = notes.join_checked(shown_key);
  auto to = notes.join_checked(fmt::format("{}@{}", entry.storage_canvas_id, layer_id));
  if (!from || !to) return;
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::MarkdownNote || node.note_path) continue;
    const std::string file = model::ids::to_string(node.id) + ".md";
    auto bytes = store::read_file(*from / file);
    if (!bytes || !*bytes) continue;
    if (auto written = sys::write_private(*to / file, **bytes); !written) {
      diag::warn(kLog, "note not copied into the layer", {{"error", written.error().text()}, {"note", node.id.value}});
    }
  }
}

}  // namespace

void LayerActions::create_layer(std::string name, std::string branch, gui::App& app) {
  auto layers = deps_.shown.open_layers();
  const model::WorkspaceDocument* shown = deps_.shown.acts().document();
  // A layer starts from what the view shows; without a view there is
  // nothing to start from.
  if (!layers || !shown || !deps_.shown.open_entry()) return;
  model::WorkspaceDocument source = *shown;
  // The notes folder of the layer shown: the canvas key after its ":".
  const std::string key = deps_.shown.acts().canvas_key();
  const size_t colon = key.rfind(':');
  std::string shown_key = colon == std::string::npos ? std::string() : key.substr(colon + 1);
  deps_.shown.set_window_notice(std::nullopt);
  app.spawn_background([layers = *layers, state = deps_.root.dir, name = std::move(name), branch = std::move(branch)] {
       return make_layer(layers, state, name, branch);
     })
      .then(back_,
            [layers = *layers, source = std::move(source), shown_key = std::move(shown_key)](
                LayerActions& actions, Made made, gui::App& app) {
              const auto& deps = actions.deps_;
              if (!made.record) return deps.shown.layer_notice(made.record.error().text(), app);
              const auto& record = *made.record;
              if (const auto& open_entry = deps.shown.open_entry()) copy_notes(deps.root, *open_entry, source, shown_key, record.id);
              // The layer's own document: the one shown, with no terminal
              // resuming that canvas's agent sessions.
              const model::WorkspaceDocument document = canvas::layer_document(source, record.working_directory);
              const auto path = layers.layer_state_dir(record.id) / "canvas.json";
              if (auto written = sys::write_private(path, model::workspace::file_bytes(document)); !written) {
                return deps.shown.layer_notice(written.error().text(), app);
              }
              if (auto shown = layers.switch_to(record.id); !shown) return deps.shown.layer_notice(shown.error().text(), app);
              deps.shown.reopen(app);
              std::optional<std::string> said = made.prepared ? prepared_notice(record.display_name, *made.prepared)
                                                              : std::nullopt;
              // What stayed in Base only tells; a setup that failed stays
              // until dismissed, and with it what is said beside it.
              if (made.left_behind && !said) {
                actions.inform(*made.left_behind, app);
              } else if (made.left_behind) {
                deps.shown.layer_notice(fmt::format("{} {}", *said, *made.left_behind), app);
              } else if (said) {
                deps.shown.layer_notice(*said, app);
              }
              if (made.ask) {
                actions.ask_commands(layers, record, std::move(*made.ask), std::move(made.fingerprint), app);
              }
            })
      .detach();
}

void LayerActions::ask_commands(const ::layers::Layers& layers, const ::layers::manifest::LayerRecord& record,
                                std::string question, std::string fingerprint, gui::App& app) {
  if (!deps_.shown.acts().on_show()) return;
  auto answered = [back = back_, app = &app, layers, record, fingerprint](bool yes) {
    // Answered from inside the canvas's own update: the window goes on
    // after it.
    app->foreground().post([back, app, layers, record, fingerprint, yes] {
      back(*app, [&](LayerActions& actions, gui::App& in) {
        bool run = yes;
        if (yes) {
          if (auto trusted =
                  crew::sandbox_trust::trust_commands(actions.deps_.root.dir, record.working_directory, fingerprint);
              !trusted) {
            actions.deps_.shown.layer_notice(trusted.error().text(), in);
            run = false;
          }
        }
        in.spawn_background([layers, id = record.id, run] { return layers.prepare(id, run); })
            .then(back,
                  [name = record.display_name](LayerActions& actions, auto prepared, gui::App& app) {
                    if (auto said = prepared_notice(name, prepared)) actions.deps_.shown.layer_notice(*said, app);
                  })
            .detach();
      });
    });
  };
  deps_.shown.acts().ask(canvas::Pending{.title = fmt::format("Run the setup commands of {}?", record.display_name),
                             .detail = std::move(question),
                             .accept_label = "Run them",
                             .action = canvas::pending_action::Answer{std::move(answered)},
                             .danger = false,
                             .kind = canvas::surface::ConfirmKind::EndService});
}

}  // namespace korvale_desktop::workbench
