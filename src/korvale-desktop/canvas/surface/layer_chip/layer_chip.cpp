// The chip of the active layer over the canvas and the layer menu under it.
// The menu changes no layer itself: a chosen row becomes a LayerAction
// event, which the workbench carries out and answers with a notice or a
// reopened canvas. The rows are rebuilt at every draw.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"

#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_menu.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "ui_kit/chip.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::layer_chip {

namespace {

gui::Block icon_of(ui_kit::icon::Icon icon, ui_tokens::Color colour) {
  gui::Block glyph = gui::svg(std::string(ui_kit::icon::path(icon)));
  glyph.size(16).flex_none().text_color(ui_kit::color(colour));
  return glyph;
}

struct RowColours {
  ui_tokens::Color label;
  ui_tokens::Color icon;
};

RowColours colours(const LayerRow& row, const ui_tokens::Palette& pal) {
  const bool live = row.action.has_value();
  switch (row.tone) {
    case RowTone::Current:
      return {pal.accent, pal.accent};
    case RowTone::Accented:
      return {live ? pal.text : pal.text_faint, pal.accent};
    case RowTone::Danger: {
      const ui_tokens::Color danger = ui_tokens::mix(pal.danger_subtle_on, pal.overlay, 0.4f);
      return {danger, danger};
    }
    case RowTone::Plain:
      break;
  }
  return {live ? pal.text : pal.text_faint, live ? pal.text_secondary : pal.text_faint};
}

// The chip's own fill is a tint made for a plain background: over a node it
// would let the node's text show through, so it stands on the overlays'
// opaque fill.
gui::Block opaque(gui::Block chip, const ui_tokens::Palette& pal) {
  gui::Block backing;
  backing.flex_none().radius(ui_tokens::radii().chip).background(ui_kit::color(pal.overlay)).child(std::move(chip));
  return backing;
}

// Where the chip stands: the canvas's top-left corner, at this offset.
constexpr float kChipLeft = 16;
constexpr float kChipTop = 12;
// Its box there, from its label: padding, the layer icon, the label at
// about 7.5 px a character, the chevron.
constexpr float kChipHeight = 28;
float chip_width(std::string_view label) { return 64 + 7.5f * static_cast<float>(label.size()); }

}  // namespace

bool LayerChipOverlay::covers_a_title(std::string_view label) const {
  const auto& controller = document_->controller();
  const auto& camera = controller.camera;
  const float right = kChipLeft + chip_width(label);
  const float bottom = kChipTop + kChipHeight;
  for (const auto& node : document_->session().core.document().nodes) {
    // Drawings have no title bar.
    if (model::node::is_drawing(node.kind)) continue;
    const auto corner = camera.to_screen({node.x, node.y});
    const float left = corner.x - camera.screen_origin.x;
    const float top = corner.y - camera.screen_origin.y;
    const float width = node.width * camera.zoom;
    const float height = app_core::canvas::hit::kTitleBar * camera.zoom;
    if (left < right && left + width > kChipLeft && top < bottom && top + height > kChipTop) return true;
  }
  return false;
}

gui::Block LayerChipOverlay::placed_frame(bool aside) const {
  gui::Block frame;
  frame.id("layer-chip-frame").absolute().left(kChipLeft).column();
  // Over a node's title bar it would hide the title: it stands in the
  // bottom-left corner instead, above the usage chip (its menu above it).
  if (aside) {
    frame.bottom(kChipBottomAside);
  } else {
    frame.top(kChipTop);
  }
  return frame;
}

bool LayerChipOverlay::machines_attached() const { return !document_->session().core.document().hosts.empty(); }

bool LayerChipOverlay::shows_chip() const {
  if (machines_attached()) return false;
  return active_chip(chips_shown()) != nullptr;
}

std::optional<gui::Element> LayerChipOverlay::hidden_view(gui::Window& window, gui::App& app) const {
  if (!machines_attached()) return std::nullopt;
  const std::vector<LayerChip> chips = chips_shown();
  const LayerChip* active = active_chip(chips);
  if (active == nullptr) return std::nullopt;
  const auto pal = document_->palette();
  const std::string label = layers_hidden_label(*active);
  const bool commands = layer_commands_left(chips);
  const std::string why =
      commands ? fmt::format("{} {}", kLayersHiddenWhy, kLayersHiddenClick) : std::string(kLayersHiddenWhy);
  // Where the chip stood: why it is gone, and a way to the layer commands
  // the palette still has, when it has some.
  auto chip = ui_kit::primitives::chip::chip("layer-chip-hidden", label, pal)
                  .name(fmt::format("{}. {}", label, why))
                  .tooltip(why)
                  .icon(ui_kit::icon::Icon::Layer)
                  .dimmed();
  if (commands) {
    chip = std::move(chip).on_click([reach = reach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      if (reach) reach([](LayerChipOverlay&) -> std::optional<LayerChipEvent> { return LayerCommandsAsked{}; }, w, app);
    });
  }
  gui::Block frame = placed_frame(covers_a_title(label));
  frame.child(opaque(std::move(chip).render(window, app), pal));
  return frame;
}

