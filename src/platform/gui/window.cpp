#include "platform/gui/window.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/gui/block_data.h"
#include "platform/gui/text_system.h"

namespace gui {

namespace {

uint64_t mix_id(uint64_t parent, uint64_t child) {
  uint64_t h = parent ^ (child + 0x9e3779b97f4a7c15ull + (parent << 6) + (parent >> 2));
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t hash_text(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h | 1;  // never equal to a small child index
}

constexpr Duration kTooltipDelay = std::chrono::milliseconds(500);
constexpr float kDragThreshold = 4;

}  // namespace

struct Window::DispatchNode {
  int parent = -1;
  uint64_t element_id = 0;
  std::string id;
  std::vector<std::string> contexts;
  FocusId focus = 0;
  bool tab_stop = false;
  Bounds bounds;
  std::optional<AccessInfo> access;
  std::vector<AccessChild> access_children;
  ClickHandler click;
  std::vector<std::pair<MouseButton, std::function<void(const MouseDownEvent&, Window&, App&)>>> mouse_down;
  std::vector<std::pair<MouseButton, std::function<void(const MouseUpEvent&, Window&, App&)>>> mouse_up;
  std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> mouse_move;
  std::vector<std::function<void(const ScrollWheelEvent&, Window&, App&)>> wheel;
  std::vector<std::function<void(const KeyDownEvent&, Window&, App&)>> key_down;
  std::vector<std::function<void(const KeyUpEvent&, Window&, App&)>> key_up;
  std::vector<BlockData::ActionHandler> actions;
  TooltipBuilder tooltip;
  std::optional<BlockData::Drag> drag;
  std::vector<std::pair<std::type_index, std::function<void(const void*, Window&, App&)>>> drops;
};

struct Window::Frame {
  std::vector<DispatchNode> nodes;
  struct Hitbox {
    Bounds bounds;
    int node;
  };
  std::vector<Hitbox> hitboxes;
  std::unordered_map<FocusId, int> focus_nodes;
  std::shared_ptr<InputHandler> input_handler;
  Bounds input_bounds;
  std::vector<std::pair<Bounds, CursorStyle>> cursors;
  std::vector<std::pair<Bounds, WindowControlArea>> control_areas;
  std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> move_anywhere;
  std::vector<std::function<void(const MouseUpEvent&, Window&, App&)>> up_anywhere;
  std::vector<std::pair<FocusId, std::function<void(Window&, App&)>>> focus_out;
};

Window::Window(App& app, std::unique_ptr<PlatformWindow> pw, std::function<AnyView(Window&, App&)> build_root)
    : app_(app), platform_(std::move(pw)), rendered_(std::make_unique<Frame>()) {
  size_ = platform_->content_size();
  scale_ = platform_->scale_factor();
  appearance_ = platform_->appearance();
  active_ = platform_->is_active();
  platform_->on_input = [this](const PlatformInput& in) { handle_input(in); };
  platform_->on_resize = [this](Size s, float scale) {
    size_ = s;
    scale_ = scale;
    refresh();
  };
  platform_->on_expose = [this] { refresh(); };
  platform_->on_active = [this](bool active) {
    active_ = active;
    app_.batch([&] {
      for (auto& f : active_observers_) f(*this, app_);
    });
    refresh();
  };
  platform_->on_appearance = [this](Appearance a) {
    appearance_ = a;
    app_.batch([&] {
      for (auto& f : appearance_observers_) f(*this, app_);
    });
    refresh();
  };
  platform_->on_should_close = [this] { return !should_close_ || should_close_(*this, app_); };
  root_ = build_root(*this, app_);
}

Window::~Window() = default;

void Window::refresh() { dirty_ = true; }

void Window::notify_closed() {
  auto observers = std::move(closed_observers_);
  closed_observers_.clear();
  app_.batch([&] {
    for (auto& f : observers) f(app_);
  });
}

void Window::close() {
  if (should_close_ && !should_close_(*this, app_)) return;
  app_.close_window(*this);
}

uint64_t Window::enter_element(const std::string& id) {
  uint64_t parent = id_stack_.back();
  uint32_t index = child_counter_.back()++;
  uint64_t gid = mix_id(parent, id.empty() ? index : hash_text(id));
  id_stack_.push_back(gid);
  child_counter_.push_back(0);
  return gid;
}

void Window::leave_element() {
  id_stack_.pop_back();
  child_counter_.pop_back();
}

void Window::push_text_style(const TextStyleRefinement& r) {
  TextStyle s = text_styles_.back();
  r.apply_to(s);
  text_styles_.push_back(std::move(s));
}

void Window::pop_text_style() { text_styles_.pop_back(); }

void Window::draw() {
  for (auto& f : std::exchange(next_frame_, {})) f(*this, app_);
  animating_ = false;  // set again by animations still running
  dirty_ = false;
  ++frames_;
  next_ = std::make_unique<Frame>();
  layout_.clear();
  scene_.clear();
  scene_.scale = scale_;
  auto reset_stacks = [&] {
    text_styles_.assign(1, TextStyle{});
    masks_.assign(1, ContentMask{});
    opacity_.assign(1, 1.f);
    offsets_.assign(1, Point{});
    node_stack_.assign(1, -1);
    id_stack_.assign(1, 0x5151);
    child_counter_.assign(1, 0);
    groups_.clear();
  };
  reset_stacks();
  Element root = root_.render(*this, app_);
  LayoutId root_id = root.request_layout(*this);
  layout_.compute(root_id, size_);
  reset_stacks();
  root.paint(*this);
  if (tooltip_ && tooltip_->view) paint_layer(tooltip_->view, tooltip_->position, true);
  if (drag_ && drag_->active && drag_->preview) paint_layer(drag_->preview, mouse_ - drag_->grab_offset, false);

  rendered_ = std::move(next_);
  // Handles of focusable elements, keyed state and animations that were
  // not used this frame go.
  std::erase_if(element_focus_, [&](const auto& e) { return e.second.second != frames_; });
  std::erase_if(keyed_, [&](const auto& e) { return e.second.frame != frames_; });
  std::erase_if(scroll_states_, [&](const auto& e) { return e.second.second != frames_; });
  std::erase_if(animations_, [&](const auto& e) { return e.second.frame != frames_; });
  std::erase_if(springs_, [&](const auto& e) { return e.second.frame != frames_; });
  input_handler_.reset();
  if (rendered_->input_handler) {
    input_handler_ = rendered_->input_handler;
    Bounds caret = rendered_->input_bounds;
    if (auto sel = input_handler_->selected_text_range()) {
      if (auto r = input_handler_->bounds_for_range(*sel)) caret = *r;
    }
    platform_->set_text_input(caret);
  } else {
    platform_->set_text_input(std::nullopt);
  }
  platform_->set_control_areas(rendered_->control_areas);
  update_hover();
  CursorStyle cursor = CursorStyle::Arrow;
  if (mouse_inside_) {
    for (auto it = rendered_->cursors.rbegin(); it != rendered_->cursors.rend(); ++it) {
      if (it->first.contains(mouse_)) {
        cursor = it->second;
        break;
      }
    }
  }
  if (drag_ && drag_->active) cursor = CursorStyle::ClosedHand;
  if (cursor != cursor_) {
    cursor_ = cursor;
    platform_->set_cursor(cursor);
  }
  platform_->present(scene_, app_.text_system());
}

void Window::paint_layer(AnyView view, Point at, bool fit_in_window) {
  Element e = view.render(*this, app_);
  id_stack_.assign(1, 0x7070 + view.id());
  child_counter_.assign(1, 0);
  LayoutId id = e.request_layout(*this);
  layout_.compute(id, size_, true);
  Bounds b = layout_.bounds(id);
  Point pos = at;
  if (fit_in_window) {
    pos.x = std::clamp(pos.x, 0.f, std::max(0.f, size_.width - b.size.width));
    if (pos.y + b.size.height > size_.height) pos.y = std::max(0.f, at.y - b.size.height - 28);
  }
  id_stack_.assign(1, 0x7070 + view.id());
  child_counter_.assign(1, 0);
  offsets_.assign(1, pos);
  e.paint(*this);
  offsets_.assign(1, Point{});
}

void Window::paint_block(BlockData& d) {
  uint64_t gid = enter_element(d.id);
  (void)gid;
  gid = d.global_id;
  if (d.auto_focus && !d.focus) d.focus = element_focus(gid);
  Bounds b = layout_.bounds(d.layout_id).offset(offsets_.back() + d.paint.paint_offset);
  int node_index = static_cast<int>(next_->nodes.size());
  const bool wants_hitbox = d.wants_hitbox();  // before the listeners move out
  {
    DispatchNode n;
    n.parent = node_stack_.back();
    n.element_id = gid;
    n.id = d.id;
    n.contexts = std::move(d.key_context);
    n.bounds = b;
    n.access = std::move(d.access);
    if (d.access_children) n.access_children = d.access_children();
    if (d.focus) {
      n.focus = d.focus->id();
      n.tab_stop = d.tab_stop;
      next_->focus_nodes[n.focus] = node_index;
    }
    n.click = std::move(d.click);
    n.mouse_down = std::move(d.mouse_down);
    n.mouse_up = std::move(d.mouse_up);
    n.mouse_move = std::move(d.mouse_move);
    n.wheel = std::move(d.wheel);
    n.key_down = std::move(d.key_down);
    n.key_up = std::move(d.key_up);
    n.actions = std::move(d.actions);
    n.tooltip = std::move(d.tooltip);
    n.drag = std::move(d.drag);
    n.drops = std::move(d.drops);
    next_->nodes.push_back(std::move(n));
  }

  // The look for this frame's state.
  PaintStyle ps = d.paint;
  TextStyleRefinement tr = d.text;
  bool hovered = hovered_.contains(gid);
  if (d.hover_style && hovered) ps.apply(*d.hover_style, tr);
  for (auto& [group, r] : d.group_hover_styles) {
    for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
      if (it->first == group) {
        if (hovered_.contains(it->second)) ps.apply(r, tr);
        break;
      }
    }
  }
  if (d.active_style && pressed_.contains(gid)) ps.apply(*d.active_style, tr);
  if (d.focus_visible_style && d.focus && focus_visible_ && is_focused(d.focus->id())) {
    ps.apply(*d.focus_visible_style, tr);
  }
  if (drag_ && drag_->active && hovered) {
    for (auto& [type, r] : d.drag_over_styles) {
      if (type == drag_->type) ps.apply(r, tr);
    }
  }

