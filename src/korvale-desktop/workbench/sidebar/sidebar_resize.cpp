// The sidebar's width and visibility: the resize handle and its seven keys
// (which act only while it has the keyboard), the resize drag over the
// whole window, and saving both into settings.json.
#include <utility>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"
#include "korvale-desktop/workbench/basics/sidebar_actions.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "ui_kit/color.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
constexpr auto kSaveDelay = std::chrono::milliseconds(500);

}  // namespace

void Sidebar::set_width(float width, gui::App& app) {
  const float next = sidebar_width::rule(width);
  if (!sidebar_width::changes(width_, next)) return;
  width_ = next;
  // A burst of keys is saved once, half a second after the last; the task
  // held before is dropped, which cancels it.
  state_.save = app.spawn_after(kSaveDelay, [back = back_](gui::App& a) {
    back(a, [](Sidebar& s, gui::App&) { s.save_width(); });
  });
  app.notify(deps_.window);
}

void Sidebar::save_width() {
  const float width = width_;
  auto done = deps_.settings->update([width](desk::settings::Settings& s) { s.sidebar_width = width; });
  if (!done) diag::warn(kLog, "the sidebar's width was not saved", {{"error", done.error()}});
}

void Sidebar::save_hidden() {
  const bool hidden = !visible_;
  auto done = deps_.settings->update([hidden](desk::settings::Settings& s) { s.sidebar_hidden = hidden; });
  if (!done) diag::warn(kLog, "whether the sidebar is shown was not saved", {{"error", done.error()}});
}

void Sidebar::toggle(gui::App& app) {
  // Hiding the sidebar never leaves the keyboard inside it.
  if (visible_) {
    if (auto canvas = canvas_focus(app)) {
      for (gui::Window* w : app.windows()) {
        if (w->root().id() != deps_.window) continue;
        if (focus_.contains_focused(*w)) w->focus(*canvas);
      }
    }
  }
  visible_ = !visible_;
  save_hidden();
  app.notify(deps_.window);
}

void Sidebar::listen(gui::Block& root) {
  const auto back = back_;
  root.on_mouse_move([back](const gui::MouseMoveEvent& e, gui::Window&, gui::App& app) {
        back(app, [&](Sidebar& s, gui::App& in) {
          // The sidebar starts at the window's left edge: the pointer is the width.
          if (!s.state_.dragging) return;
          const float next = sidebar_width::rule(e.position.x);
          if (!sidebar_width::changes(s.width_, next)) return;
          s.width_ = next;
          in.notify(s.deps_.window);
        });
      })
      .on_mouse_up(gui::MouseButton::Left,
                   [back](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                     back(app, [](Sidebar& s, gui::App& in) {
                       if (!std::exchange(s.state_.dragging, false)) return;
                       s.save_width();
                       in.notify(s.deps_.window);
                     });
                   })
      .on_mouse_down(gui::MouseButton::Left,
                     [back](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                       back(app, [](Sidebar& s, gui::App& in) { s.close_row_menu(in); });
                     })
      .on_mouse_down(gui::MouseButton::Right, [back](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
        back(app, [](Sidebar& s, gui::App& in) { s.close_row_menu(in); });
      })
      // Escape where no one else takes it (the sidebar's rows) closes it too.
      .on_key_down([back](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        if (e.keystroke.key != "escape") return;
        back(app, [&](Sidebar& s, gui::App& in) {
          if (!s.state_.menu) return;
          s.close_row_menu(in);
          w.stop_propagation();
        });
      });
}

gui::Element Sidebar::resize_handle() {
  const auto& p = deps_.palette();
  auto by = [](float step) { return [step](Sidebar& s, gui::App& app) { s.set_width(s.width_ + step, app); }; };
  auto to = [](float width) { return [width](Sidebar& s, gui::App& app) { s.set_width(width, app); }; };
  auto on = [back = back_](auto action, auto change) {
    using A = decltype(action);
    return [back, change](const A&, gui::Window&, gui::App& app) { back(app, change); };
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
      .access([width = width_](gui::AccessInfo& info) {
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
                     [back = back_](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                       w.stop_propagation();
                       back(app, [](Sidebar& s, gui::App& in) {
                         s.state_.dragging = true;
                         in.notify(s.deps_.window);
                       });
                     });
  return handle;
}

}  // namespace korvale_desktop::workbench
