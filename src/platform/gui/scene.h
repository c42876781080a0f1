// The display list of one frame, in paint order. Built without SDL; the
// rasteriser turns it into triangles.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/gui/image.h"
#include "platform/gui/style.h"

namespace gui {

struct ContentMask {
  Bounds bounds{{-1e7f, -1e7f}, {2e7f, 2e7f}};
  Corners radii;
  friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

struct QuadPrim {
  Bounds bounds;
  std::optional<Background> background;
  Edges border;
  Hsla border_color;
  bool dashed = false;
  Corners radii;
};

struct ShadowPrim {
  Bounds bounds;  // of the element casting it
  Corners radii;
  BoxShadow shadow;
};

struct PathPrim {
  std::vector<Point> points;  // a flattened polyline
  float width = 1;
  Hsla color;
};

struct GlyphPrim {
  uint32_t page = 0;
  int atlas_x = 0, atlas_y = 0;
  Bounds bounds;  // device pixels
  Hsla color;
};

struct SpritePrim {
  std::shared_ptr<const Image> image;  // a picture, or
  std::span<const std::byte> svg;      // an SVG drawn in `tint`
  Bounds bounds;
  Corners radii;
  Hsla tint = white();
  float rotation = 0;
  size_t frame = 0;
};

struct Primitive {
  std::variant<QuadPrim, ShadowPrim, PathPrim, GlyphPrim, SpritePrim> kind;
  ContentMask mask;
  float opacity = 1;
};

class Scene {
 public:
  void clear() { prims_.clear(); }
  void push(Primitive p) { prims_.push_back(std::move(p)); }
  const std::vector<Primitive>& primitives() const { return prims_; }
  size_t size() const { return prims_.size(); }
  float scale = 1;  // device pixels per logical pixel (glyphs are device already)
  Rgba clear_color{0, 0, 0, 255};

 private:
  std::vector<Primitive> prims_;
};

// Builds cubic Bézier and line paths, flattened to within `tolerance` pixels.
class PathBuilder {
 public:
  explicit PathBuilder(float tolerance = 0.1f) : tolerance_(tolerance) {}
  PathBuilder& move_to(Point p);
  PathBuilder& line_to(Point p);
  PathBuilder& cubic_to(Point c1, Point c2, Point p);
  const std::vector<Point>& points() const { return points_; }
  std::vector<Point> take() { return std::move(points_); }

 private:
  float tolerance_;
  std::vector<Point> points_;
};

}  // namespace gui
