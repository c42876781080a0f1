/*
 * Lays out a tree of flex containers and measured leaves held in nodes_, where an id is an index.
 * compute() drops old results, sizes and places the tree from the root, and finish() then turns
 * parent-relative positions into absolute bounds. layout() serves both passes: measuring asks only
 * for a size, placing also positions the children. For a container it runs layout_flex, which
 * collects items, breaks lines, resolves main sizes, measures across and places, each step feeding
 * the next.
 */
#include "platform/gui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {
namespace {

// An infinite length means unbounded room, which is no parent size to resolve a relative length
// against.
std::optional<float> finite(float v) {
  if (std::isfinite(v)) return v;
  return std::nullopt;
}

// The minimum is applied last and so beats the maximum: 50 with max 40 and min 60 becomes 40, then
// 60. A limit that doesn't resolve is left out, and the result is never negative.
float clamp_len(float v, const Length& mn, const Length& mx, std::optional<float> parent) {
  if (auto m = mx.resolve(parent)) v = std::min(v, *m);
  if (auto m = mn.resolve(parent)) v = std::max(v, *m);
  return std::max(v, 0.f);
}

}  // namespace

void LayoutEngine::clear() { nodes_.clear(); }

// The returned id stays good until clear(), which starts the numbering again from 0.
LayoutId LayoutEngine::add(const LayoutStyle& style, std::vector<LayoutId> children) {
  nodes_.push_back(Node{style, std::move(children), nullptr, {}, {}, {}, {}, {}});
  return static_cast<LayoutId>(nodes_.size() - 1);
}

LayoutId LayoutEngine::add_leaf(const LayoutStyle& style, MeasureFn measure) {
  nodes_.push_back(Node{style, {}, std::move(measure), {}, {}, {}, {}, {}});
  return static_cast<LayoutId>(nodes_.size() - 1);
}

void LayoutEngine::set_children(LayoutId id, std::vector<LayoutId> children) {
  nodes_[id].children = std::move(children);
}

void LayoutEngine::compute(LayoutId root, Size available, bool fit_content) {
  // The cached sizes are keyed by parameters only, and set_children can change what a node
  // measures to under the same ones, so nothing may carry over from an earlier run.
  for (auto& n : nodes_) {
    n.cache.clear();
    n.placed_with.reset();
  }
  auto& st = nodes_[root].style;
  std::optional<float> w = st.width.resolve(available.width);
  std::optional<float> h = st.height.resolve(available.height);
  // An auto root fills the available room; with fit_content it stays open and the content decides.
  if (st.width.is_auto() && !fit_content) w = available.width;
  if (st.height.is_auto() && !fit_content) h = available.height;
  layout(root, {w, h, available.width, available.height}, false);
  // The root has no container to apply its margin, so it is applied here; it shifts the box
  // without reducing its size.
  nodes_[root].position = {st.margin.left, st.margin.top};
  finish(root, {0, 0});
}

// Has to run after layout(), since it reads the sizes and positions left there. A child at
// position (5, 5) in a parent at (10, 20) ends up at (15, 25).
void LayoutEngine::finish(LayoutId id, Point parent_origin) {
  Node& n = nodes_[id];
  n.bounds = {parent_origin + n.position, n.size};
  for (LayoutId c : n.children) finish(c, n.bounds.origin);
}