  const ContentMask& mask = masks_.back();
  if (wants_hitbox) {
    Bounds hb = b.intersect(mask.bounds);
    if (!hb.empty()) next_->hitboxes.push_back({hb, node_index});
  }
  if (ps.cursor) next_->cursors.emplace_back(b.intersect(mask.bounds), *ps.cursor);
  if (!d.group.empty()) groups_.emplace_back(d.group, gid);

  opacity_.push_back(opacity_.back() * ps.opacity);
  push_text_style(tr);

  Corners radii = ps.radii.clamped(b.size);
  if (!ps.shadows.empty()) paint_shadows(b, radii, ps.shadows);
  if (ps.background || (d.layout.border.any() && !ps.border_color.transparent())) {
    QuadPrim q;
    q.bounds = b;
    q.background = ps.background;
    q.border = d.layout.border;
    q.border_color = ps.border_color;
    q.dashed = ps.border_dashed;
    q.radii = radii;
    paint_quad(q);
  }
  if (!d.svg_path.empty() || !d.svg_bytes.empty()) {
    std::span<const std::byte> bytes = d.svg_bytes;
    if (bytes.empty()) {
      if (auto a = app_.load_asset(d.svg_path)) bytes = *a;
    }
    if (!bytes.empty()) paint_svg(bytes, b, text_styles_.back().color, ps.rotation);
  }
  if (d.image) paint_image(d.image, b, radii);
  if (d.prepaint_fn) d.prepaint_fn(b, *this, app_);
  if (d.paint_fn) d.paint_fn(b, *this, app_);

