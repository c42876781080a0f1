// What the sidebar and its foot reach of the window beyond themselves: the
// registry, the canvas on show, the window's notice and the foot's
// sections.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/workbench/basics/frame_sizes.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// The frame lays the canvas out right of the sidebar at its default width.
static_assert(sidebar_width::kDefault == kSidebarWidth);

// Most entries are lambdas over this, so the sidebar reads registry_, active_, view_ and the rest
// as they are when it asks, not as they were when the deps were made. They hold a plain pointer,
// so none may be called once the workbench is gone. The window's id, the settings and the reach
// are taken at once.
SidebarDeps Workbench::sidebar_deps(gui::Cx<Workbench>& cx) {
  return SidebarDeps{.window = cx.entity_id(),
                     .palette = palette_now(),
                     .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
                     .read_only = [this] { return registry_read_only(); },
                     .save_registry = [this] { save_registry(); },
                     .set_notice = [this](std::optional<std::string> text) { notice_ = std::move(text); },
                     .shows =
                         [this](const RenameTarget& row) {
                           // A workspace's row matches whichever of its canvases is on show, and
                           // *row.canvas is read only for a row that is not a workspace. With
                           // canvas c2 of workspace w1 active, the rows w1 and w1/c2 match and
                           // w1/c1 does not; with nothing active no row does.
                           return active_ && active_->workspace == row.workspace &&
                                  (row.is_workspace() || active_->canvas == *row.canvas);
                         },
                     .open_canvas =
                         [this](const std::string& workspace, const std::string& canvas, gui::App& app) {
                           // cx is a reference that serves only the call that builds the deps, so
                           // each callback that needs a context makes its own from self_ and the
                           // app it is handed.
                           gui::Cx<Workbench> own(app, self_);
                           open_canvas(workspace, canvas, own);
                         },
                     .add_canvas =
                         [this](const std::string& workspace, gui::App& app) {
                           gui::Cx<Workbench> own(app, self_);
                           add_canvas(workspace, own);
                         },
                     .open_about =
                         [this](gui::App& app) {
                           gui::Cx<Workbench> own(app, self_);
                           open_sheet(sheet_hosts::Sheet::About, own);
                         },
                     .shown_renamed =
                         [this] {
                           // A rename changes the registry's entry, and the open view has to be
                           // told its name separately. Without a view or an entry there is nothing
                           // to pass on.
                           if (!view_) return;
                           if (auto entry = active_entry()) view_->set_name(entry->name);
                         },
                     .canvas_focus = [this](gui::App& app) -> std::optional<gui::FocusHandle> {
                       // surface_ is empty while no canvas is open, as close_shown_canvas leaves
                       // it, and the empty result tells the caller there is nothing to focus.
                       if (!surface_) return std::nullopt;
                       return surface_.read(app).focus().canvas();
                     },
                     .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
                     .layers_in_the_way =
                         [this](const std::vector<model::registry::VirtualCanvas>& canvases) {
                           return layers_in_the_way(root_, canvases);
                         },
                     .merge_testing =
                         [this](const model::registry::VirtualCanvas& canvas) {
                           // The slot is asked by the pair of storage ids, not by the canvas's own
                           // id in the registry.
                           return stores_.merge_test_slot->busy(canvas.storage_id, canvas.storage_canvas_id);
                         },
                     .close_shown = [this] { close_shown_canvas(); },
                     .forget_canvas =
                         [this](const model::registry::VirtualCanvas& canvas, gui::App& app) {
                           gui::Cx<Workbench> own(app, self_);
                           forget_canvas(canvas, own);
                         },
                     .foot = [this](gui::App& app) { return sections_.foot->view(app); },
                     .settings = stores_.settings,
                     .reach = window_ports(cx).reach<Sidebar>()};
}

void Workbench::close_shown_canvas() {
  // What it holds is written first (and the writer has done so before its
  // file is deleted); its view then goes, so nothing can edit it.
  if (view_) view_->saving().close_down();
  sections_.sheets->hear(0);
  canvas_events_.clear();
  surface_ = {};
  port_.reset();
  view_.reset();
  // With active_ empty, the shows callback answers false for every row, and open_entry_ must go
  // too so that no entry outlives the view it was opened for.
  active_.reset();
  open_entry_.reset();
}

// The addresses of dialogs, updates and remote_dialogs are taken here, so those sections must
// exist before this is called and must stay where they are; sheets is looked up at each call
// instead. The registry and open_entry callbacks hand out mutable references, so a write through
// them changes the workbench's own members.
SidebarFootDeps Workbench::sidebar_foot_deps(gui::Cx<Workbench>& cx) {
  return SidebarFootDeps{
      .window = cx.entity_id(),
      .hub = hub_,
      .palette = palette_now(),
      .dialogs = &*sections_.dialogs,
      .updates = &*sections_.updates,
      .remote_dialogs = &*sections_.remote_dialogs,
      .sheets = [this]() -> const sheet_hosts::SheetHost& { return *sections_.sheets; },
      .read_only = [this] { return registry_read_only(); },
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .save_registry = [this] { save_registry(); },
      .active = [this]() -> const std::optional<CanvasRef>& { return active_; },
      .active_entry = [this] { return active_entry(); },
      .open_entry = [this]() -> std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .view = [this] { return view_; },
      .reach = window_ports(cx).reach<SidebarFoot>()};
}

// The focus is set by a task posted to the foreground queue, after the work now running has
// returned. The task goes through self_ and not this, because the workbench may be gone by the
// time it runs.
void Workbench::focus_later(gui::FocusHandle handle) {
  app_->foreground().post([weak = self_, app = app_, handle] {
    weak.update(*app, [&](Workbench&, gui::Cx<Workbench>& cx) {
      // The window is found by its root entity: the one whose root is this workbench takes the
      // focus. If none matches, the focus stays where it was.
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(handle);
      }
    });
  });
}

}  // namespace korvale_desktop::workbench
