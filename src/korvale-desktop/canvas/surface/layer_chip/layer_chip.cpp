// The chip of the active layer over the canvas and the layer menu under it.
// The menu changes no layer itself: a chosen row becomes a LayerAction
// event, which the workbench carries out and answers with a notice or a
// reopened canvas. The rows are rebuilt at every draw.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_menu.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "ui_kit/chip.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::layer_chip {

namespace {

using S = CanvasSurface;
using X = gui::Cx<CanvasSurface>;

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

}  // namespace

bool LayerChipOverlay::shows_chip(CanvasSurface& s) {
  if (!s.document()->session().core.document().hosts.empty()) return false;
  return active_chip(chips_shown(s)) != nullptr;
}

std::optional<gui::Element> LayerChipOverlay::hidden_view(CanvasSurface& s, gui::Window& window, X& cx) {
  if (s.document()->session().core.document().hosts.empty()) return std::nullopt;
  const std::vector<LayerChip> chips = chips_shown(s);
  const LayerChip* active = active_chip(chips);
  if (active == nullptr) return std::nullopt;
  const auto pal = s.document()->palette();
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
    chip = std::move(chip).on_click([weak = cx.weak()](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      weak.update(app, [&](S& s, X& cx) { s.palette().open_with(s, w, "layer", cx); });
    });
  }
  gui::Block frame;
  frame.id("layer-chip-frame").absolute().top(12).left(16);
  frame.child(opaque(std::move(chip).render(window, cx.app()), pal));
  return frame;
}

void LayerChipOverlay::toggle_menu(CanvasSurface& s, gui::Window& window, X& cx) {
  menu_open = !menu_open;
  // The keys go back where they were before the menu, or the usage panel
  // it replaces, opened; meanwhile the canvas has them, for Escape.
  if (menu_open) {
    const auto* usage = s.ports().usage ? &s.ports().usage->state : nullptr;
    return_to = usage && usage->open ? usage->return_to : window.focus_to_return_to();
  }
  // Never open beside the usage panel, whichever way the menu turned.
  s.usage().close();
  window.focus(menu_open || !return_to ? s.canvas_focus : gui::FocusHandle(*return_to));
  cx.notify();
}

void LayerChipOverlay::act(CanvasSurface&, LayerAction action, X& cx) {
  menu_open = false;
  cx.emit(std::move(action));
  cx.notify();
}

bool LayerChipOverlay::close_menu(CanvasSurface&, X& cx) {
  if (!menu_open) return false;
  menu_open = false;
  cx.notify();
  return true;
}

std::optional<gui::Element> LayerChipOverlay::view(CanvasSurface& s, gui::Window& window, X& cx) {
  // Machines attached to the canvas, or no active layer: no chip.
  if (!shows_chip(s)) {
    menu_open = false;
    return hidden_view(s, window, cx);
  }
  const std::vector<LayerChip> chips = chips_shown(s);
  const LayerChip& active = *active_chip(chips);
  const auto pal = s.document()->palette();
  const auto& radii = ui_tokens::radii();

  gui::Block frame;
  frame.id("layer-chip-frame").absolute().top(12).left(16).column().items_start().gap(6);
  frame.child(opaque(ui_kit::primitives::chip::chip("layer-chip", active.name, pal)
                         .name(fmt::format("Layer {}", active.name))
                         .icon(ui_kit::icon::Icon::Layer)
                         .trailing_icon(ui_kit::icon::Icon::ChevronDown)
                         .on_click([weak = cx.weak()](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                           weak.update(app, [&](S& s, X& cx) { s.layers().toggle_menu(s, w, cx); });
                         })
                         .render(window, cx.app()),
                     pal));
  if (!menu_open) return frame;

  gui::Block menu = ui_kit::primitives::overlay_card(pal, radii.menu);
  menu.id("layer-menu").role(gui::Role::List, "Layers").min_width(gui::Length::px(240)).padding(4).column().gap(2);
  for (LayerRow& row : layer_rows(chips, s.ports().layers ? s.ports().layers->merge_test_layer() : std::nullopt)) {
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
          .on_click([weak = cx.weak(), action = *row.action](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
            weak.update(app, [&](S& s, X& cx) {
              if (is_new_layer_marker(action)) {
                s.layers().open_form(s, w, cx);
              } else {
                s.layers().act(s, action, cx);
              }
            });
          });
    }
    menu.child(std::move(line));
  }
  frame.child(std::move(menu));
  return frame;
}

std::vector<LayerChip> LayerChipOverlay::chips_shown(CanvasSurface& s) {
  return s.ports().layers ? s.ports().layers->layer_chips() : std::vector<LayerChip>{};
}

}  // namespace korvale_desktop::canvas::surface::layer_chip
