/*
 * Turns the canvas items into what the minimap draws and says. picture() maps each item to a
 * block, chooses its shade and counts along the way; label() words those counts and block_at()
 * finds a block under a point. The remaining functions decide when the panel shows, how opaque it
 * is, and what its mode switch and wheel do. No state is kept between calls.
 */
#include "app_core/canvas/minimap_picture.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_controller.h"

namespace app_core::canvas::minimap {

namespace {

using model::NodeKind;

struct Look {
  Shade shade;
  bool outlined = false;
};

// Only terminals go past the first switch, so a bell or activity set on another kind has no
// effect.
Look look_of(const Item& item) {
  switch (item.kind) {
    case NodeKind::Rectangle:
    case NodeKind::Stroke:
    case NodeKind::Label:
    case NodeKind::TextBlock:
      return {Shade::Shape};
    case NodeKind::MarkdownNote:
    case NodeKind::FileTree:
    case NodeKind::ProjectFile:
    case NodeKind::Portal:
      return {Shade::Document};
    case NodeKind::Terminal:
      break;
  }
  // Checked before the activity, so a bell turns even a running or failed terminal to Warning.
  if (item.bell || item.activity == Activity::NeedsYou) return {Shade::Warning};
  switch (item.activity) {
    case Activity::Running:
      return {Shade::Success};
    case Activity::Failed:
      return {Shade::Danger};
    case Activity::Resting:
      return {Shade::Faint, true};
    case Activity::NeedsYou:
    case Activity::Unknown:
      break;
  }
  return {Shade::Plain};
}

// One axis of a block: at least 3 pixels, on the mapped extent's centre.
void axis(float origin, float size, float& out_origin, float& out_size) {
  out_size = std::isfinite(size) ? std::max(size, kMinBlock) : kMinBlock;
  // The centre comes from the unpadded size, so a small block grows evenly both ways: size 1 at 10
  // has its centre at 10.5 and is drawn from 9 to 12.
  float centre = origin + size / 2;
  // Keeps a block with unusable coordinates finite, centred on the picture's origin.
  if (!std::isfinite(centre)) centre = 0;
  out_origin = centre - out_size / 2;
}

}  // namespace

bool wholly_inside(Rect n, Rect v) {
  return n.x >= v.x && n.y >= v.y && n.x + n.width <= v.x + v.width && n.y + n.height <= v.y + v.height;
}

bool overlaps(Rect a, Rect b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

bool covers_nodes(std::span<const Item> items, Rect panel) {
  return std::ranges::any_of(items, [&](const Item& item) { return overlaps(item.rect, panel); });
}

float opacity(std::span<const Item> items, const Over& over) {
  // A missing panel returns here, which is also what allows the dereference below.
  if (!over.panel || over.pointer_in || over.dragging) return 1;
  return covers_nodes(items, *over.panel) ? kFadedOpacity : 1;
}

bool contains(Rect r, Point p) { return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.width && p.y <= r.y + r.height; }

std::optional<Rect> bounds(std::span<const Item> items) {
  if (items.empty()) return std::nullopt;
  // Starting from the first item instead of zero keeps the origin out of the union when no node is
  // near it.
  float left = items[0].rect.x, top = items[0].rect.y;
  float right = left + items[0].rect.width, bottom = top + items[0].rect.height;
  for (const Item& i : items) {
    left = std::min(left, i.rect.x);
    top = std::min(top, i.rect.y);
    right = std::max(right, i.rect.x + i.rect.width);
    bottom = std::max(bottom, i.rect.y + i.rect.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

// Blocks are pushed one per item in the same order, so an index from block_at also names the item.
Picture picture(std::span<const Item> items, const MiniTransform& t, Rect visible) {
  Picture p;
  p.blocks.reserve(items.size());
  p.counts.nodes = items.size();
  for (const Item& item : items) {
    // Counted on the canvas rectangle, not on the block, which may have been enlarged to 3 pixels.
    if (!overlaps(item.rect, visible)) ++p.counts.outside;
    // A bell alone shades the block but is not counted here.
    if (item.kind == NodeKind::Terminal && item.activity == Activity::NeedsYou) ++p.counts.need_you;
    const Look look = look_of(item);
    Block b{.shade = look.shade, .outlined = look.outlined, .ringed = item.selected, .node = item.id};
    const Point at = t.to_minimap({item.rect.x, item.rect.y});
    axis(at.x, item.rect.width * t.scale, b.rect.x, b.rect.width);
    axis(at.y, item.rect.height * t.scale, b.rect.y, b.rect.height);
    p.blocks.push_back(b);
  }
  return p;
}

std::string label(const Counts& c) {
  std::string text = fmt::format("Minimap, {} node{}", c.nodes, c.nodes == 1 ? "" : "s");
  if (c.outside != 0) text += fmt::format(", {} outside the view", c.outside);
  if (c.need_you != 0) text += fmt::format(", {} need{} you", c.need_you, c.need_you == 1 ? "s" : "");
  return text;
}

std::optional<size_t> block_at(std::span<const Block> blocks, Point p) {
  // Walks from the last painted block to the first; testing before the decrement lets the unsigned
  // index stop at zero.
  for (size_t i = blocks.size(); i-- > 0;) {
    if (contains(blocks[i].rect, p)) return i;
  }
  return std::nullopt;
}

bool shown(const Shown& s) {
  if (s.mode == MinimapMode::Off || s.nodes == 0) return false;
  // Written as a negated "large enough", so a size that is not a number hides the panel too.
  if (!(s.viewport.width >= kMinViewportWidth && s.viewport.height >= kMinViewportHeight)) return false;
  // Without a list, rail_bottom is 0 and this limit does not apply.
  if (s.rail_bottom > 0 && !(s.rail_bottom + kRailGap <= s.viewport.height - kPanelReach)) return false;
  // In Auto mode a drag holds the panel open even once every node is back inside the view.
  return s.mode == MinimapMode::On || s.dragging || s.any_outside;
}

MinimapMode next_mode(MinimapMode mode) {
  switch (mode) {
    case MinimapMode::On:
      return MinimapMode::Off;
    case MinimapMode::Off:
      return MinimapMode::Auto;
    case MinimapMode::Auto:
      return MinimapMode::On;
  }
  // Reached only by a value outside the enumerators.
  return MinimapMode::On;
}

std::string_view mode_notice(MinimapMode mode) {
  switch (mode) {
    case MinimapMode::On:
      return "Minimap: always shown";
    case MinimapMode::Off:
      return "Minimap: hidden";
    case MinimapMode::Auto:
      return "Minimap: automatic";
  }
  return "Minimap: automatic";
}

// The zoom is rounded to a whole number of steps before the wheel's steps are added, so an uneven
// zoom lands back on the grid: 1.03 is 20.6 steps, rounds to 21, and one step up gives 22, or
// 1.10.
float wheel_zoom(float zoom, int steps) {
  return camera::clamp_zoom((static_cast<float>(steps) + std::round(zoom / controller::kZoomStep)) *
                            controller::kZoomStep);
}

}  // namespace app_core::canvas::minimap