Size LayoutEngine::layout(LayoutId id, Params p, bool measure_only) {
  Node& n = nodes_[id];
  if (n.placed_with && *n.placed_with == p) return n.size;
  // Only a measuring call may answer from the cache. A placing call has to go on, because the
  // children still need their positions.
  if (measure_only) {
    for (auto& [params, size] : n.cache) {
      if (params == p) return size;
    }
  }
  const LayoutStyle& st = n.style;
  std::optional<float> parent_w = finite(p.avail_w), parent_h = finite(p.avail_h);
  // A size forced by the parent goes before the style's own, but both are still held between min
  // and max below.
  std::optional<float> w = p.w ? p.w : st.width.resolve(parent_w);
  std::optional<float> h = p.h ? p.h : st.height.resolve(parent_h);
  if (w) w = clamp_len(*w, st.min_width, st.max_width, parent_w);
  if (h) h = clamp_len(*h, st.min_height, st.max_height, parent_h);

  // Sizes here are border boxes; padding and border come off before the content is asked and are
  // added back to its answer.
  float pad_x = st.padding.left + st.padding.right + st.border.left + st.border.right;
  float pad_y = st.padding.top + st.padding.bottom + st.border.top + st.border.bottom;
  Size result;
  if (n.measure) {
    // A missing value tells the measure function that it may choose that side itself.
    std::optional<float> inner_w = w ? std::optional<float>(std::max(0.f, *w - pad_x)) : std::nullopt;
    std::optional<float> inner_h = h ? std::optional<float>(std::max(0.f, *h - pad_y)) : std::nullopt;
    // The maximum width narrows the room before measuring, so that content wraps at the width it
    // will really get. With 300 available, a maximum of 200 and 20 of padding, the content is
    // offered 180.
    float max_w = p.avail_w;
    if (auto m = st.max_width.resolve(parent_w)) max_w = std::min(max_w, *m);
    Size avail{std::max(0.f, max_w - pad_x), std::max(0.f, p.avail_h - pad_y)};
    Size content = n.measure(inner_w, inner_h, avail);
    result.width = w ? *w : clamp_len(content.width + pad_x, st.min_width, st.max_width, parent_w);
    result.height = h ? *h : clamp_len(content.height + pad_y, st.min_height, st.max_height, parent_h);
  } else {
    result = layout_flex(n, w, h, p.avail_w, p.avail_h, measure_only);
  }
  Node& again = nodes_[id];  // children may not reallocate, but keep it plain
  again.size = result;
  if (measure_only) {
    again.cache.push_back({p, result});
  } else {
    again.placed_with = p;
  }
  return result;
}

// The container's axes: main is the direction items flow in, cross the
// other one; sizes are of the content box (inside padding and border).
struct LayoutEngine::FlexAxes {
  bool row = true;
  float pad_l = 0, pad_r = 0, pad_t = 0, pad_b = 0;
  std::optional<float> parent_w, parent_h;
  std::optional<float> inner_main, inner_cross;  // when the box size is definite
  float space_main = 0, space_cross = 0;         // what the content may take
  float gap_main = 0, gap_cross = 0;
};

// One child in flow while its container is being laid out. Both raw and base are kept because
// resolve_lengths judges from base whether the line overflows, but shares the space out from raw.
struct LayoutEngine::FlexItem {
  LayoutId id;
  float raw = 0;    // flex base size before min and max (border box)
  float base = 0;   // hypothetical size: the base held between min and max
  float main = 0;   // resolved main size
  float cross = 0;  // border box cross size
  float m_main_start = 0, m_main_end = 0, m_cross_start = 0, m_cross_end = 0;
  float grow = 0, shrink = 1;
  Align align = Align::Stretch;
  // Stretching applies only to an item with no cross size of its own.
  bool cross_auto = true;
};

namespace {

// Where a line's items start and the space between two of them.
struct Spread {
  float lead = 0;
  float between = 0;
};

// With 60 free and three items, SpaceBetween adds 30 to each gap, SpaceAround leads with 10 and
// adds 20, and SpaceEvenly leads with 15 and adds 15. Negative free space makes those three pack
// from the start, while End and Center let the line stick out before the start edge.
Spread justify_line(Justify justify, float free, size_t count, float gap) {
  Spread s{0, gap};
  switch (justify) {
    case Justify::Start:
      break;
    case Justify::End:
      s.lead = free;
      break;
    case Justify::Center:
      s.lead = free / 2;
      break;
    case Justify::SpaceBetween:
      // A single item has no gap to widen, and the count check also avoids dividing by zero.
      if (count > 1 && free > 0) s.between += free / static_cast<float>(count - 1);
      break;
    case Justify::SpaceAround:
      if (count > 0 && free > 0) {
        s.lead = free / static_cast<float>(count) / 2;
        s.between += free / static_cast<float>(count);
      }
      break;
    case Justify::SpaceEvenly:
      if (count > 0 && free > 0) {
        s.lead = free / static_cast<float>(count + 1);
        s.between += s.lead;
      }
      break;
  }
  return s;
}

}  // namespace

