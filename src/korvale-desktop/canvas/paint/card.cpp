/*
 * Paints one node from its frame data, back to front: glow, shadow and card, the kind's body, the
 * header over it, the kind's overlay, then the outlines. That order is what lets the header cover
 * a body that reaches under it and keeps the outlines visible. A terminal's state is first reduced
 * to a dot and a label, and one flag for "needs the user" drives the glow, the header edge and the
 * outline together. Sizes scale with the zoom but have floors, so a small node stays readable.
 */
#include "korvale-desktop/canvas/paint/card.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/hues/hues.h"
#include "platform/gui/scene.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::paint {

namespace {

using host_wire::attention::State;
using node_views::NodeFrame;

// Pixels: a title never gets smaller than this, whatever the zoom.
constexpr float kLegibleTitle = 10;

// A bell or any stuck value other than No is enough, whatever the state: a terminal that is
// Running but Retrying asks for attention too. Nodes without terminal data never do.
bool needs_user(const NodeFrame& f) {
  return f.term && (f.term->bell || f.term->state == State::NeedsInput || f.term->state == State::NeedsApproval ||
                    f.term->stuck != node_views::TermFrame::Stuck::No);
}

// An empty dot draws nothing. A null label leaves the chip free for the frame's held text. Labels
// are string literals, so the pointer needs no owner.
struct Status {
  std::optional<ui_tokens::Color> dot;
  const char* label = nullptr;
  ui_tokens::Color label_color = 0;
};

// The state picks dot and label together; Starting, and Idle without an interruption, leave both
// empty. A node without a terminal gets the neutral dot.
Status status_of(const NodeFrame& f, const ui_tokens::Palette& pal) {
  Status s;
  if (!f.term) return {pal.text_secondary, nullptr, 0};
  if (!f.term->state) {
    s.dot = pal.text_secondary;
  } else {
    switch (*f.term->state) {
      case State::Running:
        s.dot = pal.success_fill;
        // Working, but each call to its service fails and it tries again.
        if (f.term->stuck == node_views::TermFrame::Stuck::Retrying) {
          s = {pal.warning_fill, "retrying", pal.warning_subtle_on};
        }
        break;
      case State::TurnDone:
        s = {pal.text_secondary, "done", pal.text_muted};
        break;
      case State::NeedsInput:
        s = {pal.warning_fill,
             f.term->stuck == node_views::TermFrame::Stuck::UsageLimit ? "usage limit" : "needs input",
             pal.warning_subtle_on};
        break;
      case State::NeedsApproval:
        s = {pal.warning_fill, "needs approval", pal.warning_subtle_on};
        break;
      case State::Failed:
        s = {pal.danger_fill, "failed", pal.danger_subtle_on};
        break;
      case State::Disconnected:
        s.dot = pal.danger_fill;
        break;
      case State::Idle:
        if (f.term->interrupted) s = {pal.text_secondary, "interrupted", pal.text_muted};
        break;
      case State::Exited:
        // Its program ended: nothing runs there until it is started again.
        s = {pal.text_secondary, "exited", pal.text_muted};
        break;
      case State::Starting:
        break;
    }
  }
  // Must come after the switch: the bell changes the dot's colour and keeps the label, so a
  // finished turn with a bell shows a warning dot beside "done".
  if (f.term->bell) s.dot = pal.warning_fill;
  return s;
}

// Space is shared out from the right: the lock badge first, then the label chip, and the title
// takes what is left. The caller passes its own corner radius `r`, rounding the top corners only,
// so that the band follows the card's upper edge.
void paint_header(const node_views::NodePaint& p, const HeaderMetrics& m, bool needs, float r, gui::Window& w) {
  const NodeFrame& f = p.node_frame;
  const auto& pal = p.palette;
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, wd = p.bounds.size.width, z = p.zoom, h = m.h;
  w.paint_quad(quad({{x, y}, {wd, h}}, ui_kit::color(pal.raised), {r, r, 0, 0}));
  w.paint_quad(quad({{x, y + h - 1}, {wd, 1}}, ui_kit::color(pal.separation)));
  if (f.term && f.term->bell) {
    // Inset by one pixel, with the radius reduced to match, so the tint stays inside the card's
    // edge.
    w.paint_quad(quad({{x + 1, y + 1}, {wd - 2, h - 1}}, ui_kit::color(pal.warning_fill).fade(0.18f),
                      {r - 1, r - 1, 0, 0}));
  }
  // Attention wins over the kind's hue. A node with neither attention nor an icon has no top edge.
  std::optional<std::pair<float, ui_tokens::Color>> edge;
  if (needs) {
    edge = {{3.0f, pal.warning_fill}};
  } else if (f.icon) {
    edge = {{2.0f, f.hue}};
  }
  if (edge) {
    gui::QuadPrim top = quad({{x, y}, {wd, h}}, std::nullopt, {r, r, 0, 0});
    // Between one and three pixels: the attention edge is 3 * 0.25 = 0.75, so 1, at zoom 0.25, and
    // stays 3 at zoom 2.
    top.border = {std::clamp(edge->first * z, 1.0f, 3.0f), 0, 0, 0};
    top.border_color = ui_kit::color(edge->second).with_alpha(1);
    w.paint_quad(top);
  }
  if (h < 12) {
    // Too small for the dot, icon and label: the title alone, at a size
    // that still reads, so a fitted canvas names its nodes.
    const float inset = std::max(8 * z, 3.0f);
    paint::paint_text(f.title, {paint::sans_family(), ui_kit::color(pal.text), kLegibleTitle, 600, 1.2f}, w, x + inset,
                      y + (h - paint::nearest(kLegibleTitle * 1.2f)) / 2, wd - 2 * inset);
    return;
  }

  const TextLook locked_look{paint::sans_family(), ui_kit::color(pal.text_faint), 11 * z, 400, 1.4f};
  // Measured with the same look it is drawn with, but at least 48 zoomed pixels. At zoom 1 a text
  // 40 wide takes 48 and reserves 56 with its margin; without the lock nothing is reserved.
  const float locked_width = f.locked ? std::max(48 * z, std::ceil(paint::text_width("Locked", locked_look, w))) : 0;
  const float reserved = f.locked ? locked_width + 8 * z : 0;
  const Status st = status_of(f, pal);
  if (st.dot) {
    w.paint_quad(quad({{x + 12 * z, y + (h - m.dot) / 2}, {m.dot, m.dot}}, ui_kit::color(*st.dot),
                      gui::Corners::all(m.dot / 2)));
  }
  // Below a zoom of about 0.43 the icon would be under six pixels and is left out; the title does
  // not move into its place.
  if (14 * z >= 6 && f.icon) {
    w.paint_svg(ui_kit::icon::bytes(*f.icon), {{x + 26 * z, y + (h - 14 * z) / 2}, {14 * z, 14 * z}},
                ui_kit::color(f.icon_color).with_alpha(1));
  }
  std::optional<std::pair<std::string, ui_tokens::Color>> label;
  if (st.label) {
    label = {{st.label, st.label_color}};
  } else if (f.held) {
    label = {{*f.held, pal.text_muted}};
  }
  float cw = 0;
  if (label) {
    const gui::Hsla color = ui_kit::color(label->second);
    const TextLook look{paint::sans_family(), color, m.label_size, 400, 1.4f};
    // The label as the face draws it, so that it shows whole or not at all.
    const float text_w = std::ceil(paint::text_width(label->first, look, w));
    const float full = text_w + m.label_dot + 8 * z;
    // 110 zoomed pixels stay free for the dot, the icon and the start of the title. At zoom 1 with
    // no lock, a text 60 wide needs 60 + 6 + 8 = 74: a card 300 wide has 190 to give and shows it
    // whole, one 170 wide has 60 and keeps just the chip's dot, in 10 pixels.
    const float available = wd - reserved - 110 * z;
    cw = full <= available ? full : 4 * z + m.label_dot;
    const float cx = x + wd - reserved - cw;
    w.paint_quad(quad({{cx, y + (h - m.label_dot) / 2}, {m.label_dot, m.label_dot}}, color,
                      gui::Corners::all(m.label_dot / 2)));
    // For a whole label this difference is the text's width; for the dot alone it is negative,
    // which skips the text.
    if (cw - m.label_dot - 8 * z > 1) {
      paint::paint_text(label->first, look, w, cx + m.label_dot + 4 * z,
                        y + (h - paint::nearest(m.label_size * 1.4f)) / 2, text_w);
    }
  }
  const float title_size = std::max(15 * z, kLegibleTitle);
  // The title starts 46 zoomed pixels in and keeps 12 free before the chip. At zoom 1 a card 300
  // wide with a chip of 74 and no lock leaves it 300 - 58 - 74 = 168.
  paint::paint_text(f.title, {paint::sans_family(), ui_kit::color(pal.text), title_size, 600, 1.35f}, w, x + 46 * z,
                    y + (h - paint::nearest(title_size * 1.35f)) / 2, wd - 58 * z - reserved - cw);
  if (f.locked) {
    paint::paint_text("Locked", locked_look, w, x + wd - reserved, y + (h - paint::nearest(11 * z * 1.4f)) / 2,
                      locked_width);
  }
}

}  // namespace

