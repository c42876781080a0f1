// Removing a canvas or a whole project from the sidebar once the removal
// dialog is answered: the registry changes and is saved first, the shown
// canvas closes when it was among them, each canvas is forgotten, and
// another canvas opens in place of the shown one. Nothing is undone once
// the registry has changed; the project folder is never touched. The
// removal dialog asks first.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"

namespace korvale_desktop::workbench {

void Sidebar::resolve_remove(bool confirmed, gui::App& app) {
  if (!state_.removal) return;
  // Taken first: the dialog closes whatever follows.
  const Removal removal = std::move(*state_.removal);
  state_.removal.reset();
  const RenameTarget& target = removal.target;
  auto finish = [&] {
    app.notify(deps_.window);
    focus_canvas(app);
  };
  if (!confirmed || removal.blocked) return finish();

  const std::vector<model::registry::VirtualCanvas> canvases = row_canvases(target);
  // A merge test of one of them works in its layers' checkouts: the
  // removal waits for it.
  for (const auto& canvas : canvases) {
    if (deps_.merge_test_slot->busy(canvas.storage_id, canvas.storage_canvas_id)) {
      deps_.shown.set_window_notice("Stop the merge test first: it is testing a layer there");
      return finish();
    }
  }
  auto& registry = deps_.registry.document();
  std::optional<app_core::registry_ops::RegistryOpError> refused;
  if (target.is_workspace()) {
    if (auto r = app_core::registry_ops::remove_workspace(registry, target.workspace); !r) refused = r.error();
  } else if (auto r = app_core::registry_ops::remove_canvas(registry, target.workspace, *target.canvas); !r) {
    refused = r.error();
  }
  if (refused) {
    deps_.shown.set_window_notice(std::string(app_core::registry_ops::text(*refused)));
    return finish();
  }
  deps_.registry.save();

  // The shown canvas, when it goes: what it holds is written first (and
  // the writer has done so before its file is deleted below); its view then
  // goes, so nothing can edit it any more.
  const bool shown_goes = shows(target);
  if (shown_goes) deps_.shown.close_shown();

  for (const auto& canvas : canvases) deps_.shown.forget(canvas, app);

  if (shown_goes) {
    const std::optional<std::string_view> preferred =
        target.is_workspace() ? std::nullopt : std::optional<std::string_view>(target.workspace);
    if (auto next = app_core::registry_ops::canvas_after_removal(registry, preferred)) {
      deps_.shown.open(next->workspace, *next->canvas, app);
    }
  }
  finish();
}

std::optional<gui::Element> Sidebar::remove_dialog() {
  const auto& removal = pending_remove();
  if (!removal) return std::nullopt;
  const auto& p = deps_.palette();
  auto answer = [&](bool yes) -> DialogAnswer {
    return [back = back_, yes](gui::Window&, gui::App& app) {
      back(app, [yes](Sidebar& s, gui::App& in) { s.resolve_remove(yes, in); });
    };
  };
  gui::Block box = dialog_box(p, "remove-dialog", removal->title, 460, removal_focus(), answer(true), answer(false));
  box.child(dialog_text(removal->body, p.text));
  gui::Block buttons;
  buttons.row().justify_end().gap(8);
  if (removal->blocked) {
    buttons.child(dialog_button("remove-close", "Close (Esc)", p, std::nullopt, answer(false)));
  } else {
    buttons.child(dialog_button("remove-cancel", "Cancel (Esc)", p, std::nullopt, answer(false)));
    buttons.child(
        dialog_button("remove-confirm", "Remove (Enter)", p, std::pair{p.danger_fill, p.danger_on}, answer(true)));
  }
  box.child(std::move(buttons));
  return dialog_layer(p, std::move(box));
}

}  // namespace korvale_desktop::workbench