  Point scroll_offset;
  bool scroll_x = d.layout.overflow_x == Overflow::Scroll, scroll_y = d.layout.overflow_y == Overflow::Scroll;
  if (scroll_x || scroll_y) {
    std::shared_ptr<ScrollState> st = d.scroll;
    if (!st) {
      auto& slot = scroll_states_[gid];
      if (!slot.first) slot.first = std::make_shared<ScrollState>();
      slot.second = frames_;
      st = slot.first;
    }
    // How far the content reaches, from the unscrolled layout.
    Bounds box = layout_.bounds(d.layout_id);
    float extent_x = 0, extent_y = 0;
    for (LayoutId c : d.child_layout_ids) {
      Bounds cb = layout_.bounds(c);
      extent_x = std::max(extent_x, cb.right() - box.left());
      extent_y = std::max(extent_y, cb.bottom() - box.top());
    }
    extent_x += d.layout.padding.right + d.layout.border.right;
    extent_y += d.layout.padding.bottom + d.layout.border.bottom;
    Point max{scroll_x ? std::max(0.f, extent_x - box.size.width) : 0.f,
              scroll_y ? std::max(0.f, extent_y - box.size.height) : 0.f};
    if (st->scroll_to) {
      size_t n = *st->scroll_to;
      std::optional<Bounds> item;
      if (st->row_height > 0) {
        item = Bounds{{0, static_cast<float>(n) * st->row_height}, {0, st->row_height}};
      } else if (n < d.child_layout_ids.size()) {
        Bounds cb = layout_.bounds(d.child_layout_ids[n]);
        item = Bounds{{cb.left() - box.left(), cb.top() - box.top()}, cb.size};
      }
      if (item) {
        if (scroll_y) {
          if (item->top() < st->offset.y) st->offset.y = item->top();
          if (item->bottom() > st->offset.y + box.size.height) st->offset.y = item->bottom() - box.size.height;
        }
        if (scroll_x) {
          if (item->left() < st->offset.x) st->offset.x = item->left();
          if (item->right() > st->offset.x + box.size.width) st->offset.x = item->right() - box.size.width;
        }
      }
      st->scroll_to.reset();
    }
    st->offset = {std::clamp(st->offset.x, 0.f, max.x), std::clamp(st->offset.y, 0.f, max.y)};
    if (st->max_offset != max || st->viewport.size != b.size) refresh();  // lists build rows by these
    st->max_offset = max;
    st->viewport = b;
    scroll_offset = st->offset;
    next_->nodes[node_index].wheel.push_back([st, scroll_x, scroll_y](const ScrollWheelEvent& e, Window& w, App&) {
      Point px = e.pixel_delta();
      Point before = st->offset;
      // A wheel turned away from the user moves towards the top.
      if (scroll_y) st->offset.y = std::clamp(st->offset.y - (e.modifiers.shift && !scroll_x ? 0 : px.y), 0.f, st->max_offset.y);
      if (scroll_x) {
        float dx = e.modifiers.shift ? px.y : -px.x;
        st->offset.x = std::clamp(st->offset.x - dx, 0.f, st->max_offset.x);
      }
      if (!(st->offset == before)) {
        w.refresh();
        w.stop_propagation();  // the innermost scroller that moved takes it
      }
    });
  }