Size LayoutEngine::layout_flex(Node& node, std::optional<float> w, std::optional<float> h, float avail_w, float avail_h,
                               bool measure_only) {
  const LayoutStyle st = node.style;
  const FlexAxes axes = flex_axes(st, w, h, avail_w, avail_h);
  std::vector<FlexItem> items = flex_items(node, axes);
  const std::vector<FlexLine> lines = break_lines(items, axes, st.wrap);

  float content_main = 0, content_cross = 0;
  std::vector<float> line_cross(lines.size(), 0);
  for (size_t li = 0; li < lines.size(); ++li) {
    // Main sizes come before cross sizes, since an item's height may depend on the width it was
    // given. The widest line decides the content's main size, while the cross sizes add up with a
    // gap between lines.
    content_main = std::max(content_main, resolve_lengths(items, lines[li], axes));
    line_cross[li] = line_cross_size(items, lines[li], axes, lines.size() == 1);
    content_cross += line_cross[li] + (li > 0 ? axes.gap_cross : 0);
  }

  Size box;
  {
    // Sizes used only where the box has none of its own: content plus padding and border, then min
    // and max.
    float auto_w = (axes.row ? content_main : content_cross) + axes.pad_l + axes.pad_r;
    float auto_h = (axes.row ? content_cross : content_main) + axes.pad_t + axes.pad_b;
    box.width = w ? *w : clamp_len(auto_w, st.min_width, st.max_width, axes.parent_w);
    box.height = h ? *h : clamp_len(auto_h, st.min_height, st.max_height, axes.parent_h);
  }

  // The box must be final by now, because justification, stretching and absolute insets all work
  // from it.
  if (!measure_only) place_lines(items, lines, line_cross, box, axes, st.justify);
  place_absolute(node, box, measure_only);
  return box;
}

LayoutEngine::FlexAxes LayoutEngine::flex_axes(const LayoutStyle& st, std::optional<float> w, std::optional<float> h,
                                               float avail_w, float avail_h) {
  FlexAxes a;
  // From here on the steps speak of main and cross only; this is where width and height are
  // assigned to them.
  a.row = st.direction == FlexDirection::Row;
  a.pad_l = st.padding.left + st.border.left, a.pad_r = st.padding.right + st.border.right;
  a.pad_t = st.padding.top + st.border.top, a.pad_b = st.padding.bottom + st.border.bottom;
  a.parent_w = finite(avail_w), a.parent_h = finite(avail_h);

  // Inner (content box) sizes: definite when the box size is, otherwise the
  // space left by the parent bounds them.
  std::optional<float> inner_w = w ? std::optional<float>(std::max(0.f, *w - a.pad_l - a.pad_r)) : std::nullopt;
  std::optional<float> inner_h = h ? std::optional<float>(std::max(0.f, *h - a.pad_t - a.pad_b)) : std::nullopt;
  float max_w = avail_w, max_h = avail_h;
  if (auto m = st.max_width.resolve(a.parent_w)) max_w = std::min(max_w, *m);
  if (auto m = st.max_height.resolve(a.parent_h)) max_h = std::min(max_h, *m);
  // Room for content is the definite inner size if there is one, else what the parent offers, cut
  // by the maximum. With 500 offered, a maximum of 300 and 20 of padding it is 280. It may be
  // infinite inside a scrolling parent.
  float space_w = inner_w ? *inner_w : std::max(0.f, max_w - a.pad_l - a.pad_r);
  float space_h = inner_h ? *inner_h : std::max(0.f, max_h - a.pad_t - a.pad_b);

  a.inner_main = a.row ? inner_w : inner_h;
  a.inner_cross = a.row ? inner_h : inner_w;
  a.space_main = a.row ? space_w : space_h;
  a.space_cross = a.row ? space_h : space_w;
  a.gap_main = a.row ? st.gap_x : st.gap_y;
  a.gap_cross = a.row ? st.gap_y : st.gap_x;
  return a;
}

