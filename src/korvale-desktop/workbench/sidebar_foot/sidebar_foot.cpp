/*
 * Draws the foot of the sidebar from top to bottom, asking deps_ afresh for each part and leaving
 * out those with nothing to show. Its buttons work in two ways. Those made with dispatch only send
 * an action to the window and never touch the foot. Those made with SidebarFoot::on_click come
 * back to the foot through back_, run their function and then have the window drawn again. A click
 * comes later than the render that drew its button, so handlers that depend on the registry or the
 * canvas on show test them again.
 */
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"

#include <fmt/format.h>

#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/foot_notice/foot_notice.h"
#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"
#include "korvale-desktop/workbench/self_update/update_watch.h"
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {

namespace {

namespace button = ui_kit::primitives::button;
using ui_kit::icon::Icon;

// The action is copied into the handler, which outlives this call; the auto parameter lets one
// helper serve every action type.
gui::ClickHandler dispatch(auto action) {
  return [action](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.dispatch_action(action); };
}

// The singular has its own text: 1 gives "restart 1 terminal", 3 gives "restart 3 terminals".
std::string service_update_text(std::uint32_t terminals) {
  if (terminals == 1) return "Update ready · restart 1 terminal";
  return fmt::format("Update ready · restart {} terminals", terminals);
}

}  // namespace

gui::ClickHandler SidebarFoot::on_click(std::function<void(SidebarFoot&, gui::Window&, gui::App&)> fn) const {
  // The handler holds a copy of back_ and not this, so reaching the foot is left to back_ at the
  // time of the click.
  return [back = back_, fn = std::move(fn)](const gui::ClickEvent&, gui::Window& window, gui::App& app) {
    back(app, [&](SidebarFoot& foot, gui::App& in) {
      // The function runs before the notify, so the redraw it asks for shows what the click
      // changed. The redraw follows even when the function returned early.
      fn(foot, window, in);
      in.notify(foot.deps_.window);
    });
  };
}

// The block is a column, so the order of the child calls is the order on screen.
gui::Element SidebarFoot::view(gui::App& app) {
  const auto& p = deps_.palette();
  gui::Block foot = gui::block();
  foot.id("sidebar-foot")
      .column()
      .flex_none()
      .gap(2)
      .padding(8)
      .border_widths({1, 0, 0, 0})
      .border_color(ui_kit::color(p.separation));

  // The offer's value is the number of terminals the restart would affect. The same sentence
  // labels the notice and names the button, whose visible text is only "Restart".
  if (const auto restart_state = deps_.dialogs.restart_offer()) {
    const std::string label = service_update_text(*restart_state);
    gui::Block notice = foot_notice({.id = "service-update",
                                     .label = label,
                                     .icon = Icon::Warning,
                                     .colour = p.warning_subtle_on,
                                     .text = "Update ready"});
    // The restart dialog asks before the service restarts.
    notice.child(button::button("service-update-go", "Restart", p)
                     .name(label)
                     .on_click(on_click([](SidebarFoot& foot, gui::Window& window, gui::App& app) {
                       foot.deps_.dialogs.ask_restart(RestartPrompt{.kind = RestartPrompt::Kind::Update}, window,
                                                       app);
                     })));
    foot.child(std::move(notice));
  }
  // The update offer, the account entry and the machines panel are each optional, and an empty one
  // adds no row.
  if (auto offer = deps_.updates.offer(p)) foot.child(std::move(*offer));
  if (auto entry = account_entry(app)) foot.child(std::move(*entry));

  // The hints here and on Help are only shown; no key is bound in this function.
  foot.child(button::button("settings", "Settings", p)
                 .icon(Icon::Settings)
                 .hint("Ctrl+,")
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .full_width()
                 .on_click(dispatch(actions::OpenSettings{})));
  foot.child(button::button("help", "Help", p)
                 .icon(Icon::Help)
                 .hint("F1")
                 .name("Help: open the user manual")
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .full_width()
                 .on_click(dispatch(actions::OpenManual{})));
  // This wrapper exists for its padding of 4 at the top, which sets the project buttons apart from
  // those above.
  gui::Block add = gui::block();
  add.padding({4, 0, 0, 0})
      .child(button::button("add-project", "Add project", p)
                 .icon(Icon::Plus)
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .full_width()
                 .on_click(dispatch(actions::AddProject{})));
  foot.child(std::move(add));
  foot.child(button::button("add-remote-project", "Remote project", p)
                 .icon(Icon::ExternalLink)
                 .name("Add remote project (SSH or WSL)")
                 .variant(ui_tokens::ControlVariant::Ghost)
                 .full_width()
                 .on_click(on_click([](SidebarFoot& foot, gui::Window& window, gui::App& app) {
                   // The button is drawn for a read-only registry too, so the check has to be made
                   // here, at the click.
                   if (foot.deps_.registry.read_only()) return;
                   foot.deps_.remote_dialogs.show_remote_dialog(false, window, app);
                 })));
  // True for a writable registry with a canvas on show that is not kept on another machine. It
  // takes the foot as a parameter and captures nothing, so the render and the later click can
  // share it.
  const auto local_canvas = [](const SidebarFoot& foot) {
    auto entry = foot.deps_.shown.active_entry();
    return !foot.deps_.registry.read_only() && entry && !entry->remote_host;
  };
  if (local_canvas(*this)) {
    foot.child(button::button("attach-machine", "Attach a machine", p)
                   .icon(Icon::Plus)
                   .name("Attach a machine to this canvas (SSH or WSL)")
                   .variant(ui_tokens::ControlVariant::Ghost)
                   .full_width()
                   .on_click(on_click([local_canvas](SidebarFoot& foot, gui::Window& window, gui::App& app) {
                     // Tested again: the canvas on show may have changed.
                     if (!local_canvas(foot)) return;
                     // The flag is what separates the two buttons: true attaches a machine to the
                     // canvas, false above adds a remote project.
                     foot.deps_.remote_dialogs.show_remote_dialog(true, window, app);
                   })));
  }
  if (auto machines = machines_status()) foot.child(std::move(*machines));
  return foot;
}

}  // namespace korvale_desktop::workbench
