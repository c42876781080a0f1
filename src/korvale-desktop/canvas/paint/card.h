// The layer every node shares: attention glow, card and shadow, header band
// with its top edge, status dot, icon, title, label chip and lock badge, and
// the attention and selection outlines; the kind's painter draws between.
#pragma once

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/node_view.h"

namespace korvale_desktop::canvas::paint {

// Computed once per paint.
struct HeaderMetrics {
  float h = app_core::terminal_grid::kHeaderHeight;
  float dot = 8;         // status dot
  float label_dot = 6;   // label chip dot
  float label_size = 11;
  float glow_blur = 14;
  float outline = 1.5f;  // attention outline
  static HeaderMetrics at(float zoom);
};

void paint_node(const node_views::NodePaint& p, const node_views::NodeView& view, const HeaderMetrics& m,
                gui::Window& window);

// The kind colour of a node kind on this canvas background (terminal, note,
// files, portal); 0 for kinds without one.
uint32_t kind_color(model::NodeKind kind, ui_tokens::Color canvas);
// WCAG relative luminance of the colour's RGB bytes.
double luminance(ui_tokens::Color c);

}  // namespace korvale_desktop::canvas::paint