// The items in flow with their margins along the axes and their base sizes
// (measured when neither basis nor size gives one); hidden children get no
// size, absolute ones are placed later.
std::vector<LayoutEngine::FlexItem> LayoutEngine::flex_items(const Node& node, const FlexAxes& axes) {
  const LayoutStyle st = node.style;
  const std::vector<LayoutId> children = node.children;
  const bool row = axes.row;
  std::vector<FlexItem> items;
  for (LayoutId cid : children) {
    const LayoutStyle& cs = nodes_[cid].style;
    if (cs.display_none) {
      // Zeroed rather than left alone, so that finish() gives a hidden child an empty box at its
      // parent's origin.
      nodes_[cid].size = {};
      nodes_[cid].position = {};
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    FlexItem it;
    it.id = cid;
    it.grow = cs.grow;
    // Content of a scrolling axis keeps its size: that is what scrolls.
    bool scrolls = (row ? st.overflow_x : st.overflow_y) == Overflow::Scroll;
    it.shrink = scrolls ? 0 : cs.shrink;
    // Auto on the child defers to the container's align_items.
    it.align = cs.align_self == Align::Auto ? st.align_items : cs.align_self;
    it.m_main_start = row ? cs.margin.left : cs.margin.top;
    it.m_main_end = row ? cs.margin.right : cs.margin.bottom;
    it.m_cross_start = row ? cs.margin.top : cs.margin.left;
    it.m_cross_end = row ? cs.margin.bottom : cs.margin.right;
    const Length& main_len = row ? cs.width : cs.height;
    const Length& cross_len = row ? cs.height : cs.width;
    it.cross_auto = cross_len.is_auto();
    std::optional<float> inner_main_opt = axes.inner_main;
    // The basis wins over width or height, and only when neither resolves is the child measured. A
    // relative basis needs a definite inner size and otherwise falls through.
    std::optional<float> base = cs.basis.resolve(inner_main_opt);
    if (!base) base = main_len.resolve(inner_main_opt);
    // A stretched item measures with the line's cross size when it is known.
    std::optional<float> cross_forced;
    // With wrapping the cross size belongs to a line, and lines aren't known yet, so nothing is
    // forced.
    if (it.align == Align::Stretch && it.cross_auto && axes.inner_cross && !st.wrap) {
      cross_forced = std::max(0.f, *axes.inner_cross - it.m_cross_start - it.m_cross_end);
    }
    if (!base) {
      // Along a scrolling axis the content has all the room it wants: a
      // list inside keeps its rows whole instead of squeezing them into
      // the view.
      const float main_room = scrolls ? std::numeric_limits<float>::infinity() : axes.space_main;
      // Params hold width, height, available width and available height, so the two branches swap
      // the main and cross values. The main size is left open, as it is the answer wanted.
      Params cp;
      if (row) {
        cp = {std::nullopt, cross_forced, main_room, axes.space_cross};
      } else {
        cp = {cross_forced, std::nullopt, axes.space_cross, main_room};
      }
      Size s = layout(cid, cp, true);
      base = row ? s.width : s.height;
    }
    const Length& mn = row ? cs.min_width : cs.min_height;
    const Length& mx = row ? cs.max_width : cs.max_height;
    it.raw = *base;
    it.base = clamp_len(*base, mn, mx, inner_main_opt);
    items.push_back(it);
  }
  return items;
}

// Lines of items: one, or as many as wrapping needs to keep each line's
// bases within the main space.
std::vector<LayoutEngine::FlexLine> LayoutEngine::break_lines(const std::vector<FlexItem>& items, const FlexAxes& axes,
                                                              bool wrap) {
  // A line is a half-open index range into items. With 100 of space, a gap of 10 and three items
  // of 40, two take 90 and the third would need 140, which gives the lines [0, 2) and [2, 3).
  std::vector<FlexLine> lines;
  size_t start = 0;
  float used = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    float outer = items[i].base + items[i].m_main_start + items[i].m_main_end;
    // Requiring i > start keeps at least one item on every line, even one wider than the space.
    // The small tolerance stops rounding from causing a break.
    if (wrap && i > start && used + axes.gap_main + outer > axes.space_main + 0.01f) {
      lines.push_back({start, i});
      start = i;
      used = 0;
    }
    used += (i > start ? axes.gap_main : 0) + outer;
  }
  // A container without items still gets one empty line, so it counts as single-line in the later
  // steps.
  if (start < items.size() || items.empty()) lines.push_back({start, items.size()});
  return lines;
}

