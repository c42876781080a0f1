// Opening a canvas of the registry, step by step: its document read (or the
// notice of why not), its machines judged by the policies in force, its
// layers, the view (canvas_view_make.cpp) and the surface
// (canvas_surface_make.cpp) made over them, and the canvas shown
// (canvas_shown.cpp).
#include <algorithm>

#include "app_core/registry/registry_ops.h"
#include "app_core/registry/removal.h"
#include "app_core/remote_sync/remote_sync.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/machines/remote_refused.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::open_first_canvas(gui::Cx<Workbench>& cx) {
  // The canvas the user left, which opens on the camera and layer it was left at.
  const auto shown = app_core::registry_ops::canvas_at_start(registry_.document);
  if (shown && shown->canvas) open_canvas(shown->workspace, *shown->canvas, cx);
}

void Workbench::open_canvas(const std::string& workspace, const std::string& canvas, gui::Cx<Workbench>& cx) {
  // The canvas shown already stays as it is: no flush, no new view.
  if (active_ == CanvasRef{workspace, canvas}) return;
  auto ws = std::find_if(registry_.document.virtual_workspaces.begin(), registry_.document.virtual_workspaces.end(),
                         [&](const auto& w) { return w.id == workspace; });
  if (ws == registry_.document.virtual_workspaces.end()) return;
  const VirtualCanvas* found = find_canvas(*ws, canvas);
  if (!found) return;
  // Copies: saving the registry below changes what the pointers see.
  const VirtualCanvas entry = *found;
  const std::string workspace_name = ws->name;
  auto opened = load_allowed_canvas(entry, workspace_name, cx);
  if (!opened) return;
  hold_refused_machines(*opened);
  // The active layer's document and checkout, when a task layer is active;
  // the agents of the documents left unshown still count in the usage.
  const ::layers::Layers canvas_layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root);
  const model::WorkspaceDocument base_document = opened->document;
  const LayerOpening layering = open_active_layer(canvas_layers, entry, *opened);
  // The view left behind writes what it holds before it goes.
  if (view_) (void)view_->saving().flush();
  auto elsewhere = agents_not_shown(canvas_layers, entry, base_document, opened->layer);
  auto view = make_canvas_view(std::move(*opened), entry, layering);
  make_canvas_surface(view, std::move(elsewhere), cx);
  show_view(std::move(view), CanvasRef{workspace, canvas}, entry);
  focus_canvas_later(cx);
  remember_last_canvas(workspace, canvas);
  cx.notify();
}

std::optional<canvas::OpenedDocument> Workbench::load_allowed_canvas(const VirtualCanvas& entry,
                                                                     const std::string& workspace_name,
                                                                     gui::Cx<Workbench>& cx) {
  // A canvas that cannot be shown leaves the one shown, its terminals and
  // its input as they are; only the notice says why.
  auto opened = canvas::load_canvas(root_, entry, workspace_name);
  if (!opened) {
    notice_ = opened.error();
    cx.notify();
    return std::nullopt;
  }
  // A canvas kept on another machine opens only where the policies in
  // force allow that machine now, however long ago the canvas was made.
  if (opened->document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened->document.remote_binding)) {
    if (auto refusal = remote_refused(opened->document.remote_binding->ssh.host_alias,
                                      sections_.remote_machines->attach_policy(), audit_)) {
      notice_ = std::move(*refusal);
      cx.notify();
      return std::nullopt;
    }
  }
  return std::move(*opened);
}

void Workbench::hold_refused_machines(canvas::OpenedDocument& opened) {
  const auto machines = canvas::attach::assess_machines(opened.document, sections_.remote_machines->attach_policy());
  for (const model::NodeId id : machines.blocked_nodes) {
    if (auto* node = opened.document.find_node(id)) node->draft = true;
  }
  if (audit_) {
    for (const auto& [display, reason] : machines.problems) audit_(audit::Action::remote_host_refused(display, reason));
  }
}

void Workbench::reopen_canvas(gui::Cx<Workbench>& cx) {
  // Emptied first so that the same canvas is read again; should that fail,
  // the view stays shown and the next request for the canvas opens it.
  if (!active_) return;
  const CanvasRef ref = *std::exchange(active_, std::nullopt);
  open_canvas(ref.workspace, ref.canvas, cx);
}

void Workbench::add_canvas(const std::string& workspace, gui::Cx<Workbench>& cx) {
  auto ws = std::find_if(registry_.document.virtual_workspaces.begin(), registry_.document.virtual_workspaces.end(),
                         [&](const auto& w) { return w.id == workspace; });
  if (ws == registry_.document.virtual_workspaces.end()) return;
  const std::string name = "Canvas " + std::to_string(ws->canvases.size() + 1);
  const std::string project = ws->canvases.empty() ? default_project_root(home_) : ws->canvases.front().project_root;
  auto added = app_core::registry_ops::add_canvas(registry_.document, workspace, name, project);
  if (!added) {
    notice_ = std::string(app_core::registry_ops::text(added.error()));
    cx.notify();
    return;
  }
  notice_.reset();
  // Saved once it shows: a sidebar that is not saved says so over the new
  // canvas, not under it.
  open_canvas(workspace, *added, cx);
  save_registry();
}

std::optional<model::registry::VirtualCanvas> Workbench::active_entry() const {
  if (!active_) return std::nullopt;
  for (const auto& ws : registry_.document.virtual_workspaces) {
    if (ws.id != active_->workspace) continue;
    const VirtualCanvas* found = find_canvas(ws, active_->canvas);
    if (!found) return std::nullopt;
    return *found;
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench
