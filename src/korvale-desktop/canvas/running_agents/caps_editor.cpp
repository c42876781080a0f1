/*
 * Draws one row per entry of kCappedPrograms, with the cap read through `cap_of` and both buttons'
 * target values worked out by `fewer` and `more` during the render. A click only hands the
 * program's key and that ready value to `on_click`. Nothing here stores it, so a new count shows
 * once a later render reads it back through `cap_of`.
 */
#include "korvale-desktop/canvas/running_agents/caps_editor.h"

#include <algorithm>

#include <fmt/format.h>

#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::canvas::running_agents {
namespace {

// Shared by `fewer` and `more` so that the two undo each other at the top: minus takes no cap to
// 8, plus takes 8 back to no cap.
constexpr uint32_t kTopCap = 8;

gui::Label text(std::string s, const ui_kit::TextRole& role, ui_tokens::Color c) {
  gui::Label l = gui::label(std::move(s));
  ui_kit::role_style(l, role);
  l.color(ui_kit::color(c));
  return l;
}

// `next` is fixed when the button is built, so two clicks with no render between them ask for the
// same value. The handler outlives this call, hence its own copies of `on_click` and of the key's
// text.
gui::Element step_button(std::string id, std::string label, ui_kit::icon::Icon icon, const ui_tokens::Palette& p,
                         std::string_view key, std::optional<uint32_t> next, const CapClicked& on_click) {
  return ui_kit::primitives::button::button(std::move(id), std::move(label), p)
      .icon(icon)
      .icon_only()
      .icon_color(p.text_secondary)
      .variant(ui_tokens::ControlVariant::Ghost)
      .size(ui_kit::ButtonSize::Small)
      .on_click([on_click, key = std::string(key), next](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        if (on_click) on_click(key, next, w, app);
      });
}

}  // namespace

std::optional<uint32_t> fewer(std::optional<uint32_t> cap) {
  if (!cap) return kTopCap;
  // Raised to 2 before the subtraction, so the unsigned value can't wrap: 0 and 1 both give 1, 3
  // gives 2, 12 gives 11.
  return std::max<uint32_t>(*cap, 2) - 1;
}

std::optional<uint32_t> more(std::optional<uint32_t> cap) {
  // No cap already counts as the highest step, so plus leaves it there; 7 gives 8, and 8 or 12
  // gives no cap.
  if (!cap || *cap >= kTopCap) return std::nullopt;
  return *cap + 1;
}

gui::Element caps_view(const CapOf& cap_of, const std::optional<std::string>& notice, const ui_tokens::Palette& palette,
                       const CapClicked& on_click) {
  const auto& p = palette;
  gui::Block column;
  column.id("concurrency-caps").role(gui::Role::Group, "At once (concurrency caps)").column().gap(4);
  column.child(text("At once (concurrency caps)", ui_kit::LABEL, p.text_faint));
  for (const CappedProgram& program : kCappedPrograms) {
    const std::optional<uint32_t> cap = cap_of ? cap_of(program.key) : std::nullopt;
    // Only an absent cap reads "no cap"; a cap of 0 would show as "0".
    const std::string count = cap ? std::to_string(*cap) : "no cap";

    gui::Block steps;
    steps.row().items_center().gap(4);
    steps.child(step_button(fmt::format("cap-down-{}", program.key), fmt::format("Fewer {}", program.name),
                            ui_kit::icon::Icon::Minus, p, program.key, fewer(cap), on_click));
    // The minimum width keeps the two buttons from closing in when "no cap" becomes a single
    // digit.
    steps.child(gui::block()
                    .id(fmt::format("cap-count-{}", program.key))
                    .role(gui::Role::Status, count)
                    .min_width(gui::Length::px(56))
                    .row()
                    .justify_center()
                    .child(text(count, ui_kit::BODY, p.text_secondary)));
    steps.child(step_button(fmt::format("cap-up-{}", program.key), fmt::format("More {}", program.name),
                            ui_kit::icon::Icon::Plus, p, program.key, more(cap), on_click));

    gui::Block row;
    row.id(fmt::format("cap-{}", program.key))
        .role(gui::Role::Group, std::string(program.name))
        .row()
        .items_center()
        .justify_between()
        .gap(12)
        .child(text(std::string(program.name), ui_kit::BODY, p.text))
        .child(std::move(steps));
    column.child(std::move(row));
  }
  if (notice) {
    column.child(gui::block()
                     .id("caps-notice")
                     .role(gui::Role::Status, *notice)
                     .child(text(*notice, ui_kit::CAPTION, p.text_secondary)));
  }
  return column;
}

}  // namespace korvale_desktop::canvas::running_agents