// Resolves the main sizes of one line's items; gives the main size the
// line takes.
float LayoutEngine::resolve_lengths(std::vector<FlexItem>& items, FlexLine line, const FlexAxes& axes) {
  const bool row = axes.row;
  const float gap_main = axes.gap_main;
  const std::optional<float>& inner_main = axes.inner_main;
  auto [a, b] = line;
  float sum = 0;
  for (size_t i = a; i < b; ++i) sum += items[i].base + items[i].m_main_start + items[i].m_main_end;
  if (b > a) sum += gap_main * static_cast<float>(b - a - 1);
  // Grow only into a definite size; shrink whenever the content overflows.
  float target = inner_main ? *inner_main : std::min(sum, axes.space_main);
  // Without a definite size the target is at most the sum, so free is zero or negative and nothing
  // grows.
  float free = target - sum;
  // Flexible lengths as CSS resolves them: free space is shared from the
  // unclamped bases; items that a share pushes past their min or max are
  // frozen there and the rest shared again. So items of basis 0 share
  // equally unless one of them would fall below its minimum.
  bool growing = free > 0;
  std::vector<bool> frozen(b - a, false);
  for (size_t i = a; i < b; ++i) {
    FlexItem& it = items[i];
    float factor = growing ? it.grow : it.shrink;
    it.main = it.base;
    // Items that can't take part start out frozen at their base: those with a zero factor, those a
    // maximum already cut while growing, and those a minimum already raised while shrinking.
    if (free == 0 || factor == 0 || (growing && it.raw > it.base) || (!growing && it.raw < it.base)) {
      frozen[i - a] = true;
    }
  }
  // Each round freezes at least one item or leaves the loop, so the bound is enough to settle
  // every item.
  for (size_t round = 0; round <= b - a; ++round) {
    float left = target - (b > a ? gap_main * static_cast<float>(b - a - 1) : 0);
    float total_grow = 0, total_shrink = 0;
    bool any = false;
    for (size_t i = a; i < b; ++i) {
      const FlexItem& it = items[i];
      // Room is counted afresh each round: frozen items take their settled size, the others their
      // unclamped base.
      left -= it.m_main_start + it.m_main_end + (frozen[i - a] ? it.main : it.raw);
      if (frozen[i - a]) continue;
      any = true;
      total_grow += it.grow;
      // Shrinking is weighted by size. If bases of 100 and 50 with equal factors are 30 too long,
      // they lose 20 and 10.
      total_shrink += it.shrink * it.raw;
    }
    if (!any) break;
    float violation = 0;
    for (size_t i = a; i < b; ++i) {
      if (frozen[i - a]) continue;
      FlexItem& it = items[i];
      const LayoutStyle& cs = nodes_[it.id].style;
      float share = 0;
      if (growing && total_grow > 0) share = left * it.grow / total_grow;
      if (!growing && total_shrink > 0) share = left * (it.shrink * it.raw) / total_shrink;
      float want = it.raw + share;
      it.main = clamp_len(want, row ? cs.min_width : cs.min_height, row ? cs.max_width : cs.max_height, inner_main);
      // The net effect of clamping: above zero the minimums took more room than was shared out,
      // below zero the maximums left some over.
      violation += it.main - want;
    }
    if (std::abs(violation) < 0.001f) break;
    // Freeze the items clamped the way the total moved, share again.
    bool froze = false;
    for (size_t i = a; i < b; ++i) {
      if (frozen[i - a]) continue;
      FlexItem& it = items[i];
      const LayoutStyle& cs = nodes_[it.id].style;
      // Clamping an extreme value reads out the item's limit, resolved just as its own clamp
      // resolves it.
      float lo = clamp_len(-1e9f, row ? cs.min_width : cs.min_height, Length{}, inner_main);
      float hi = clamp_len(1e9f, Length{}, row ? cs.max_width : cs.max_height, inner_main);
      // Take 300 of space and three items of basis 0 and grow 1, one with a minimum of 150. Each
      // is offered 100, that one is raised to 150, and the violation is 50. It is frozen, and the
      // next round shares the other 150 as 75 each.
      if ((violation > 0 && it.main <= lo + 0.001f) || (violation < 0 && it.main >= hi - 0.001f)) {
        frozen[i - a] = true;
        froze = true;
      }
    }
    if (!froze) break;
  }
  // Includes margins and gaps, so the caller can take it as the content's main size.
  float used = 0;
  for (size_t i = a; i < b; ++i) used += items[i].main + items[i].m_main_start + items[i].m_main_end;
  if (b > a) used += gap_main * static_cast<float>(b - a - 1);
  return used;
}