void LayerChipOverlay::toggle_menu(std::optional<gui::FocusId> replacing, bool usage_open, gui::Window& window) {
  menu_open = !menu_open;
  // The keys go back where they were before the menu, or the usage panel
  // it replaces, opened; meanwhile the canvas has them, for Escape.
  if (menu_open) return_to = usage_open ? replacing : window.focus_to_return_to();
  window.focus(menu_open || !return_to ? canvas_focus : gui::FocusHandle(*return_to));
}

bool LayerChipOverlay::close_menu() {
  if (!menu_open) return false;
  menu_open = false;
  return true;
}

std::optional<gui::Element> LayerChipOverlay::view(gui::Window& window, gui::App& app) {
  // Machines attached to the canvas, or no active layer: no chip.
  if (!shows_chip()) {
    menu_open = false;
    return hidden_view(window, app);
  }
  const std::vector<LayerChip> chips = chips_shown();
  const LayerChip& active = *active_chip(chips);
  const auto pal = document_->palette();
  const auto& radii = ui_tokens::radii();

  const bool aside = covers_a_title(active.name);
  gui::Block frame = placed_frame(aside);
  frame.items_start().gap(6);
  gui::Block chip_element = opaque(ui_kit::primitives::chip::chip("layer-chip", active.name, pal)
                         .name(fmt::format("Layer {}", active.name))
                         .icon(ui_kit::icon::Icon::Layer)
                         .trailing_icon(ui_kit::icon::Icon::ChevronDown)
                         .on_click([reach = reach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                           if (!reach) return;
                           reach([](LayerChipOverlay&) -> std::optional<LayerChipEvent> { return ChipPressed{}; }, w,
                                 app);
                         })
                         .render(window, app),
                     pal);
  if (!menu_open) {
    frame.child(std::move(chip_element));
    return frame;
  }

  gui::Block menu = ui_kit::primitives::overlay_card(pal, radii.menu);
  menu.id("layer-menu").role(gui::Role::List, "Layers").min_width(gui::Length::px(240)).padding(4).column().gap(2);
  for (LayerRow& row : layer_rows(chips, port_ ? port_->merge_test_layer() : std::nullopt)) {
    const RowColours c = colours(row, pal);
    gui::Block line;
    line.id(row.id)
        .role(gui::Role::MenuItem, row.label)
        .row()
        .items_center()
        .gap(8)
        .px(8)
        .py(5)
        .radius(radii.sm)
        .child(icon_of(row.icon, c.icon))
        .child(gui::label(row.label).size(13).color(ui_kit::color(c.label)))
        // A spacer, not a grown label: a label measured at no width would
        // wrap at every word and make the row as tall as its words.
        .child(gui::block().flex_1());
    if (row.hint == kCheckHint) {
      line.child(icon_of(ui_kit::icon::Icon::Check, pal.accent));
    } else if (!row.hint.empty()) {
      line.child(gui::label(std::string(row.hint)).size(11).color(ui_kit::color(pal.text_faint)));
    }
    if (row.action) {
      line.cursor(gui::CursorStyle::PointingHand)
          .hover([h = ui_kit::color(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
          .on_click([reach = reach, action = *row.action](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
            if (!reach) return;
            reach(
                [&](LayerChipOverlay& o) -> std::optional<LayerChipEvent> {
                  if (is_new_layer_marker(action)) {
                    o.open_form(w, app);
                    return std::nullopt;
                  }
                  o.menu_open = false;
                  return action;
                },
                w, app);
          });
    }
    menu.child(std::move(line));
  }
  if (aside) {
    frame.child(std::move(menu)).child(std::move(chip_element));
  } else {
    frame.child(std::move(chip_element)).child(std::move(menu));
  }
  return frame;
}

std::vector<LayerChip> LayerChipOverlay::chips_shown() const {
  return port_ ? port_->layer_chips() : std::vector<LayerChip>{};
}

}  // namespace korvale_desktop::canvas::surface::layer_chip
