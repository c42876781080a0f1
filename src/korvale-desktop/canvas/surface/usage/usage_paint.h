// The usage overlay as it is drawn: the chip at the canvas's bottom left,
// the scrolling card of the open panel above it, and the blocks of its
// token sections. Element builders only; what the panel shows comes from
// the canvas, its state from the surface.
//
//   gui::Block panel = usage_panel_frame(palette, panel_focus, scroll, usage_panel_height(canvas_height));
//   for (size_t i = 0; i < sections.size(); ++i) panel.child(section_view(sections[i], colours, palette, i));
//   gui::Block chip = usage_chip("3 agents", palette, chip_focus);   // the caller adds the click
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface::usage_panel {

struct UsageRow {
  std::string label;
  std::string value;
  friend bool operator==(const UsageRow&, const UsageRow&) = default;
};

// A titled list of rows; a section without rows is not drawn.
struct UsageSection {
  std::string_view title;
  std::vector<UsageRow> rows;
  friend bool operator==(const UsageSection&, const UsageSection&) = default;
};

// Row label -> RGBA colour of the agent program it belongs to; every row
// whose label is here gets a dot of that colour.
using RowColours = std::map<std::string, uint32_t, std::less<>>;

// The panel's most height: the canvas's less 96 px, never under 240 px.
float usage_panel_height(float canvas_height);

// "usage-chip": "Usage" and the summary in a pill; tracks `focus`, with
// the key context "CanvasOverlay" and the accessible label "Usage, {}".
gui::Block usage_chip(const std::string& summary, const ui_tokens::Palette& palette, const gui::FocusHandle& focus);

// "usage-panel": the empty card, 340 px wide, scrolling with `scroll`.
gui::Block usage_panel_frame(const ui_tokens::Palette& palette, const gui::FocusHandle& focus,
                             const gui::ScrollHandle& scroll, float max_height);

// "usage-section-{index}": the title, then one "usage-row-{index}-{row}"
// per row.
gui::Element section_view(const UsageSection& section, const RowColours& colours, const ui_tokens::Palette& palette,
                          size_t index);

// A line of the panel's own words ("usage-notice", "usage-footnote").
gui::Element usage_words(std::string id, std::string_view words, ui_tokens::Color color);

}  // namespace korvale_desktop::canvas::surface::usage_panel
