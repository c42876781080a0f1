// A flexbox subset: rows and columns with wrap, gap, justify, align,
// grow/shrink/basis, fixed, percent and full sizes with limits, padding,
// negative margins and absolutely placed children. The whole tree is laid
// out again every frame; leaves with text measure themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gui/geometry.h"
#include "platform/gui/style.h"

namespace gui {

using LayoutId = uint32_t;

// Measures a leaf: the width and height if already fixed, and the space
// available (may be unbounded: infinity).
using MeasureFn = std::function<Size(std::optional<float> width, std::optional<float> height, Size available)>;

class LayoutEngine {
 public:
  void clear();
  LayoutId add(const LayoutStyle& style, std::vector<LayoutId> children = {});
  LayoutId add_leaf(const LayoutStyle& style, MeasureFn measure);
  void set_children(LayoutId id, std::vector<LayoutId> children);

  // Lays out the tree under root in a window of the given size; the root
  // takes that size unless its style says otherwise.
  // With fit_content the root takes its content's size, at most available.
  void compute(LayoutId root, Size available, bool fit_content = false);
  // Border box in window coordinates, after compute().
  Bounds bounds(LayoutId id) const { return nodes_[id].bounds; }
  size_t size() const { return nodes_.size(); }

 private:
  struct Params {
    std::optional<float> w, h;
    float avail_w, avail_h;
    bool operator==(const Params&) const = default;
  };
  struct Node {
    LayoutStyle style;
    std::vector<LayoutId> children;
    MeasureFn measure;
    Point position;  // relative to the parent's border box
    Size size;
    Bounds bounds;
    // Results of earlier calls this frame, so nested auto sizes do not
    // measure their subtree again and again.
    std::vector<std::pair<Params, Size>> cache;
    std::optional<Params> placed_with;
  };

  Size layout(LayoutId id, Params p, bool measure_only);
  Size layout_flex(Node& n, std::optional<float> w, std::optional<float> h, float avail_w, float avail_h,
                   bool measure_only);
  // The steps of layout_flex, in order.
  struct FlexAxes;
  struct FlexItem;
  using FlexLine = std::pair<size_t, size_t>;  // items [first, last)
  static FlexAxes flex_axes(const LayoutStyle& style, std::optional<float> w, std::optional<float> h, float avail_w,
                            float avail_h);
  std::vector<FlexItem> flex_items(const Node& n, const FlexAxes& axes);
  static std::vector<FlexLine> break_lines(const std::vector<FlexItem>& items, const FlexAxes& axes, bool wrap);
  float resolve_lengths(std::vector<FlexItem>& items, FlexLine line, const FlexAxes& axes);
  float line_cross_size(std::vector<FlexItem>& items, FlexLine line, const FlexAxes& axes, bool single_line);
  void place_lines(std::vector<FlexItem>& items, const std::vector<FlexLine>& lines,
                   const std::vector<float>& line_cross, Size box, const FlexAxes& axes, Justify justify);
  void place_absolute(Node& n, Size box, bool measure_only);
  void finish(LayoutId id, Point parent_origin);

  std::vector<Node> nodes_;
};

}  // namespace gui