// The values follow the order of the struct's fields, so reordering those means reordering these.
// At zoom 0.25 the floors take over: dots of 3, label text of 7, a blur of 6 and an outline of 1.
HeaderMetrics HeaderMetrics::at(float z) {
  return {app_core::terminal_grid::kHeaderHeight * z,
          std::max(8 * z, 3.0f),
          std::max(6 * z, 3.0f),
          std::max(11 * z, 7.0f),
          std::max(14 * z, 6.0f),
          std::min(2.0f, std::max(1.5f * z, 1.0f))};
}

void paint_node(const node_views::NodePaint& p, const node_views::NodeView& view, const HeaderMetrics& m,
                gui::Window& w) {
  const auto& pal = p.palette;
  const float r = std::max(ui_tokens::radii().frame * p.zoom, 2.0f);
  const bool framed = view.framed();
  // An unframed node has no header and gets no attention marks, even when its terminal asks for
  // the user.
  const bool glow = framed && needs_user(p.node_frame);
  if (glow) {
    w.paint_shadows(p.bounds, gui::Corners::all(r),
                    {gui::BoxShadow{ui_kit::color(pal.warning_fill).fade(0.45f), {0, 0}, m.glow_blur, 0}});
  }
  if (framed) {
    w.paint_shadows(p.bounds, gui::Corners::all(r), {gui::BoxShadow{gui::black(0.4f), {0, 1}, 2, 0}});
    // The body's fill inside a one pixel edge of the card's colour, in one
    // box: each pixel is filled once.
    gui::QuadPrim card = quad(p.bounds, ui_kit::color(view.body_fill(p).value_or(pal.base)), gui::Corners::all(r));
    card.border = gui::Edges::all(1);
    card.border_color = ui_kit::color(pal.base);
    w.paint_quad(card);
  }
  // The level of detail gates the body alone; header, overlay and outlines are painted at any
  // level.
  if (p.lod >= view.min_lod()) view.paint_body(p, w);
  if (framed) paint_header(p, m, glow, r, w);
  view.paint_overlay(p, w);
  if (glow) {
    gui::QuadPrim o = quad(p.bounds, std::nullopt, gui::Corners::all(r));
    o.border = gui::Edges::all(m.outline);
    o.border_color = ui_kit::color(pal.warning_fill);
    w.paint_quad(o);
  }
  if (p.node_frame.selected) {
    // Three window pixels outside the node at any zoom, with the radius grown by the same three so
    // that the curves stay parallel. Unframed nodes get it too.
    gui::QuadPrim o = quad({{p.bounds.origin.x - 3, p.bounds.origin.y - 3},
                            {p.bounds.size.width + 6, p.bounds.size.height + 6}},
                           std::nullopt, gui::Corners::all(r + 3));
    o.border = gui::Edges::all(1.5f);
    o.border_color = ui_kit::color(pal.accent);
    w.paint_quad(o);
  }
}

double luminance(ui_tokens::Color c) { return hues::luminance(c); }

uint32_t kind_color(model::NodeKind kind, ui_tokens::Color canvas) {
  using hues::NodeClass;
  switch (kind) {
    case model::NodeKind::Terminal:
      return hues::class_hue(canvas, NodeClass::Shell);
    case model::NodeKind::MarkdownNote:
      return hues::class_hue(canvas, NodeClass::Note);
    case model::NodeKind::FileTree:
    case model::NodeKind::ProjectFile:
      return hues::class_hue(canvas, NodeClass::Files);
    case model::NodeKind::Portal:
      return hues::class_hue(canvas, NodeClass::Portal);
    // Kinds without a case, such as labels, end here, as would a newly added one. The 0 means no
    // colour and must not be painted as black.
    default:
      return 0;
  }
}

}  // namespace korvale_desktop::canvas::paint