// Measures one line's items across at their resolved main sizes; gives the
// line's cross size (a single line takes a definite cross size whole).
float LayoutEngine::line_cross_size(std::vector<FlexItem>& items, FlexLine line, const FlexAxes& axes,
                                    bool single_line) {
  auto [a, b] = line;
  float lc = 0;
  for (size_t i = a; i < b; ++i) {
    FlexItem& it = items[i];
    std::optional<float> cross_forced;
    // Among several lines a stretched item is measured at its natural cross size first, because
    // the tallest item sets the line's size; place_lines stretches it afterwards.
    if (it.align == Align::Stretch && it.cross_auto && axes.inner_cross && single_line) {
      cross_forced = std::max(0.f, *axes.inner_cross - it.m_cross_start - it.m_cross_end);
    }
    Params cp = axes.row ? Params{it.main, cross_forced, axes.space_main, axes.space_cross}
                         : Params{cross_forced, it.main, axes.space_cross, axes.space_main};
    Size s = layout(it.id, cp, true);
    it.cross = axes.row ? s.height : s.width;
    lc = std::max(lc, it.cross + it.m_cross_start + it.m_cross_end);
  }
  if (single_line && axes.inner_cross) lc = *axes.inner_cross;
  return lc;
}

// Lays the items out for good in the final box: along each line as the
// container justifies, across as each item aligns, line after line.
void LayoutEngine::place_lines(std::vector<FlexItem>& items, const std::vector<FlexLine>& lines,
                               const std::vector<float>& line_cross, Size box, const FlexAxes& axes, Justify justify) {
  const bool row = axes.row;
  const float pad_l = axes.pad_l, pad_r = axes.pad_r, pad_t = axes.pad_t, pad_b = axes.pad_b;
  // Taken from the final box and not from axes, whose inner sizes are missing when the box was
  // sized by its content.
  float final_inner_main = (row ? box.width - pad_l - pad_r : box.height - pad_t - pad_b);
  float final_inner_cross = (row ? box.height - pad_t - pad_b : box.width - pad_l - pad_r);
  float cross_pos = 0;
  for (size_t li = 0; li < lines.size(); ++li) {
    auto [a, b] = lines[li];
    // A lone line fills the box across, so a minimum that enlarged the box also enlarges stretched
    // items.
    float lc = lines.size() == 1 ? final_inner_cross : line_cross[li];
    float used = 0;
    for (size_t i = a; i < b; ++i) used += items[i].main + items[i].m_main_start + items[i].m_main_end;
    size_t count = b - a;
    if (count > 0) used += axes.gap_main * static_cast<float>(count - 1);
    const Spread spread = justify_line(justify, final_inner_main - used, count, axes.gap_main);
    float pos = spread.lead;
    for (size_t i = a; i < b; ++i) {
      FlexItem& it = items[i];
      std::optional<float> cross_forced;
      if (it.align == Align::Stretch && it.cross_auto) {
        cross_forced = std::max(0.f, lc - it.m_cross_start - it.m_cross_end);
      }
      Params cp = row ? Params{it.main, cross_forced, final_inner_main, final_inner_cross}
                      : Params{cross_forced, it.main, final_inner_cross, final_inner_main};
      // The placing call: it positions the item's own descendants and settles the cross size used
      // for alignment below.
      Size s = layout(it.id, cp, false);
      float cross_size = row ? s.height : s.width;
      float c = 0;
      switch (it.align) {
        case Align::End:
          // On a line of 100, an item of 40 with an end margin of 10 goes to 50; centred it would
          // go to 25.
          c = lc - cross_size - it.m_cross_end;
          break;
        case Align::Center:
          c = (lc - cross_size - it.m_cross_start - it.m_cross_end) / 2 + it.m_cross_start;
          break;
        // Start and Stretch both begin at the start margin.
        default:
          c = it.m_cross_start;
          break;
      }
      float m = pos + it.m_main_start;
      Node& cn = nodes_[it.id];
      // Positions count from the container's outer corner, so padding and border are added here.
      cn.position = row ? Point{pad_l + m, pad_t + cross_pos + c} : Point{pad_l + cross_pos + c, pad_t + m};
      pos += it.m_main_start + it.main + it.m_main_end + spread.between;
    }
    cross_pos += lc + axes.gap_cross;
  }
}

