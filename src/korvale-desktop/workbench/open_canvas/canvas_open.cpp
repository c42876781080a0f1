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
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/machines/remote_refused.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"

namespace korvale_desktop::workbench {

void CanvasOpener::open_first(gui::App& app) {
  // The canvas the user left, which opens on the camera and layer it was left at.
  const auto shown = app_core::registry_ops::canvas_at_start(deps_.registry.document);
  if (shown && shown->canvas) open(shown->workspace, *shown->canvas, app);
}

void CanvasOpener::open(const std::string& workspace, const std::string& canvas, gui::App& app) {
  // The canvas shown already stays as it is: no flush, no new view.
  if (active_ == CanvasRef{workspace, canvas}) return;
  auto ws =
      std::find_if(deps_.registry.document.virtual_workspaces.begin(), deps_.registry.document.virtual_workspaces.end(),
                   [&](const auto& w) { return w.id == workspace; });
  if (ws == deps_.registry.document.virtual_workspaces.end()) return;
  const VirtualCanvas* found = find_canvas(*ws, canvas);
  if (!found) return;
  // Copies: saving the registry below changes what the pointers see.
  const VirtualCanvas entry = *found;
  const std::string workspace_name = ws->name;
  // Its documents held unseen since a service restart are written before
  // they are read.
  resumed_.flush(entry);
  auto opened = load_allowed(entry, workspace_name, app);
  if (!opened) return;
  hold_refused_machines(*opened);
  // The active layer's document and checkout, when a task layer is active;
  // the agents of the documents left unshown still count in the usage.
  const ::layers::Layers canvas_layers(deps_.root.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root);
  const model::WorkspaceDocument base_document = opened->document;
  const LayerOpening layering = open_active_layer(canvas_layers, entry, *opened);
  // The view made next is the document's only one.
  resumed_.drop(canvas::layer_bridge_key(entry, opened->layer));
  // The view left behind writes what it holds before it goes.
  if (view_) (void)view_->saving().flush();
  auto elsewhere = agents_not_shown(canvas_layers, entry, base_document, opened->layer);
  auto view = make_view(std::move(*opened), entry, layering, app);
  make_surface(view, std::move(elsewhere), app);
  show_view(std::move(view), CanvasRef{workspace, canvas}, entry);
  focus_later(app);
  remember_last(workspace, canvas);
  app.notify(deps_.window);
}

std::optional<canvas::OpenedDocument> CanvasOpener::load_allowed(const VirtualCanvas& entry,
                                                                 const std::string& workspace_name, gui::App& app) {
  // A canvas that cannot be shown leaves the one shown, its terminals and
  // its input as they are; only the notice says why.
  auto opened = canvas::load_canvas(deps_.root, entry, workspace_name);
  if (!opened) {
    deps_.notice = opened.error();
    app.notify(deps_.window);
    return std::nullopt;
  }
  // A canvas kept on another machine opens only where the policies in
  // force allow that machine now, however long ago the canvas was made.
  if (opened->document.remote_binding &&
      !app_core::remote_sync::kept_by_this_computer(*opened->document.remote_binding)) {
    if (auto refusal = remote_refused(opened->document.remote_binding->ssh.host_alias, deps_.machines->attach_policy(),
                                      deps_.audit)) {
      deps_.notice = std::move(*refusal);
      app.notify(deps_.window);
      return std::nullopt;
    }
  }
  return std::move(*opened);
}

void CanvasOpener::hold_refused_machines(canvas::OpenedDocument& opened) {
  const auto machines = canvas::attach::assess_machines(opened.document, deps_.machines->attach_policy());
  for (const model::NodeId id : machines.blocked_nodes) {
    if (auto* node = opened.document.find_node(id)) node->draft = true;
  }
  if (deps_.audit) {
    for (const auto& [display, reason] : machines.problems)
      deps_.audit(audit::Action::remote_host_refused(display, reason));
  }
}

void CanvasOpener::reopen(gui::App& app) {
  // Emptied first so that the same canvas is read again; should that fail,
  // the view stays shown and the next request for the canvas opens it.
  if (!active_) return;
  const CanvasRef ref = *std::exchange(active_, std::nullopt);
  open(ref.workspace, ref.canvas, app);
}

void CanvasOpener::add(const std::string& workspace, gui::App& app) {
  auto ws =
      std::find_if(deps_.registry.document.virtual_workspaces.begin(), deps_.registry.document.virtual_workspaces.end(),
                   [&](const auto& w) { return w.id == workspace; });
  if (ws == deps_.registry.document.virtual_workspaces.end()) return;
  const std::string name = "Canvas " + std::to_string(ws->canvases.size() + 1);
  const std::string project =
      ws->canvases.empty() ? default_project_root(deps_.home) : ws->canvases.front().project_root;
  auto added = app_core::registry_ops::add_canvas(deps_.registry.document, workspace, name, project);
  if (!added) {
    deps_.notice = std::string(app_core::registry_ops::text(added.error()));
    app.notify(deps_.window);
    return;
  }
  deps_.notice.reset();
  // Saved once it shows: a sidebar that is not saved says so over the new
  // canvas, not under it.
  open(workspace, *added, app);
  deps_.document.save();
}

std::optional<model::registry::VirtualCanvas> CanvasOpener::active_entry() const {
  if (!active_) return std::nullopt;
  for (const auto& ws : deps_.registry.document.virtual_workspaces) {
    if (ws.id != active_->workspace) continue;
    const VirtualCanvas* found = find_canvas(ws, active_->canvas);
    if (!found) return std::nullopt;
    return *found;
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench
