// The main window's own actions: the nine that answer anywhere in the
// window (on its root element) and the seven of the sidebar's resize
// handle, whose keys act only while the handle has the keyboard.
#include <utility>

#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/actions.h"
#include "korvale-desktop/workbench/sidebar_width.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/color.h"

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
      .on_action<actions::OpenManual>(cx.listener(
          [](Workbench& wb, const actions::OpenManual&, gui::Window&, gui::Cx<Workbench>& cx) { wb.open_manual(cx); }))
      .on_action<actions::AddProject>(cx.listener(
          [](Workbench& wb, const actions::AddProject&, gui::Window&, gui::Cx<Workbench>& cx) { wb.projects().add_project(cx); }))
      .on_action<actions::CheckForUpdates>(
          cx.listener([](Workbench& wb, const actions::CheckForUpdates&, gui::Window&, gui::Cx<Workbench>& cx) {
            wb.updates().check_now(cx);
          }));
  // The resize drag goes on over the whole window; a press anywhere but on
  // the row menu closes it.
  root.on_mouse_move(cx.listener([](Workbench& wb, const gui::MouseMoveEvent& e, gui::Window&, gui::Cx<Workbench>& cx) {
        // The sidebar starts at the window's left edge: the pointer is the width.
        if (!wb.sidebar_.dragging) return;
        const float next = sidebar_width::rule(e.position.x);
        if (!sidebar_width::changes(wb.sidebar_width_, next)) return;
        wb.sidebar_width_ = next;
        cx.notify();
      }))
      .on_mouse_up(gui::MouseButton::Left,
                   cx.listener([](Workbench& wb, const gui::MouseUpEvent&, gui::Window&, gui::Cx<Workbench>& cx) {
                     if (!std::exchange(wb.sidebar_.dragging, false)) return;
                     wb.save_sidebar_width();
                     cx.notify();
                   }))
      .on_mouse_down(gui::MouseButton::Left, cx.listener([](Workbench& wb, const gui::MouseDownEvent&, gui::Window&,
                                                            gui::Cx<Workbench>& cx) { wb.close_row_menu(cx); }))
      .on_mouse_down(gui::MouseButton::Right, cx.listener([](Workbench& wb, const gui::MouseDownEvent&, gui::Window&,
                                                             gui::Cx<Workbench>& cx) { wb.close_row_menu(cx); }));
}

gui::Element Workbench::sidebar_resize_handle(gui::Cx<Workbench>& cx) {
  const auto& p = *palette_;
  auto by = [](float step) {
    return [step](Workbench& wb, gui::Cx<Workbench>& cx) { wb.set_sidebar_width(wb.sidebar_width_ + step, cx); };
  };
  auto to = [](float width) {
    return [width](Workbench& wb, gui::Cx<Workbench>& cx) { wb.set_sidebar_width(width, cx); };
  };
  auto on = [&](auto action, auto change) {
    using A = decltype(action);
    return cx.listener([change](Workbench& wb, const A&, gui::Window&, gui::Cx<Workbench>& cx) { change(wb, cx); });
  };
  namespace sw = sidebar_width;
  gui::Block handle = gui::block();
  handle.id("sidebar-resize")
      .key_context("SidebarResize")
      .focusable()
      .tab_stop()
      // The window's accessibility tree has no adjustable role: the value
      // and its range go into the value and hint texts.
      .role(gui::Role::Group, "Sidebar width")
      .access([width = sidebar_width_](gui::AccessInfo& info) {
        info.description = "Drag, or press the arrow keys, to resize the sidebar";
        info.value = fmt::format("{}", width);
        info.hint = fmt::format("{} to {}, step {}", sw::kNarrowest, sw::kWidest, sw::kStep);
      })
      .absolute()
      .top(0)
      .right(0)
      .width(6)
      .h_full()
      .cursor(gui::CursorStyle::ResizeLeftRight)
      .hover([accent = ui_kit::color(p.accent)](gui::PaintRefinement& r) {
        r.background = gui::Background::solid(accent);
      })
      .on_action<actions::GrowSidebar>(on(actions::GrowSidebar{}, by(sw::kStep)))
      .on_action<actions::ShrinkSidebar>(on(actions::ShrinkSidebar{}, by(-sw::kStep)))
      .on_action<actions::GrowSidebarLarge>(on(actions::GrowSidebarLarge{}, by(sw::kCoarseStep)))
      .on_action<actions::ShrinkSidebarLarge>(on(actions::ShrinkSidebarLarge{}, by(-sw::kCoarseStep)))
      .on_action<actions::SidebarWidthMin>(on(actions::SidebarWidthMin{}, to(sw::kNarrowest)))
      .on_action<actions::SidebarWidthMax>(on(actions::SidebarWidthMax{}, to(sw::kWidest)))
      .on_action<actions::SidebarWidthDefault>(on(actions::SidebarWidthDefault{}, to(sw::kDefault)))
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener([](Workbench& wb, const gui::MouseDownEvent&, gui::Window& w, gui::Cx<Workbench>& cx) {
                       w.stop_propagation();
                       wb.sidebar_.dragging = true;
                       cx.notify();
                     }));
  return handle;
}

void Workbench::toggle_sidebar(gui::Cx<Workbench>& cx) {
  // Hiding the sidebar never leaves the keyboard inside it.
  if (sidebar_visible_ && surface_) {
    for (gui::Window* w : cx.app().windows()) {
      if (w->root().id() != cx.entity_id()) continue;
      if (sidebar_focus_.contains_focused(*w)) w->focus(surface_.read(cx.app()).canvas_focus);
    }
  }
  sidebar_visible_ = !sidebar_visible_;
  save_sidebar_hidden();
  cx.notify();
}

}  // namespace korvale_desktop::workbench
