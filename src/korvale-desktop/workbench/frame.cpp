// The main window's frame: title bar, body (sidebar and canvas area) and
// status bar, rebuilt from the workbench at every render; the nine actions
// that answer anywhere in the window (on its root element), and what the
// settings sheet asks of it.
//
// F6 and Shift+F6: the keyboard steps between the window's regions, which
// are listed afresh each time from what is on show. A region is a plain
// stop (the canvas, the usage chip) or one whose first control takes the
// keyboard (the sidebar, the welcome card, the needs-you list, the canvas
// tool bar). The welcome card and the needs-you list count while the
// canvas's last frame drew them.
#include <vector>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {

using settings::SettingsEvent;

namespace {

constexpr ui_kit::TextRole kTitleRole = ui_kit::LABEL;
constexpr ui_kit::TextRole kStatusRole = ui_kit::CAPTION;

gui::Label text(std::string s, const ui_kit::TextRole& role, ui_tokens::Color c) {
  gui::Label l = gui::label(std::move(s));
  ui_kit::role_style(l, role);
  l.color(ui_kit::color(c));
  return l;
}

// The workspace and canvas names of the canvas on show, when the canvas
// sits directly in its workspace.
std::optional<std::pair<std::string, std::string>> title_names(const model::registry::WorkspaceGroupDocument& registry,
                                                               const std::optional<CanvasRef>& active) {
  if (!active) return std::nullopt;
  for (const auto& ws : registry.virtual_workspaces) {
    if (ws.id != active->workspace) continue;
    for (const auto& canvas : ws.canvases) {
      if (canvas.id == active->canvas) return std::pair{ws.name, canvas.name};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

struct Region {
  gui::FocusHandle target;
  bool enter = false;  // the first control inside takes the keyboard
};

std::string agent_count_text(size_t n) {
  if (n == 0) return "No agents running";
  if (n == 1) return "1 agent running";
  return fmt::format("{} agents running", n);
}

}  // namespace

gui::Element Workbench::render(gui::Window& window, gui::Cx<Workbench>& cx) {
  const auto& p = *palette_;
  // Also set here, so that a canvas opened while the window is in the
  // background starts with the right flag.
  opener_.set_window_active(window.is_active());
  gui::Block root = gui::block();
  root.key_context("Workbench")
      .size_full()
      .column()
      .font_family(ui_kit::family_name(ui_kit::Family::Sans))
      .line_height(1.4f)
      .background(ui_kit::color(p.canvas))
      .text_color(ui_kit::color(p.text))
      .on_action<actions::ToggleSidebar>(cx.listener([](Workbench& wb, const actions::ToggleSidebar&, gui::Window&,
                                                        gui::Cx<Workbench>& cx) { wb.sidebar().toggle(cx); }));
  window_action_listeners(root, cx);  // sidebar work: the window's actions, the resize drag, the row menu
  root.child(title_bar(window, cx));
  gui::Block body = gui::block();
  body.row().w_full().flex_1().overflow_hidden();
  if (sections_.sidebar->visible()) body.child(sections_.sidebar->view(cx.app()));
  body.child(canvas_area());
  root.child(std::move(body));
  root.child(status_bar(window));
  sections_.sheets->draw(root);
  if (sections_.projects->browse()) root.child(sections_.projects->browse_sheet());
  if (auto menu = sections_.sidebar->menu_view(window, cx.app())) root.child(std::move(*menu));
  if (const auto& dialog = sections_.remote_dialogs->shown()) root.child(gui::view(dialog->first));
  if (sections_.askpass->open_prompt()) root.child(sections_.askpass->dialog(window, cx.app()));
  if (auto asked = sections_.dialogs->restart_dialog()) root.child(std::move(*asked));
  if (auto asked = sections_.sidebar->remove_dialog()) root.child(std::move(*asked));
  if (auto asked = sections_.dialogs->quit_dialog()) root.child(std::move(*asked));
  return root;
}

gui::Element Workbench::title_bar(gui::Window& window, gui::Cx<Workbench>&) {
  const auto& p = *palette_;
  auto names = title_names(registry_.document, opener_.active());
  const std::string title =
      names ? fmt::format("Canvas {} in workspace {}", names->second, names->first) : std::string("Korvale");

  gui::Block bar = gui::block();
  bar.id("title-bar")
      .role(gui::Role::Toolbar, title)
      .row()
      .w_full()
      .height(kTitleBarHeight)
      .flex_none()
      .items_center()
      .background(ui_kit::color(p.base))
      .border_widths({0, 0, 1, 0})
      .border_color(ui_kit::color(p.border));

  gui::Block toggle = gui::block();
  toggle.row().h_full().items_center().padding({0, 0, 0, 6}).flex_none();
  const char* toggle_label = sections_.sidebar->visible() ? "Hide sidebar" : "Show sidebar";
  toggle.child(ui_kit::primitives::button::button("title-bar-sidebar", toggle_label, p)
                   .icon(ui_kit::icon::Icon::Sidebar)
                   .icon_only()
                   .variant(ui_tokens::ControlVariant::Ghost)
                   .with_tooltip()
                   .hint("Ctrl+B")
                   .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                     w.dispatch_action(actions::ToggleSidebar{});
                   }));
  bar.child(std::move(toggle));

  gui::Block drag = gui::block();
  drag.id("title-bar-drag").row().flex_1().h_full().items_center().padding({0, 12, 0, 6}).gap(8);
  if (names) {
    drag.child(text(names->first, kTitleRole, p.text_muted));
    gui::Block chevron = gui::svg(std::string(ui_kit::icon::path(ui_kit::icon::Icon::ChevronRight)));
    chevron.size(16).flex_none().text_color(ui_kit::color(p.text_faint));
    drag.child(std::move(chevron));
    drag.child(text(names->second, kTitleRole, p.text));
  } else {
    drag.child(text("Korvale", kTitleRole, p.text_muted));
  }
  // The application draws its own decorations: the area moves the window,
  // a double click maximises or restores it.
  drag.on_prepaint(
      [](gui::Bounds b, gui::Window& w, gui::App&) { w.set_control_area(b, gui::WindowControlArea::Drag); });
  drag.on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
    if (e.click_count >= 2) {
      w.toggle_maximize();
    } else {
      w.begin_move();
    }
  });
  bar.child(std::move(drag));

  gui::Block buttons = gui::block();
  buttons.row().h_full().items_center().padding({0, 6, 0, 0}).gap(2).flex_none();
  const bool maximized = window.is_maximized();
  buttons.child(ui_kit::primitives::button::button("window-minimize", "Minimise", p)
                    .icon(ui_kit::icon::Icon::WindowMinimize)
                    .icon_only()
                    .variant(ui_tokens::ControlVariant::Ghost)
                    .window_control(gui::WindowControlArea::Minimize)
                    .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.minimize(); }));
  buttons.child(ui_kit::primitives::button::button("window-maximize", maximized ? "Restore" : "Maximise", p)
                    .icon(maximized ? ui_kit::icon::Icon::WindowRestore : ui_kit::icon::Icon::WindowMaximize)
                    .icon_only()
                    .variant(ui_tokens::ControlVariant::Ghost)
                    .window_control(gui::WindowControlArea::Maximize)
                    .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.toggle_maximize(); }));
  buttons.child(ui_kit::primitives::button::button("window-close", "Close", p)
                    .icon(ui_kit::icon::Icon::Close)
                    .icon_only()
                    .variant(ui_tokens::ControlVariant::Ghost)
                    .window_control(gui::WindowControlArea::Close)
                    .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.close(); }));
  bar.child(std::move(buttons));
  return bar;
}