  bool clip = d.layout.overflow_x != Overflow::Visible || d.layout.overflow_y != Overflow::Visible;
  if (clip) {
    ContentMask m = masks_.back();
    m.bounds = m.bounds.intersect(b);
    m.radii = radii;
    masks_.push_back(m);
  }
  node_stack_.push_back(node_index);
  offsets_.push_back(offsets_.back() + d.paint.paint_offset - scroll_offset);
  for (auto& c : d.children) c.paint(*this);
  offsets_.pop_back();
  node_stack_.pop_back();
  if (clip) masks_.pop_back();
  pop_text_style();
  opacity_.pop_back();
  if (!d.group.empty()) groups_.pop_back();
  leave_element();
}

void Window::paint_quad(const QuadPrim& q) {
  if (!q.bounds.intersects(masks_.back().bounds)) return;
  scene_.push({q, masks_.back(), opacity_.back()});
}

void Window::paint_shadows(const Bounds& b, const Corners& radii, const std::vector<BoxShadow>& shadows) {
  for (auto& s : shadows) scene_.push({ShadowPrim{b, radii, s}, masks_.back(), opacity_.back()});
}

void Window::paint_path(PathPrim p) {
  for (auto& pt : p.points) pt = pt + offsets_.back();
  scene_.push({std::move(p), masks_.back(), opacity_.back()});
}

void Window::paint_svg(std::span<const std::byte> svg, const Bounds& b, Hsla color, float rotation) {
  if (!b.intersects(masks_.back().bounds)) return;
  SpritePrim s;
  s.svg = svg;
  s.bounds = b;
  s.tint = color;
  s.rotation = rotation;
  scene_.push({std::move(s), masks_.back(), opacity_.back()});
}

void Window::paint_image(std::shared_ptr<const Image> image, const Bounds& b, const Corners& radii, size_t frame) {
  if (!b.intersects(masks_.back().bounds)) return;
  SpritePrim s;
  s.image = std::move(image);
  s.bounds = b;
  s.radii = radii;
  s.frame = frame;
  scene_.push({std::move(s), masks_.back(), opacity_.back()});
}

void Window::paint_line(const ShapedLine& line, Point origin, float line_height, Hsla color, size_t from, size_t to,
                        bool underline) {
  TextSystem& ts = app_.text_system();
  float scale = scale_;
  float baseline = origin.y + std::round((line_height - (line.ascent + line.descent)) / 2 + line.ascent);
  const ContentMask& mask = masks_.back();
  float device_size = line.font_size * scale;
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.index < from || g.index >= to) continue;
    float x = (origin.x + g.x) * scale;
    if (x > mask.bounds.right() * scale || x + device_size * 2 < mask.bounds.left() * scale) continue;
    float xi = std::floor(x);
    const AtlasTile* tile = ts.glyph_tile(g.font, g.glyph, device_size, x - xi);
    if (!tile || tile->width == 0) continue;
    GlyphPrim p;
    p.page = tile->page;
    p.atlas_x = tile->x;
    p.atlas_y = tile->y;
    p.color = color;
    p.bounds = {{xi + static_cast<float>(tile->left), std::round((baseline + g.y) * scale) - static_cast<float>(tile->top)},
                {static_cast<float>(tile->width), static_cast<float>(tile->height)}};
    scene_.push({p, mask, opacity_.back()});
  }
  if (underline && to > from) {
    float x0 = line.x_for_index(from), x1 = line.x_for_index(std::min(to, line.text.size()));
    QuadPrim q;
    q.bounds = {{origin.x + x0, baseline + std::max(1.f, std::round(line.descent / 2))}, {x1 - x0, 1}};
    q.background = Background::solid(color);
    scene_.push({q, mask, opacity_.back()});
  }
}

std::shared_ptr<const ShapedLine> Window::paint_runs(std::string_view text, float size, std::span<const TextRun> runs,
                                                     Point origin, float line_height) {
  TextSystem& ts = app_.text_system();
  std::vector<FontRun> fonts;
  fonts.reserve(runs.size());
  for (auto& r : runs) fonts.push_back({r.len, ts.resolve(r.font)});
  auto line = ts.shape_line(text, size, fonts);
  size_t start = 0;
  for (auto& r : runs) {
    size_t end = std::min(text.size(), start + r.len);
    paint_line(*line, origin, line_height, r.color, start, end, r.underline);
    start = end;
  }
  return line;
}

