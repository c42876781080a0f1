// What an element asks for: flex layout, box painting and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"

namespace gui {

struct Length {
  enum Kind : uint8_t {
    Auto,
    Px,
    Percent
  } kind = Auto;
  float value = 0;
  static Length px(float v) { return {Px, v}; }
  static Length percent(float v) { return {Percent, v}; }  // 0..100
  static Length full() { return {Percent, 100}; }
  static Length automatic() { return {}; }
  bool is_auto() const { return kind == Auto; }
  std::optional<float> resolve(std::optional<float> parent) const {
    if (kind == Px) return value;
    if (kind == Percent && parent) return *parent * value / 100;
    return std::nullopt;
  }
  friend bool operator==(const Length&, const Length&) = default;
};

enum class FlexDirection : uint8_t {
  Row,
  Column
};
enum class Align : uint8_t {
  Auto,
  Start,
  End,
  Center,
  Stretch
};
enum class Justify : uint8_t {
  Start,
  End,
  Center,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
enum class Position : uint8_t {
  Relative,
  Absolute
};
enum class Overflow : uint8_t {
  Visible,
  Hidden,
  Scroll
};

struct LayoutStyle {
  bool display_none = false;
  FlexDirection direction = FlexDirection::Row;
  bool wrap = false;
  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  Justify justify = Justify::Start;
  float gap_x = 0;  // between columns
  float gap_y = 0;  // between rows
  float grow = 0;
  float shrink = 1;
  Length basis;
  Length width, height, min_width, min_height, max_width, max_height;
  Edges padding;
  Edges margin;  // may be negative
  Edges border;  // border widths take space like padding
  Position position = Position::Relative;
  std::optional<float> inset_top, inset_right, inset_bottom, inset_left;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
};

enum class CursorStyle : uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  Crosshair,
  OpenHand,
  ClosedHand,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeUpLeftDownRight,
  ResizeUpRightDownLeft,
};

// A solid colour, or a linear fade between two colours (angle in degrees,
// 0 = bottom to top, 90 = left to right).
struct Background {
  Hsla color;
  std::optional<Hsla> to;
  float angle = 180;
  static Background solid(Hsla c) { return {c, std::nullopt, 180}; }
  static Background gradient(float angle, Hsla from, Hsla to) { return {from, to, angle}; }
  friend bool operator==(const Background&, const Background&) = default;
};

struct BoxShadow {
  Hsla color;
  Point offset;
  float blur = 0;
  float spread = 0;
  bool inset = false;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

enum class WhiteSpace : uint8_t {
  Normal,
  NoWrap
};
enum class TextAlign : uint8_t {
  Left,
  Center,
  Right
};

struct TextStyle {
  Hsla color = black();
  std::string family = "DejaVu Sans";
  float size = 14;
  float line_height = 1.3f;  // multiple of the size
  uint16_t weight = 400;
  bool italic = false;
  bool underline = false;
  WhiteSpace white_space = WhiteSpace::Normal;
  bool ellipsis = false;
  TextAlign align = TextAlign::Left;
  std::optional<int> line_clamp;
  float line_height_px() const;  // whole pixels
};

// Fields set on one element override the inherited text style for it and its
// descendants.
struct TextStyleRefinement {
  std::optional<Hsla> color;
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<float> line_height;
  std::optional<uint16_t> weight;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<WhiteSpace> white_space;
  std::optional<bool> ellipsis;
  std::optional<TextAlign> align;
  std::optional<int> line_clamp;
  void apply_to(TextStyle& s) const;
  bool empty() const;
};

// The paint-only look an element takes while hovered, pressed, focused or
// dragged over.
struct PaintRefinement {
  std::optional<Background> background;
  std::optional<Hsla> border_color;
  std::optional<Hsla> text_color;
  std::optional<std::vector<BoxShadow>> shadows;
  std::optional<float> opacity;
};

struct PaintStyle {
  std::optional<Background> background;
  Hsla border_color = transparent();
  bool border_dashed = false;
  Corners radii;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  Point paint_offset;  // moves painting, not layout
  float rotation = 0;  // radians, for icons
  std::optional<CursorStyle> cursor;
  void apply(const PaintRefinement& r, TextStyleRefinement& text) {
    if (r.background) background = r.background;
    if (r.border_color) border_color = *r.border_color;
    if (r.text_color) text.color = *r.text_color;
    if (r.shadows) shadows = *r.shadows;
    if (r.opacity) opacity = *r.opacity;
  }
};

}  // namespace gui
