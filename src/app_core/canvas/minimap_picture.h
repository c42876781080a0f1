#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_minimap.h"
#include "app_core/canvas/geometry.h"
#include "model/ids.h"
#include "model/node.h"

// What the minimap shows, without a window: when its panel is up, one
// block per node with the shade it is drawn in, the counts its accessible
// label sums up, and the steps of its wheel zoom and mode switch.
//
//   auto picture = minimap::picture(items, MiniTransform::fit(bounds, visible, kWidth, kHeight), visible);
//   std::string label = minimap::label(picture.counts);
namespace app_core::canvas::minimap {

inline constexpr float kMinBlock = 3;  // pixels on each axis
inline constexpr float kMinViewportWidth = 560;
inline constexpr float kMinViewportHeight = 420;
// The panel reaches this far up from the viewport's bottom; a needs-you
// list must end 8 above it.
inline constexpr float kPanelReach = 196;
inline constexpr float kRailGap = 8;

// What a terminal's agent is doing, as far as the minimap tells them apart.
enum class Activity {
  Unknown,  // no state reported, or the turn is done
  NeedsYou,  // asks for input or approval
  Running,
  Failed,   // failed or disconnected
  Resting,  // starting, idle or exited
};

// The palette colour a block is drawn in; the desktop maps it.
enum class Shade {
  Shape,     // text_secondary at 20 % of its alpha
  Document,  // text_secondary at 40 %
  Plain,     // text_secondary
  Warning,   // warning_fill
  Success,   // success_fill
  Danger,    // danger_fill
  Faint,     // text_faint, as an outline
};

// One node as the minimap reads it: its live rectangle (a gesture in
// progress applied), whether it is selected, and for a terminal its bell
// and activity.
struct Item {
  model::NodeId id;
  model::NodeKind kind = model::NodeKind::Rectangle;
  Rect rect;
  bool selected = false;
  bool bell = false;  // rang lately, or pending on its host
  Activity activity = Activity::Unknown;
};

struct Block {
  Rect rect;  // picture pixels, at least 3 × 3
  Shade shade = Shade::Plain;
  bool outlined = false;
  bool ringed = false;  // selected
  model::NodeId node;
  friend bool operator==(const Block&, const Block&) = default;
};

struct Counts {
  size_t nodes = 0;
  size_t outside = 0;   // not overlapping the visible area at all
  size_t need_you = 0;  // terminals asking for input or approval
  friend bool operator==(const Counts&, const Counts&) = default;
};

struct Picture {
  std::vector<Block> blocks;  // in the items' order (paint order: later on top)
  Counts counts;
};

// Items in paint order, mapped with `t`; `visible` is the canvas area the
// viewport shows (canvas units).
Picture picture(std::span<const Item> items, const MiniTransform& t, Rect visible);

// The union of the item rectangles; none without items.
std::optional<Rect> bounds(std::span<const Item> items);

// "Minimap, 5 nodes, 2 outside the view, 1 needs you".
std::string label(const Counts& counts);

// Edges touching count as inside.
bool wholly_inside(Rect node, Rect visible);
// Rectangles that only touch overlap.
bool overlaps(Rect a, Rect b);

// The index of the topmost block holding the picture point (edges inside).
std::optional<size_t> block_at(std::span<const Block> blocks, Point p);
bool contains(Rect r, Point p);

// How the panel stands over the canvas: a node beneath it shows through
// the faded panel, until the pointer comes to the panel (or drags in it)
// to use it. `panel` is where the panel covers the canvas, in canvas
// units; none before it was first placed.
inline constexpr float kFadedOpacity = 0.3f;
struct Over {
  std::optional<Rect> panel;
  bool pointer_in = false;
  bool dragging = false;
};
// Whether a node lies under the panel (touching counts).
bool covers_nodes(std::span<const Item> items, Rect panel);
// The panel's opacity: kFadedOpacity while it covers a node and is not in
// use, else 1.
float opacity(std::span<const Item> items, const Over& over);

// Whether the panel is built this frame.
struct Shown {
  MinimapMode mode = MinimapMode::Auto;
  size_t nodes = 0;
  Size viewport;       // window pixels
  float rail_bottom = 0;  // end of the needs-you list below the canvas top; 0: none
  bool dragging = false;
  bool any_outside = false;  // some node not wholly inside the visible area
};
bool shown(const Shown& s);

// on → off → auto → on.
MinimapMode next_mode(MinimapMode mode);
// "Minimap: always shown", "Minimap: hidden", "Minimap: automatic".
std::string_view mode_notice(MinimapMode mode);

// The wheel over the minimap: the zoom after `steps` whole steps of 0.05
// from the zoom snapped to that grid, held in 0.25 to 3 (1 when not finite).
float wheel_zoom(float zoom, int steps);

}  // namespace app_core::canvas::minimap