void Window::paint_text(std::string_view text, const TextStyle& style, const Bounds& b) {
  TextSystem& ts = app_.text_system();
  FontId font = ts.resolve({style.family, style.weight, style.italic});
  float lh = style.line_height_px();
  bool wrap = style.white_space == WhiteSpace::Normal;
  size_t max_rows = style.line_clamp ? static_cast<size_t>(std::max(1, *style.line_clamp)) : SIZE_MAX;
  size_t painted = 0;
  float y = b.top();
  size_t start = 0;
  while (painted < max_rows) {
    size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    FontRun run{para.size(), font};
    WrappedLine wl = ts.wrap_line(para, style.size, std::span(&run, 1),
                                  wrap ? std::optional<float>(b.size.width + 0.5f) : std::nullopt, lh);
    for (size_t row = 0; row < wl.row_count() && painted < max_rows; ++row) {
      size_t rs = wl.row_start(row), re = wl.row_end(row);
      float x0 = wl.line->x_for_index(rs);
      float row_w = wl.line->x_for_index(re) - x0;
      bool last_allowed = painted + 1 == max_rows && (row + 1 < wl.row_count() || nl != std::string_view::npos);
      bool cut = style.ellipsis && (row_w > b.size.width + 0.5f || last_allowed);
      if (cut) {
        FontRun er{3, font};
        auto ell = ts.shape_line("\xe2\x80\xa6", style.size, std::span(&er, 1));
        float avail = b.size.width - ell->width;
        size_t end = rs;
        for (auto& [i, bx] : wl.line->boundaries) {
          if (i < rs || i > re) continue;
          if (bx - x0 <= avail) end = i;
        }
        paint_line(*wl.line, {b.left() - x0, y}, lh, style.color, rs, end, style.underline);
        float ex = wl.line->x_for_index(end) - x0;
        paint_line(*ell, {b.left() + ex, y}, lh, style.color);
      } else {
        float dx = 0;
        if (style.align == TextAlign::Center) dx = (b.size.width - row_w) / 2;
        if (style.align == TextAlign::Right) dx = b.size.width - row_w;
        paint_line(*wl.line, {b.left() + dx - x0, y}, lh, style.color, rs, re, style.underline);
      }
      y += lh;
      ++painted;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void Window::with_content_mask(const ContentMask& mask, const std::function<void()>& f) {
  ContentMask m = mask;
  m.bounds = masks_.back().bounds.intersect(mask.bounds);
  masks_.push_back(m);
  f();
  masks_.pop_back();
}

void Window::set_cursor(CursorStyle cursor, const Bounds& area) {
  next_->cursors.emplace_back(area.intersect(masks_.back().bounds), cursor);
}

void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler, const Bounds& bounds) {
  if (!is_focused(focus.id())) return;
  next_->input_handler = std::move(handler);
  next_->input_bounds = bounds;
}

void Window::set_control_area(const Bounds& b, WindowControlArea area) { next_->control_areas.emplace_back(b, area); }

void Window::on_mouse_move_anywhere(std::function<void(const MouseMoveEvent&, Window&, App&)> f) {
  next_->move_anywhere.push_back(std::move(f));
}

void Window::on_mouse_up_anywhere(std::function<void(const MouseUpEvent&, Window&, App&)> f) {
  next_->up_anywhere.push_back(std::move(f));
}

// Focus ----------------------------------------------------------------------

void Window::focus(const FocusHandle& handle) {
  if (!handle.valid()) return;
  set_focus(handle.id(), std::nullopt);
}

void Window::blur() { set_focus(std::nullopt, std::nullopt); }

void Window::set_focus(std::optional<FocusId> id, std::optional<bool> visible) {
  if (visible) focus_visible_ = *visible;
  if (focused_ == id) return;
  // Who held the focus before, by the last frame's tree.
  std::vector<std::pair<FocusId, std::function<void(Window&, App&)>>> leaving;
  for (auto& [handle, f] : rendered_->focus_out) {
    if (contains_focused(handle)) leaving.emplace_back(handle, f);
  }
  focused_ = id;
  refresh();
  for (auto& [handle, f] : leaving) {
    if (!contains_focused(handle)) {
      app_.defer([this, f = f](App& app) { f(*this, app); });
    }
  }
}

void Window::on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
  next_->focus_out.emplace_back(handle.id(), std::move(f));
}

float Window::animation(const std::string& key, const Animation& a) {
  if (app_.reduced_motion()) return 1;
  TimePoint now = app_.clock().now();
  auto it = animations_.find(key);
  if (it == animations_.end()) it = animations_.emplace(key, AnimationState{now, frames_}).first;
  it->second.frame = frames_;
  double total = std::chrono::duration<double>(a.duration).count();
  double t = total > 0 ? std::chrono::duration<double>(now - it->second.start).count() / total : 1;
  if (t >= 1) return a.easing(1);
  request_animation_frame();
  return a.easing(static_cast<float>(std::max(0.0, t)));
}

float Window::spring(const std::string& key, float target, const SpringParams& p) {
  TimePoint now = app_.clock().now();
  auto it = springs_.find(key);
  if (it == springs_.end()) it = springs_.emplace(key, SpringState{target, 0, target, now, frames_}).first;
  SpringState& s = it->second;
  s.frame = frames_;
  s.target = target;
  if (app_.reduced_motion()) {
    s.value = target;
    s.velocity = 0;
  }
  double dt = std::min(0.1, std::chrono::duration<double>(now - s.last).count());
  s.last = now;
  // Small fixed steps keep the stiff spring stable whatever the frame time.
  constexpr double kStep = 0.001;
  for (double done = 0; done < dt; done += kStep) {
    double h = std::min(kStep, dt - done);
    double force = -p.stiffness * (s.value - s.target) - p.damping * s.velocity;
    s.velocity += force / p.mass * h;
    s.value += s.velocity * h;
  }
  if (std::abs(s.value - s.target) < p.rest && std::abs(s.velocity) < p.rest) {
    s.value = s.target;
    s.velocity = 0;
  } else {
    request_animation_frame();
  }
  return static_cast<float>(s.value);
}

FocusHandle Window::element_focus(uint64_t element_id) {
  auto it = element_focus_.find(element_id);
  if (it == element_focus_.end()) {
    it = element_focus_.emplace(element_id, std::pair{app_.focus_handle().id(), frames_}).first;
  }
  it->second.second = frames_;
  return FocusHandle(it->second.first);
}

std::vector<FocusId> Window::tab_order() const {
  std::vector<FocusId> out;
  for (auto& n : rendered_->nodes) {
    if (n.focus && n.tab_stop) out.push_back(n.focus);
  }
  return out;
}

void Window::focus_next() {
  int current = -1;
  if (focused_) {
    if (auto it = rendered_->focus_nodes.find(*focused_); it != rendered_->focus_nodes.end()) current = it->second;
  }
  const DispatchNode* first = nullptr;
  for (int i = 0; i < static_cast<int>(rendered_->nodes.size()); ++i) {
    auto& n = rendered_->nodes[i];
    if (!n.focus || !n.tab_stop) continue;
    if (!first) first = &n;
    if (i > current) {
      set_focus(n.focus, true);
      return;
    }
  }
  if (first) set_focus(first->focus, true);
}

void Window::focus_prev() {
  int current = static_cast<int>(rendered_->nodes.size());
  if (focused_) {
    if (auto it = rendered_->focus_nodes.find(*focused_); it != rendered_->focus_nodes.end()) current = it->second;
  }
  const DispatchNode* last = nullptr;
  for (int i = static_cast<int>(rendered_->nodes.size()) - 1; i >= 0; --i) {
    auto& n = rendered_->nodes[i];
    if (!n.focus || !n.tab_stop) continue;
    if (!last) last = &n;
    if (i < current) {
      set_focus(n.focus, true);
      return;
    }
  }
  if (last) set_focus(last->focus, true);
}

bool Window::contains_focused(FocusId container) const {
  if (!focused_) return false;
  auto c = rendered_->focus_nodes.find(container);
  auto f = rendered_->focus_nodes.find(*focused_);
  if (c == rendered_->focus_nodes.end() || f == rendered_->focus_nodes.end()) return *focused_ == container;
  for (int i = f->second; i >= 0; i = rendered_->nodes[i].parent) {
    if (i == c->second) return true;
  }
  return false;
}

std::vector<int> Window::focus_path() const {
  std::vector<int> path;
  if (rendered_->nodes.empty()) return path;
  int start = 0;
  if (focused_) {
    if (auto it = rendered_->focus_nodes.find(*focused_); it != rendered_->focus_nodes.end()) start = it->second;
  }
  for (int i = start; i >= 0; i = rendered_->nodes[i].parent) path.push_back(i);
  std::reverse(path.begin(), path.end());
  return path;
}

bool Window::dispatch_action(const Action& action) {
  return app_.batch([&] {
    std::vector<int> path = focus_path();
    auto run = [&](bool capture, int idx) {
      // Copy: a handler may replace the frame.
      auto handlers = rendered_->nodes[idx].actions;
      for (auto& h : handlers) {
        if (h.capture != capture || h.type != action.type()) continue;
        propagate_ = false;
        h.fn(action, *this, app_);
        if (!propagate_) return true;
      }
      return false;
    };
    for (int idx : path) {
      if (run(true, idx)) return true;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (run(false, *it)) return true;
    }
    return app_.dispatch_global_action(action);
  });
}

// Input ----------------------------------------------------------------------

void Window::handle_input(const PlatformInput& input) {
  app_.batch([&] {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, KeyDownEvent>) dispatch_key_down(e);
          if constexpr (std::is_same_v<T, KeyUpEvent>) dispatch_key_up(e);
          if constexpr (std::is_same_v<T, MouseDownEvent>) dispatch_mouse_down(e);
          if constexpr (std::is_same_v<T, MouseUpEvent>) dispatch_mouse_up(e);
          if constexpr (std::is_same_v<T, MouseMoveEvent>) dispatch_mouse_move(e);
          if constexpr (std::is_same_v<T, MouseExitEvent>) {
            mouse_inside_ = false;
            update_hover();
            update_tooltip();
          }
          if constexpr (std::is_same_v<T, ScrollWheelEvent>) dispatch_wheel(e);
          if constexpr (std::is_same_v<T, TextInputEvent>) dispatch_text(e);
          if constexpr (std::is_same_v<T, TextEditingEvent>) dispatch_editing(e);
          if constexpr (std::is_same_v<T, FileDropEvent>) dispatch_file_drop(e);
        },
        input);
  });
}

