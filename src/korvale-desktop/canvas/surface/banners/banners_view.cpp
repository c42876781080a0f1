// The connection banner at the head of the canvas's notice column, drawn
// from the banner the document chooses on every render, and the service
// restart its button asks for: the probe runs off the UI thread, and its
// answer goes back to the document with whether the focus stayed put.
#include <cstdint>

#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"

#include "korvale-desktop/canvas/surface/banners/banner_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::banners {
namespace {

// The colour at 60 % of its own opacity.
ui_tokens::Color faded(ui_tokens::Color c) {
  const auto a = static_cast<std::uint32_t>(ui_tokens::alpha(c) * 6 / 10);
  return (c & 0xFFFFFF00u) | a;
}

}  // namespace

void Banners::ask_restart(const std::optional<std::string>& machine, gui::Window& window, gui::App& app) {
  auto run = port_ ? port_->ask_service_restart(machine) : std::nullopt;
  if (!run) return;
  // The answer says whether the user moved the keys on meanwhile.
  const std::optional<gui::FocusId> asked_focus = window.focused();
  gui::Window* asked_in = &window;
  probe_task = app.spawn_background(std::move(run->probe))
                   .then(ReachBack<Banners, BannerEvent>{reach, asked_in},
                         [machine, asked_in, asked_focus](Banners& b, machines::restart_service::ProbeAnswer answer,
                                                          std::optional<BannerEvent>&) {
                           b.port_->service_probed(machine, answer, asked_in->focused() == asked_focus);
                         });
}

std::optional<gui::Element> Banners::view() const {
  const auto banner = port_ ? port_->banner() : std::nullopt;
  if (!banner) return std::nullopt;
  const auto pal = document_->palette();
  gui::Block row;
  row.id(banner->id)
      .role(gui::Role::Status, banner->label)
      .occlude()
      .row()
      .items_center()
      .gap(12)
      .py(6)
      .px(12)
      .background(ui_kit::color(pal.overlay))
      .border(1, ui_kit::color(faded(pal.warning_fill)))
      .radius(12)
      .text_size(12)
      .text_color(ui_kit::color(pal.warning_subtle_on));
  const bool narrow = banner->kind == BannerKind::Link || banner->kind == BannerKind::ServiceBusy;
  if (narrow) row.max_width(gui::Length::px(560));
  // With a detail (why a link failed, a host key's advice): the title and
  // the detail wrap above the buttons, whole, never cut.
  gui::Block buttons;
  if (banner->detail) {
    row.column().items_start().gap(6);
    gui::Block detail;
    detail.min_width(gui::Length::px(0)).child(gui::label(*banner->detail));
    if (narrow) detail.text_color(ui_kit::color(pal.text_secondary));
    row.child(gui::block().min_width(gui::Length::px(0)).child(gui::label(banner->title)));
    row.child(std::move(detail));
    buttons.row().items_center().gap(8);
  } else {
    row.child(gui::block().flex_none().whitespace_nowrap().child(gui::label(banner->title)));
  }
  gui::Block& into = banner->detail ? buttons : row;
  for (const BannerButton& button : banner->buttons) {
    gui::Block b;
    b.id(button.id)
        .role(gui::Role::Button, button.label)
        .key_context("CanvasOverlay")
        .flex_none()
        .height(28)
        .px(8)
        .row()
        .items_center()
        .justify_center()
        .radius(ui_tokens::radii().md)
        .background(ui_kit::color(pal.neutral_fill))
        .border(1, ui_kit::color(pal.border))
        .text_color(ui_kit::color(pal.neutral_on))
        .text_size(12)
        .cursor(gui::CursorStyle::PointingHand)
        .on_click([reach = reach, button](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
          if (!reach) return;
          reach(
              [&](Banners& b) -> std::optional<BannerEvent> {
                if (button.action == BannerAction::ServiceRestart) {
                  b.ask_restart(button.machine, w, app);
                } else {
                  b.port_->banner_pressed(button.action, button.machine);
                }
                return std::nullopt;
              },
              w, app);
        })
        .child(gui::label(button.label));
    if (button.action == BannerAction::ServiceRestart) {
      b.track_focus(restart_focus).tab_stop().focus_visible([a = ui_kit::color(pal.accent)](gui::PaintRefinement& p) {
        p.border_color = a;
      });
    }
    into.child(std::move(b));
  }
  if (banner->detail && !banner->buttons.empty()) row.child(std::move(buttons));
  return row;
}

}  // namespace korvale_desktop::canvas::surface::banners
