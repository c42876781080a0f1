// After this computer's terminal service was replaced, the documents whose
// terminals ended with it are opened without being shown (resume_targets.h
// says which), over the same deps as the canvas on show, so that each
// node's launch, session and refusal is what showing the document would
// give it; the canvas on show follows the new connection in its own view.
#include "app_core/remote_sync/remote_sync.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"
#include "korvale-desktop/workbench/open_canvas/resume_targets.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";

}  // namespace

void CanvasOpener::resume_lost(const std::vector<std::string>& lost, gui::App& app) {
  if (lost.empty()) return;
  const std::string shown = view_ ? view_->canvas_key() : std::string();
  for (const ResumeTarget& target : resume_targets(lost, deps_.registry.document, shown)) {
    // One held from an earlier service writes what it holds before its
    // document is read again.
    resumed_.drop(target.key);
    if (auto view = resume_view(target, app)) {
      diag::info(kLog, "canvas not shown starts its terminals again", {{"canvas", target.key}});
      resumed_.hold(std::move(view));
    }
  }
}

std::shared_ptr<canvas::CanvasView> CanvasOpener::resume_view(const ResumeTarget& target, gui::App& app) {
  const auto& workspaces = deps_.registry.document.virtual_workspaces;
  const auto ws = std::ranges::find(workspaces, target.workspace, &model::registry::VirtualWorkspace::id);
  if (ws == workspaces.end()) return nullptr;
  const VirtualCanvas* found = find_canvas(*ws, target.canvas);
  if (!found) return nullptr;
  const VirtualCanvas entry = *found;
  auto opened = canvas::load_canvas(deps_.root, entry, target.workspace_name);
  if (!opened) {
    diag::warn(kLog, "canvas not shown not read; its terminals start when it is",
               {{"canvas", target.key}, {"error", opened.error()}});
    return nullptr;
  }
  // Kept on another machine, it runs on that machine's service.
  if (opened->document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened->document.remote_binding)) {
    return nullptr;
  }
  hold_refused_machines(*opened);
  if (target.layer != "base") {
    const ::layers::Layers layers(deps_.root.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root);
    if (!open_layer(layers, entry, target.layer, *opened)) return nullptr;
  }

  canvas::ViewDeps deps = view_deps(deps_.hub, app);
  // Nothing of it is on screen: it draws nothing, and its agents' notices
  // and paired devices wait for it to be shown.
  deps.redraw = [] {};
  deps.notify = {};
  deps.cue = {};
  deps.companion = nullptr;
  auto view = canvas::CanvasView::create(std::move(*opened), entry, std::move(deps));
  view->machines().set(
      deps_.machines->machine_slots_now(view->document(), entry.storage_id, deps_.upkeep->machine_states()));
  // Its nodes on those machines too.
  view->agents().sync_terminals();
  return view;
}

}  // namespace korvale_desktop::workbench