void Window::dispatch_key_down(const KeyDownEvent& e) {
  suppress_next_text_ = false;
  std::vector<int> path = focus_path();
  ContextPath contexts;
  for (int idx : path) contexts.push_back(rendered_->nodes[idx].contexts);
  for (const Action* a : app_.keymap().match(e.keystroke, contexts)) {
    auto copy = a->boxed_clone();
    if (dispatch_action(*copy)) {
      suppress_next_text_ = true;
      return;
    }
  }
  stopped_ = false;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto listeners = rendered_->nodes[*it].key_down;
    for (auto& f : listeners) {
      f(e, *this, app_);
      if (stopped_) {
        suppress_next_text_ = true;
        return;
      }
    }
  }
}

void Window::dispatch_key_up(const KeyUpEvent& e) {
  stopped_ = false;
  std::vector<int> path = focus_path();
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto listeners = rendered_->nodes[*it].key_up;
    for (auto& f : listeners) {
      f(e, *this, app_);
      if (stopped_) return;
    }
  }
}

void Window::dispatch_text(const TextInputEvent& e) {
  if (suppress_next_text_) {
    suppress_next_text_ = false;
    return;
  }
  if (!input_handler_) return;
  auto handler = input_handler_;
  handler->replace_text_in_range(handler->marked_text_range(), e.text);
  refresh();
}

void Window::dispatch_editing(const TextEditingEvent& e) {
  suppress_next_text_ = false;
  if (!input_handler_) return;
  auto handler = input_handler_;
  auto marked = handler->marked_text_range();
  if (e.text.empty()) {
    if (marked) handler->replace_text_in_range(marked, "");
    handler->unmark_text();
  } else {
    // The platform counts characters; handlers count UTF-16 units.
    size_t cursor_byte = byte_offset_of_chars(e.text, static_cast<size_t>(std::max(0, e.cursor)));
    size_t end_byte = byte_offset_of_chars(e.text, static_cast<size_t>(std::max(0, e.cursor + e.selection_length)));
    Utf16Range sel{utf16_offset_of(e.text, cursor_byte), utf16_offset_of(e.text, end_byte)};
    handler->replace_and_mark_text_in_range(marked, e.text, sel);
  }
  refresh();
}