gui::Element Workbench::canvas_area() {
  gui::Block area = gui::block();
  area.id("canvas-area").flex_1().h_full().column();
  if (auto surface = opener_.surface_element()) area.child(std::move(*surface));
  return area;
}

gui::Element Workbench::status_bar(gui::Window& window) {
  const auto& p = *palette_;
  const std::size_t running = census_.counter().entries().size();
  // Each new count once, for whoever follows the desktop's log.
  if (running != shown_running_) diag::debug("workbench", "status bar", {{"agents", running}});
  shown_running_ = running;
  const std::string count = agent_count_text(shown_running_);
  std::optional<std::string> message = notice_                    ? notice_
                                       : opener_.canvas_notice()  ? opener_.canvas_notice()
                                       : opener_.pending_notice() ? opener_.pending_notice()
                                                                  : sections_.upkeep->save_failure_notice();
  gui::Block bar = gui::block();
  bar.id("status-bar")
      .row()
      .w_full()
      .min_height(gui::Length::px(kStatusBarHeight))
      .py(3)
      .flex_none()
      .items_center()
      .px(12)
      .gap(8)
      .background(ui_kit::color(p.base))
      .border_widths({1, 0, 0, 0})
      .border_color(ui_kit::color(p.border));
  if (message) {
    bar.role(gui::Role::Notification, *message);
  } else {
    bar.role(gui::Role::Status, count);
  }
  gui::Block counter = gui::block();
  counter.id("status-agents").flex_none().role(gui::Role::Status, count).child(text(count, kStatusRole, p.text_muted));
  bar.child(std::move(counter));
  if (message) {
    // A message after a frame without one fades in while it slides 8
    // pixels into place; one replacing another is shown at once. A long one
    // wraps, the bar growing with it: why a setup failed is read whole.
    const float arrived = window.animation("status-message-entry", ui_kit::motion::arriving());
    gui::Block m = gui::block();
    m.id("status-message")
        .flex_1()
        .min_width(gui::Length::px(0))
        .opacity(arrived)
        .margin({0, 0, 0, (1 - arrived) * 8})
        .child(text(*message, kStatusRole, p.danger_subtle_on));
    bar.child(std::move(m));
  }
  return bar;
}

