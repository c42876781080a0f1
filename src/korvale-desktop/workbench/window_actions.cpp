// The main window's own actions: the nine that answer anywhere in the
// window (on its root element).
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::window_action_listeners(gui::Block& root, gui::Cx<Workbench>& cx) {
  root.on_action<actions::NextRegion>(cx.listener([](Workbench& wb, const actions::NextRegion&, gui::Window& w,
                                                     gui::Cx<Workbench>& cx) { wb.step_region(true, w, cx); }))
      .on_action<actions::PreviousRegion>(cx.listener([](Workbench& wb, const actions::PreviousRegion&, gui::Window& w,
                                                         gui::Cx<Workbench>& cx) { wb.step_region(false, w, cx); }))
      .on_action<actions::OpenSettings>(cx.listener([](Workbench& wb, const actions::OpenSettings&, gui::Window&,
                                                       gui::Cx<Workbench>& cx) {
        wb.open_sheet(sheet_hosts::Sheet::Settings, cx);
      }))
      // The palette answers wherever the keyboard is, the title bar and the
      // sidebar too (the canvas answers first when it has the keyboard).
      .on_action<canvas::surface::canvas::OpenPalette>(cx.listener(
          [](Workbench& wb, const canvas::surface::canvas::OpenPalette&, gui::Window& w, gui::Cx<Workbench>& cx) {
            if (!wb.surface_) return;
            wb.surface_.update(cx.app(), [&w](canvas::surface::CanvasSurface& s, auto& scx) { s.open_palette(w, scx); });
          }))
      .on_action<actions::OpenStatistics>(cx.listener([](Workbench& wb, const actions::OpenStatistics&, gui::Window&,
                                                         gui::Cx<Workbench>& cx) {
        wb.open_sheet(sheet_hosts::Sheet::Stats, cx);
      }))
      .on_action<actions::OpenManual>(
          cx.listener([](Workbench& wb, const actions::OpenManual&, gui::Window&, gui::Cx<Workbench>& cx) {
            open_manual(wb.docs_url_, [&](std::string text) { wb.layer_notice(std::move(text), cx); }, cx);
          }))
      .on_action<actions::AddProject>(cx.listener(
          [](Workbench& wb, const actions::AddProject&, gui::Window&, gui::Cx<Workbench>& cx) { wb.projects().add_project(cx); }))
      .on_action<actions::CheckForUpdates>(
          cx.listener([](Workbench& wb, const actions::CheckForUpdates&, gui::Window&, gui::Cx<Workbench>& cx) {
            wb.updates().check_now(cx);
          }));
  // Escape on the canvas closes the sidebar's row menu first, as it closes
  // the canvas's own menus.
  root.capture_action<canvas::surface::canvas::Cancel>(cx.listener(
      [](Workbench& wb, const canvas::surface::canvas::Cancel&, gui::Window& w, gui::Cx<Workbench>& cx) {
        if (!wb.sidebar().menu()) return w.propagate();
        wb.sidebar().close_row_menu(cx.app());
      }));
  // The sidebar's resize drag and the row menu hear the whole window.
  sections_.sidebar->listen(root);
}

}  // namespace korvale_desktop::workbench