std::vector<int> Window::hit_chain(Point p) const {
  std::vector<int> chain;
  for (auto it = rendered_->hitboxes.rbegin(); it != rendered_->hitboxes.rend(); ++it) {
    if (it->bounds.contains(p)) {
      for (int i = it->node; i >= 0; i = rendered_->nodes[i].parent) chain.push_back(i);
      break;
    }
  }
  return chain;
}

void Window::update_hover() {
  std::unordered_set<uint64_t> now;
  if (mouse_inside_) {
    for (int i : hit_chain(mouse_)) now.insert(rendered_->nodes[i].element_id);
  }
  if (now != hovered_) {
    hovered_ = std::move(now);
    refresh();
  }
}

void Window::update_tooltip() {
  uint64_t source = 0;
  std::string source_id;
  if (mouse_inside_ && !pressed_button_) {
    for (int i : hit_chain(mouse_)) {
      if (rendered_->nodes[i].tooltip) {
        source = rendered_->nodes[i].element_id;
        source_id = rendered_->nodes[i].id;
        break;
      }
    }
  }
  uint64_t current = tooltip_ ? tooltip_->source : tooltip_pending_source_;
  if (source == current) return;
  if (tooltip_) {
    tooltip_.reset();
    refresh();
  }
  tooltip_timer_.cancel();
  tooltip_pending_source_ = source;
  if (!source) return;
  tooltip_timer_ = app_.spawn_after(kTooltipDelay, [this, source, source_id](App& app) {
    for (auto& n : rendered_->nodes) {
      if (n.element_id == source && n.tooltip) {
        tooltip_ = TooltipState{source, source_id, n.tooltip(*this, app), mouse_ + Point{0, 20}};
        tooltip_pending_source_ = 0;
        refresh();
        return;
      }
    }
  });
}

std::optional<std::string> Window::active_tooltip_source() const {
  if (!tooltip_) return std::nullopt;
  return tooltip_->source_id;
}

void Window::dispatch_mouse_down(const MouseDownEvent& e) {
  mouse_ = e.position;
  mouse_inside_ = true;
  update_hover();
  std::vector<int> chain = hit_chain(e.position);
  pressed_.clear();
  for (int i : chain) pressed_.insert(rendered_->nodes[i].element_id);
  pressed_button_ = e.button;
  last_down_ = e;
  default_prevented_ = false;
  stopped_ = false;
  if (tooltip_ || tooltip_pending_source_) {
    tooltip_.reset();
    tooltip_timer_.cancel();
    tooltip_pending_source_ = 0;
  }
  for (int i : chain) {
    auto listeners = rendered_->nodes[i].mouse_down;
    for (auto& [button, f] : listeners) {
      if (button == e.button) f(e, *this, app_);
      if (stopped_) break;
    }
    if (stopped_) break;
  }
  if (e.button == MouseButton::Left) {
    for (int i : chain) {
      auto& n = rendered_->nodes[i];
      if (n.drag) {
        drag_ = DragState{n.drag->type, n.drag->value, n.drag->preview, {}, e.position, e.position - n.bounds.origin,
                          false};
        break;
      }
    }
    if (!default_prevented_) {
      for (int i : chain) {
        if (rendered_->nodes[i].focus) {
          set_focus(rendered_->nodes[i].focus, false);
          break;
        }
      }
    }
  }
  refresh();
}

void Window::dispatch_mouse_up(const MouseUpEvent& e) {
  mouse_ = e.position;
  std::vector<int> chain = hit_chain(e.position);
  stopped_ = false;
  for (int i : chain) {
    auto listeners = rendered_->nodes[i].mouse_up;
    for (auto& [button, f] : listeners) {
      if (button == e.button) f(e, *this, app_);
    }
    if (stopped_) break;
  }
  auto anywhere = rendered_->up_anywhere;
  for (auto& f : anywhere) f(e, *this, app_);
  if (drag_ && drag_->active) {
    DragState drag = std::move(*drag_);
    drag_.reset();
    for (int i : chain) {
      bool dropped = false;
      auto drops = rendered_->nodes[i].drops;
      for (auto& [type, f] : drops) {
        if (type == drag.type) {
          f(drag.value.get(), *this, app_);
          dropped = true;
          break;
        }
      }
      if (dropped) break;
    }
  } else if (last_down_ && last_down_->button == e.button) {
    stopped_ = false;
    ClickEvent click{*last_down_, e, false};
    for (int i : chain) {
      auto& n = rendered_->nodes[i];
      if (n.click && pressed_.contains(n.element_id)) {
        auto f = n.click;
        f(click, *this, app_);
        if (stopped_) break;
      }
    }
  }
  drag_.reset();
  pressed_.clear();
  pressed_button_.reset();
  last_down_.reset();
  refresh();
}

void Window::dispatch_mouse_move(const MouseMoveEvent& e) {
  mouse_ = e.position;
  mouse_inside_ = true;
  if (drag_ && !drag_->active) {
    Point d = e.position - drag_->start;
    if (std::hypot(d.x, d.y) > kDragThreshold) {
      drag_->active = true;
      drag_->preview = drag_->preview_builder(drag_->grab_offset, *this, app_);
    }
  }
  if (drag_ && drag_->active) refresh();
  std::vector<int> chain = hit_chain(e.position);
  stopped_ = false;
  for (int i : chain) {
    auto listeners = rendered_->nodes[i].mouse_move;
    for (auto& f : listeners) f(e, *this, app_);
    if (stopped_) break;
  }
  auto anywhere = rendered_->move_anywhere;
  for (auto& f : anywhere) f(e, *this, app_);
  update_hover();
  update_tooltip();
  CursorStyle cursor = CursorStyle::Arrow;
  for (auto it = rendered_->cursors.rbegin(); it != rendered_->cursors.rend(); ++it) {
    if (it->first.contains(mouse_)) {
      cursor = it->second;
      break;
    }
  }
  if (cursor != cursor_) {
    cursor_ = cursor;
    platform_->set_cursor(cursor);
  }
}