// Absolute children take no part in the container's size; they are only fitted into the finished
// box. Their relative sizes and insets refer to the whole box, padding and border included.
void LayoutEngine::place_absolute(Node& node, Size box, bool measure_only) {
  if (measure_only) return;
  std::vector<LayoutId> children = node.children;
  for (LayoutId cid : children) {
    const LayoutStyle cs = nodes_[cid].style;
    if (cs.display_none || cs.position != Position::Absolute) continue;
    std::optional<float> w = cs.width.resolve(box.width), h = cs.height.resolve(box.height);
    // Opposite insets define a size only when the style gives none: a box of 200 with insets 10
    // and 30 makes 160. With fewer insets the size stays open for the content to decide.
    if (!w && cs.inset_left && cs.inset_right) w = std::max(0.f, box.width - *cs.inset_left - *cs.inset_right);
    if (!h && cs.inset_top && cs.inset_bottom) h = std::max(0.f, box.height - *cs.inset_top - *cs.inset_bottom);
    Size s = layout(cid, {w, h, box.width, box.height}, false);
    Point pos{0, 0};
    // The left inset wins when both are set. Anchoring to the right needs the laid-out width,
    // which is why layout() ran first: a box of 200, an inset of 30 and a width of 50 give x 120.
    if (cs.inset_left) {
      pos.x = *cs.inset_left;
    } else if (cs.inset_right) {
      pos.x = box.width - *cs.inset_right - s.width;
    }
    if (cs.inset_top) {
      pos.y = *cs.inset_top;
    } else if (cs.inset_bottom) {
      pos.y = box.height - *cs.inset_bottom - s.height;
    }
    // The left and top margins shift the child whichever edge it is anchored to; without insets it
    // starts from the box's corner.
    nodes_[cid].position = {pos.x + cs.margin.left, pos.y + cs.margin.top};
  }
}

}  // namespace gui
