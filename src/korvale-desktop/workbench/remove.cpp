// Removing a canvas or a whole project from the sidebar once the removal
// dialog is answered: the registry changes and is saved first, the shown
// canvas closes when it was among them, each canvas is forgotten, and
// another canvas opens in place of the shown one. Nothing is undone once
// the registry has changed; the project folder is never touched. The
// removal dialog asks first.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/canvas/view_port.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/workbench/modal/dialogs_view.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::resolve_remove(bool confirmed, gui::Cx<Workbench>& cx) {
  if (!sidebar_.removal) return;
  // Taken first: the dialog closes whatever follows.
  const Removal removal = std::move(*sidebar_.removal);
  sidebar_.removal.reset();
  const RenameTarget& target = removal.target;
  auto finish = [&] {
    cx.notify();
    if (surface_) focus_later(surface_.read(cx.app()).canvas_focus);
  };
  if (!confirmed || removal.blocked) return finish();

  const std::vector<model::registry::VirtualCanvas> canvases = row_canvases(target);
  // A merge test of one of them works in its layers' checkouts: the
  // removal waits for it.
  for (const auto& canvas : canvases) {
    if (stores_.merge_test_slot->busy(canvas.storage_id, canvas.storage_canvas_id)) {
      notice_ = "Stop the merge test first: it is testing a layer there";
      return finish();
    }
  }
  std::optional<app_core::registry_ops::RegistryOpError> refused;
  if (target.is_workspace()) {
    if (auto r = app_core::registry_ops::remove_workspace(registry_.document, target.workspace); !r)
      refused = r.error();
  } else if (auto r = app_core::registry_ops::remove_canvas(registry_.document, target.workspace, *target.canvas); !r) {
    refused = r.error();
  }
  if (refused) {
    notice_ = std::string(app_core::registry_ops::text(*refused));
    return finish();
  }
  save_registry();

  // The shown canvas, when it goes: what it holds is written first (and
  // the writer has done so before its file is deleted below); its view then
  // goes, so nothing can edit it any more.
  const bool shown_goes =
      active_ && active_->workspace == target.workspace && (target.is_workspace() || active_->canvas == *target.canvas);
  if (shown_goes) {
    if (view_) view_->close_down();
    sheets_->hear(0);
    sidebar_.canvas_events.clear();
    surface_ = {};
    port_.reset();
    view_.reset();
    active_.reset();
    open_entry_.reset();
  }

  for (const auto& canvas : canvases) forget_canvas(canvas, cx);

  if (shown_goes) {
    const std::optional<std::string_view> preferred =
        target.is_workspace() ? std::nullopt : std::optional<std::string_view>(target.workspace);
    if (auto next = app_core::registry_ops::canvas_after_removal(registry_.document, preferred)) {
      open_canvas(next->workspace, *next->canvas, cx);
    }
  }
  finish();
}

namespace {

// An answer that reaches the workbench, if it is still there.
DialogAnswer to_workbench(gui::WeakHandle<Workbench> weak, std::function<void(Workbench&, gui::Cx<Workbench>&)> fn) {
  return [weak, fn = std::move(fn)](gui::Window&, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { fn(wb, cx); });
  };
}

}  // namespace

std::optional<gui::Element> Workbench::remove_dialog(gui::Cx<Workbench>& cx) {
  const auto& removal = pending_remove();
  if (!removal) return std::nullopt;
  const auto& p = *palette_;
  auto answer = [&](bool yes) {
    return to_workbench(cx.weak(), [yes](Workbench& wb, gui::Cx<Workbench>& cx) { wb.resolve_remove(yes, cx); });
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