void Workbench::window_action_listeners(gui::Block& root, gui::Cx<Workbench>& cx) {
  root.on_action<actions::NextRegion>(cx.listener([](Workbench& wb, const actions::NextRegion&, gui::Window& w,
                                                     gui::Cx<Workbench>& cx) { wb.step_region(true, w, cx); }))
      .on_action<actions::PreviousRegion>(cx.listener([](Workbench& wb, const actions::PreviousRegion&, gui::Window& w,
                                                         gui::Cx<Workbench>& cx) { wb.step_region(false, w, cx); }))
      .on_action<actions::OpenSettings>(
          cx.listener([](Workbench& wb, const actions::OpenSettings&, gui::Window&, gui::Cx<Workbench>& cx) {
            wb.open_sheet(sheet_hosts::Sheet::Settings, cx);
          }))
      // The palette answers wherever the keyboard is, the title bar and the
      // sidebar too (the canvas answers first when it has the keyboard).
      .on_action<canvas::surface::canvas::OpenPalette>(cx.listener(
          [](Workbench& wb, const canvas::surface::canvas::OpenPalette&, gui::Window& w, gui::Cx<Workbench>& cx) {
            wb.opener_.open_palette(w, cx.app());
          }))
      .on_action<actions::OpenStatistics>(
          cx.listener([](Workbench& wb, const actions::OpenStatistics&, gui::Window&, gui::Cx<Workbench>& cx) {
            wb.open_sheet(sheet_hosts::Sheet::Stats, cx);
          }))
      .on_action<actions::OpenManual>(
          cx.listener([](Workbench& wb, const actions::OpenManual&, gui::Window&, gui::Cx<Workbench>& cx) {
            open_manual(
                wb.docs_url_,
                [weak = cx.weak()](gui::App& app, std::string text) {
                  weak.update(app, [&](Workbench& w, gui::Cx<Workbench>& c) {
                    w.opener_.layer_notice(std::move(text), c.app());
                  });
                },
                cx.app());
          }))
      .on_action<actions::AddProject>(cx.listener([](Workbench& wb, const actions::AddProject&, gui::Window&,
                                                     gui::Cx<Workbench>& cx) { wb.projects().add_project(cx); }))
      .on_action<actions::CheckForUpdates>(cx.listener([](Workbench& wb, const actions::CheckForUpdates&, gui::Window&,
                                                          gui::Cx<Workbench>& cx) { wb.updates().check_now(cx); }));
  // Escape on the canvas closes the sidebar's row menu first, as it closes
  // the canvas's own menus.
  root.capture_action<canvas::surface::canvas::Cancel>(
      cx.listener([](Workbench& wb, const canvas::surface::canvas::Cancel&, gui::Window& w, gui::Cx<Workbench>& cx) {
        if (!wb.sidebar().menu()) return w.propagate();
        wb.sidebar().close_row_menu(cx.app());
      }));
  // The sidebar's resize drag and the row menu hear the whole window.
  sections_.sidebar->listen(root);
}

void Workbench::step_region(bool forward, gui::Window& window, gui::Cx<Workbench>& cx) {
  std::vector<Region> regions;
  if (sections_.sidebar->visible()) regions.push_back({sections_.sidebar->focus(), true});
  for (const auto& stop : opener_.canvas_stops(cx.app())) regions.push_back({stop.target, stop.enter});
  const size_t n = regions.size();
  if (n == 0) return;
  // From the end, so that a region inside another (the tool bar inside the
  // canvas) counts as the current one.
  std::optional<size_t> current;
  for (size_t i = n; i-- > 0;) {
    if (regions[i].target.contains_focused(window)) {
      current = i;
      break;
    }
  }
  size_t target = forward ? 0 : n - 1;
  if (current) target = forward ? (*current + 1) % n : (*current + n - 1) % n;
  window.focus(regions[target].target);
  if (regions[target].enter) window.focus_next();
  cx.notify();
}

void Workbench::open_sheet(sheet_hosts::Sheet sheet, gui::Cx<Workbench>& cx) {
  sections_.sheets->open(sheet);
  cx.notify();
}

void Workbench::settings_event(SettingsEvent event, gui::Window& window, gui::Cx<Workbench>& cx) {
  // Opened from here, not through the window's action: that would update
  // the workbench again inside this update.
  if (const auto sheet = sheet_hosts::SheetHost::opened_by(event)) {
    sections_.sheets->open(*sheet);
  } else if (event == SettingsEvent::MoveStarted) {
    // The mover waits for this process to end before it takes the folder.
    // Quitting saves through the workbench, so it waits for this update to
    // end.
    cx.app().defer([](gui::App& app) { (void)app.dispatch_global_action(actions::Quit{}); });
  } else if (event == SettingsEvent::NotesChanged) {
    opener_.redraw_later(cx.app());
  } else if (event == SettingsEvent::RestartService) {
    sections_.dialogs->restart_service_from_settings(window, cx);
  }
  cx.notify();
}

}  // namespace korvale_desktop::workbench
