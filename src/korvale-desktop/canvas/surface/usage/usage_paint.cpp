/*
 * Builds the gui elements of the usage chip, the scrolling card above it and the card's sections
 * and lines of words. Nothing is kept between calls: focus and scroll position live in handles the
 * caller owns, so they outlast the elements, which are built anew for a render. The chip and the
 * card come back as blocks for the caller to extend with click handling and children; a section or
 * a line of words comes back finished, to go into the card.
 */
#include "korvale-desktop/canvas/surface/usage/usage_paint.h"

#include <algorithm>

#include <fmt/format.h>

#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::usage_panel {
namespace {

constexpr float kPanelWidth = 340;

gui::Label words(std::string text, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(text));
  l.color(ui_kit::color(color));
  return l;
}

}  // namespace

// A canvas 900 px tall gives 804; one 300 px tall would give 204 and gets 240. The floor takes
// over below 336.
float usage_panel_height(float canvas_height) { return std::max(canvas_height - 96, 240.f); }

gui::Block usage_chip(const std::string& summary, const ui_tokens::Palette& palette, const gui::FocusHandle& focus) {
  const auto& p = palette;
  gui::Block chip = ui_kit::primitives::overlay_card(p, ui_tokens::radii().chip);
  // The summary is both drawn and spoken, from the same string. The hover and focus colours are
  // converted here and captured by value, because the handlers outlive this call and its palette
  // reference.
  chip.id("usage-chip")
      .key_context("CanvasOverlay")
      .track_focus(focus)
      .role(gui::Role::Button, fmt::format("Usage, {}", summary))
      .row()
      .items_center()
      .gap(6)
      .px(12)
      .height(28)
      .flex_none()
      .text_size(12)
      .text_color(ui_kit::color(p.text))
      .whitespace_nowrap()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([hover = ui_kit::color(p.hover)](gui::PaintRefinement& r) { r.background = gui::Background::solid(hover); })
      .focus_visible([accent = ui_kit::color(p.accent)](gui::PaintRefinement& r) { r.border_color = accent; })
      .child(words("Usage", p.text_faint))
      .child(words(summary, p.text));
  ui_kit::primitives::tab_navigation(chip, focus);
  return chip;
}

gui::Block usage_panel_frame(const ui_tokens::Palette& palette, const gui::FocusHandle& focus,
                             const gui::ScrollHandle& scroll, float max_height) {
  const auto& p = palette;
  gui::Block panel = ui_kit::primitives::overlay_card(p);
  // The card grows with its children up to `max_height` and scrolls from there on.
  panel.id("usage-panel")
      .key_context("CanvasOverlay")
      .track_focus(focus)
      .role(gui::Role::Dialog, "Usage")
      .column()
      .gap(8)
      .width(kPanelWidth)
      .flex_none()
      .max_height(gui::Length::px(max_height))
      .overflow_y_scroll(scroll)
      .padding(12)
      .text_size(12);
  ui_kit::primitives::tab_navigation(panel, focus);
  return panel;
}

// `index` goes into the id of the section, its rows and its dots, so two sections of one panel
// need different indexes.
gui::Element section_view(const UsageSection& section, const RowColours& colours, const ui_tokens::Palette& palette,
                          size_t index) {
  const auto& p = palette;
  gui::Block column;
  column.id(fmt::format("usage-section-{}", index))
      .role(gui::Role::Group, std::string(section.title))
      .column()
      .gap(4)
      .child(words(std::string(section.title), p.text_faint));
  for (size_t i = 0; i < section.rows.size(); ++i) {
    const UsageRow& row = section.rows[i];
    gui::Block label;
    // With a minimum width of zero the label can shrink below its text and truncate, instead of
    // pushing the value out of the row.
    label.row().items_center().gap(6).flex_1().min_width(gui::Length::px(0)).overflow_hidden().text_color(
        ui_kit::color(p.text));
    // Dots go by label alone, whichever section the row is in; a label without a colour starts
    // flush left.
    if (const auto dot = colours.find(row.label); dot != colours.end()) {
      label.child(gui::block()
                      .id(fmt::format("usage-dot-{}-{}", index, i))
                      .size(6)
                      .flex_none()
                      .radius(ui_tokens::radii().chip)
                      .background(ui_kit::color(dot->second)));
    }
    label.child(gui::block().truncate().child(gui::label(row.label)));
    column.child(gui::block()
                     .id(fmt::format("usage-row-{}-{}", index, i))
                     .role(gui::Role::Label, fmt::format("{}: {}", row.label, row.value))
                     .row()
                     .items_center()
                     .justify_between()
                     .gap(12)
                     .child(std::move(label))
                     .child(gui::block().flex_none().child(words(row.value, p.text_secondary))));
  }
  return column;
}

gui::Element usage_words(std::string id, std::string_view text, ui_tokens::Color color) {
  // Both uses copy `text`, so the view need not outlive the call.
  return gui::block().id(std::move(id)).role(gui::Role::Label, std::string(text)).child(words(std::string(text), color));
}

}  // namespace korvale_desktop::canvas::surface::usage_panel