void Window::dispatch_wheel(const ScrollWheelEvent& e) {
  stopped_ = false;
  for (int i : hit_chain(e.position)) {
    auto listeners = rendered_->nodes[i].wheel;
    for (auto& f : listeners) f(e, *this, app_);
    if (stopped_) break;
  }
}

void Window::dispatch_file_drop(const FileDropEvent& e) {
  ExternalPaths paths{e.paths};
  for (int i : hit_chain(e.position)) {
    auto drops = rendered_->nodes[i].drops;
    for (auto& [type, f] : drops) {
      if (type == typeid(ExternalPaths)) {
        f(&paths, *this, app_);
        return;
      }
    }
  }
}

// Test surface ---------------------------------------------------------------

namespace {

double round2(float v) { return std::round(static_cast<double>(v) * 100) / 100; }

}  // namespace

std::string Window::dump_json() const {
  using nlohmann::ordered_json;
  const auto& nodes = rendered_->nodes;
  // Nodes worth showing: with an id, a role or a focus handle.
  std::vector<ordered_json> built(nodes.size());
  std::vector<bool> shown(nodes.size());
  std::vector<std::vector<int>> kids(nodes.size());
  auto shown_parent = [&](int i) {
    int p = nodes[i].parent;
    while (p >= 0 && !shown[p]) p = nodes[p].parent;
    return p;
  };
  std::vector<int> roots;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    auto& n = nodes[i];
    shown[i] = !n.id.empty() || (n.access && n.access->role != Role::None) || n.focus != 0 ||
               !n.access_children.empty();
    if (!shown[i]) continue;
    int p = shown_parent(i);
    if (p >= 0) {
      kids[p].push_back(i);
    } else {
      roots.push_back(i);
    }
  }
  std::function<ordered_json(int)> build = [&](int i) {
    auto& n = nodes[i];
    ordered_json j;
    j["id"] = n.id;
    j["role"] = n.access ? std::string(role_name(n.access->role)) : "none";
    j["name"] = n.access ? n.access->name : "";
    if (n.access && !n.access->description.empty()) j["description"] = n.access->description;
    ordered_json states = ordered_json::object();
    if (n.access) {
      if (n.access->checked) states["checked"] = *n.access->checked;
      if (n.access->selected) states["selected"] = *n.access->selected;
      if (n.access->expanded) states["expanded"] = *n.access->expanded;
      if (n.access->level) states["level"] = *n.access->level;
      if (n.access->position) states["position"] = *n.access->position;
      if (n.access->set_size) states["set_size"] = *n.access->set_size;
      if (n.access->value) states["value"] = *n.access->value;
    }
    if (!states.empty()) j["states"] = states;
    j["bounds"] = {round2(n.bounds.left()), round2(n.bounds.top()), round2(n.bounds.size.width),
                   round2(n.bounds.size.height)};
    j["focusable"] = n.focus != 0;
    j["focused"] = n.focus != 0 && focused_ && *focused_ == n.focus;
    if (!n.contexts.empty()) {
      std::string ctx;
      for (auto& c : n.contexts) ctx += (ctx.empty() ? "" : " ") + c;
      j["key_context"] = ctx;
    }
    ordered_json children = ordered_json::array();
    for (int k : kids[i]) children.push_back(build(k));
    for (auto& c : n.access_children) {
      ordered_json cj;
      cj["id"] = std::to_string(access_child_id(n.element_id, c.node_id));
      cj["role"] = std::string(role_name(c.info.role));
      cj["name"] = c.info.name;
      cj["bounds"] = {round2(c.x), round2(c.y), round2(c.width), round2(c.height)};
      cj["children"] = ordered_json::array();
      children.push_back(cj);
    }
    j["children"] = children;
    return j;
  };
  ordered_json out = ordered_json::array();
  for (int r : roots) out.push_back(build(r));
  return out.dump(2);
}

std::optional<Window::NodeInfo> Window::find(std::string_view selector) const {
  if (!selector.starts_with('#')) return std::nullopt;
  std::string_view want = selector.substr(1);
  for (auto& n : rendered_->nodes) {
    if (n.id == want) {
      return NodeInfo{n.id, n.access ? n.access->role : Role::None, n.access ? n.access->name : "", n.bounds,
                      n.focus != 0, n.focus != 0 && focused_ && *focused_ == n.focus, n.focus};
    }
  }
  return std::nullopt;
}

std::optional<Window::NodeInfo> Window::find(Role role, std::string_view name) const {
  for (auto& n : rendered_->nodes) {
    if (n.access && n.access->role == role && n.access->name == name) {
      return NodeInfo{n.id, role, n.access->name, n.bounds, n.focus != 0,
                      n.focus != 0 && focused_ && *focused_ == n.focus, n.focus};
    }
  }
  return std::nullopt;
}

bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(id_); }
bool FocusHandle::contains_focused(const Window& window) const { return window.contains_focused(id_); }
bool FocusHandle::is_focus_visible(const Window& window) const {
  return window.is_focused(id_) && window.focus_visible();
}
void FocusHandle::focus(Window& window) const { window.focus(*this); }

}  // namespace gui
