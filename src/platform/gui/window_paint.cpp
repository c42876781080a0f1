// Painting of blocks, text, pictures and custom paint into the scene.
#include "platform/gui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/window_frame.h"

namespace gui {

// Paints one block and then its children, in a fixed order: the node is recorded first because the
// hitbox and the look refer to it by index, the look is settled before anything is drawn, and the
// scroll offset is known before the children are placed. What is pushed on the group, opacity and
// text style stacks here is popped again before the return, so siblings start from the parent's
// state.
void Window::paint_block(BlockData& d) {
  uint64_t gid = enter_element(d.id);
  (void)gid;
  gid = d.global_id;
  // A block that wants focus but tracks no handle gets one made from its id. It has to be there
  // before record_node, which enters the handle in the frame's focus map.
  if (d.auto_focus && !d.focus) d.focus = element_focus(gid);
  // Layout position plus what the ancestors moved it by, plus its own shift: laid out at y 100
  // under a parent scrolled by 30, with a paint offset of 5, it lands at 75.
  Bounds b = layout_.bounds(d.layout_id).offset(offsets_.back() + d.paint.paint_offset);
  const bool wants_hitbox = d.wants_hitbox();  // before the listeners move out
  const int node_index = record_node(d, gid, b);

  // The look for this frame's state.
  TextStyleRefinement tr = d.text;
  // Fills tr as well, so it must run before tr is read for the text colour and pushed as the text
  // style.
  const PaintStyle ps = block_look(d, gid, tr);
  next_->nodes[node_index].look = {ps.background, ps.border_color, tr.color.value_or(text_styles_.back().color),
                                   ps.shadows, opacity_.back() * ps.opacity};
  const ContentMask& mask = masks_.back();
  if (wants_hitbox) {
    // Only the part inside the clip can be hit; a block clipped away entirely gets no hitbox. The
    // parent's hitbox goes in before those of its children.
    Bounds hb = b.intersect(mask.bounds);
    if (!hb.empty()) next_->hitboxes.push_back({hb, node_index});
  }
  if (ps.cursor) next_->cursors.emplace_back(b.intersect(mask.bounds), *ps.cursor);
  // Pushed after block_look, so a block's own group hover styles look for a group around it, never
  // the group it opens itself.
  if (!d.group.empty()) groups_.emplace_back(d.group, gid);

  // Opacities multiply down the tree: a block at 0.5 inside one at 0.5 draws at 0.25. The push
  // comes before the block's content, so its own box fades too.
  opacity_.push_back(opacity_.back() * ps.opacity);
  push_text_style(tr);

  Corners radii = ps.radii.clamped(b.size);
  paint_block_content(d, b, ps, radii);
  const Point scroll_offset = scroll_block(d, b, gid, node_index);
  paint_children(d, b, radii, node_index, scroll_offset);
  pop_text_style();
  opacity_.pop_back();
  if (!d.group.empty()) groups_.pop_back();
  leave_element();
}

// The block's node in the dispatch tree of the next frame: its place,
// accessibility, focus and listeners (moved out of the block).
int Window::record_node(BlockData& d, uint64_t gid, const Bounds& b) {
  // Callers keep this index rather than a reference, because painting the children appends more
  // nodes and may move the existing ones.
  int node_index = static_cast<int>(next_->nodes.size());
  DispatchNode n;
  n.parent = node_stack_.back();
  n.element_id = gid;
  n.id = d.id;
  n.contexts = std::move(d.key_context);
  n.bounds = b;
  n.access = std::move(d.access);
  if (d.access_children) n.access_children = d.access_children();
  // Tab stop and place are recorded only together with a focus handle; without one they have no
  // effect on the node.
  if (d.focus) {
    n.focus = d.focus->id();
    n.tab_stop = d.tab_stop;
    n.place = d.focus_place;
    next_->focus_nodes[n.focus] = node_index;
  }
  n.click = std::move(d.click);
  n.mouse_down = std::move(d.mouse_down);
  n.mouse_up = std::move(d.mouse_up);
  n.mouse_move = std::move(d.mouse_move);
  // scroll_block later appends its own wheel listener to this list, after those the block brought.
  n.wheel = std::move(d.wheel);
  n.key_down = std::move(d.key_down);
  n.key_up = std::move(d.key_up);
  n.actions = std::move(d.actions);
  n.tooltip = std::move(d.tooltip);
  n.drag = std::move(d.drag);
  n.drops = std::move(d.drops);
  next_->nodes.push_back(std::move(n));
  return node_index;
}

// The block's paint style with what its state adds: hover (its own or its
// group's), pressed, visible focus and a drag over it.
PaintStyle Window::block_look(const BlockData& d, uint64_t gid, TextStyleRefinement& tr) {
  // States are applied one over another onto a copy of the base style, in this order: hover, group
  // hover, pressed, visible focus, drag over. apply also gets tr, so a state can change the text
  // as well as the box.
  PaintStyle ps = d.paint;
  bool hovered = hovered_.contains(gid);
  if (d.hover_style && hovered) ps.apply(*d.hover_style, tr);
  for (auto& [group, r] : d.group_hover_styles) {
    // Searches from the innermost group outwards and stops at the first one with the name, hovered
    // or not. With two nested groups called "row", hovering only the outer one does not style a
    // block inside the inner one.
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
  // Only a drag whose payload type matches a listed style changes the look, and only while the
  // pointer is over this block.
  if (drag_ && drag_->active && hovered) {
    for (auto& [type, r] : d.drag_over_styles) {
      if (type == drag_->type) ps.apply(r, tr);
    }
  }
  return ps;
}

// What the block itself shows, below its children: shadows, box, icon,
// picture and custom paint.
void Window::paint_block_content(BlockData& d, const Bounds& b, const PaintStyle& ps, const Corners& radii) {
  // The order of the calls is the order in which things reach the scene. All of it is drawn under
  // the parent's clip, since the block's own clip is pushed only in paint_children.
  if (!ps.shadows.empty()) paint_shadows(b, radii, ps.shadows);
  // The border's widths come from the layout and its colour from the paint style, so a transparent
  // border still takes up room but needs no quad.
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
  // Bytes given directly win over the path, which is loaded only when there are none. If the asset
  // is not found, no icon is drawn.
  if (!d.svg_path.empty() || !d.svg_bytes.empty()) {
    std::span<const std::byte> bytes = d.svg_bytes;
    if (bytes.empty()) {
      if (auto a = app_.load_asset(d.svg_path)) bytes = *a;
    }
    // Tinted with the block's own text colour, which paint_block has already pushed, so a hover
    // that changes the text colour recolours the icon too.
    if (!bytes.empty()) paint_svg(bytes, b, text_styles_.back().color, ps.rotation);
  }
  if (d.image) paint_image(d.image, b, radii);
  if (d.prepaint_fn) d.prepaint_fn(b, *this, app_);
  if (d.paint_fn) d.paint_fn(b, *this, app_);
}

// A scrolling block's offset for this frame: the reach of its content, an
// item asked to come into view, and the wheel listener that moves it.
// Nothing for a block that does not scroll.
Point Window::scroll_block(BlockData& d, const Bounds& b, uint64_t gid, int node_index) {
  Point scroll_offset;
  bool scroll_x = d.layout.overflow_x == Overflow::Scroll, scroll_y = d.layout.overflow_y == Overflow::Scroll;
  if (!scroll_x && !scroll_y) return scroll_offset;
  // A block without its own scroll state gets one kept by the window under its id, so the offset
  // survives from frame to frame. The frame number beside it tells when it was last asked for.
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
  // The children's bounds end before the trailing padding and border, so these are added. With a
  // box 100 high, the last child ending at 240, padding 8 and border 2, the reach is 250 and the
  // largest offset 150.
  extent_x += d.layout.padding.right + d.layout.border.right;
  extent_y += d.layout.padding.bottom + d.layout.border.bottom;
  // An axis that does not scroll gets 0, and the clamp below then holds its offset at 0.
  Point max{scroll_x ? std::max(0.f, extent_x - box.size.width) : 0.f,
            scroll_y ? std::max(0.f, extent_y - box.size.height) : 0.f};
  if (st->scroll_to) {
    size_t n = *st->scroll_to;
    std::optional<Bounds> item;
    // With a fixed row height the place is computed, so the row need not exist as a child: row 12
    // at height 20 spans 240 to 260, and a box 100 high at offset 0 moves to 160.
    if (st->row_height > 0) {
      item = Bounds{{0, static_cast<float>(n) * st->row_height}, {0, st->row_height}};
    } else if (n < d.child_layout_ids.size()) {
      Bounds cb = layout_.bounds(d.child_layout_ids[n]);
      item = Bounds{{cb.left() - box.left(), cb.top() - box.top()}, cb.size};
    }
    if (item) {
      if (scroll_y) {
        // Moves no further than needed, and not at all for an item already in full view. The
        // bottom is tested last, so an item taller than the box ends up with its bottom edge in
        // view.
        if (item->top() < st->offset.y) st->offset.y = item->top();
        if (item->bottom() > st->offset.y + box.size.height) st->offset.y = item->bottom() - box.size.height;
      }
      if (scroll_x) {
        if (item->left() < st->offset.x) st->offset.x = item->left();
        if (item->right() > st->offset.x + box.size.width) st->offset.x = item->right() - box.size.width;
      }
    }
    // A request is used once, even when its index is past the last child and nothing moved.
    st->scroll_to.reset();
  }
  // Also pulls the offset back when the content has shrunk since the last frame.
  st->offset = {std::clamp(st->offset.x, 0.f, max.x), std::clamp(st->offset.y, 0.f, max.y)};
  // Has to compare before the two fields are overwritten. Once the sizes settle, nothing differs
  // and no further frame is asked for.
  if (st->max_offset != max || st->viewport.size != b.size) refresh();  // lists build rows by these
  st->max_offset = max;
  st->viewport = b;
  scroll_offset = st->offset;
  DispatchNode& scrolling = next_->nodes[node_index];
  scrolling.scroller = st;
  scrolling.scrolls_x = scroll_x;
  scrolling.scrolls_y = scroll_y;
  scrolling.painted_offset = scroll_offset;
  // The listener shares ownership of the state and reads max_offset when the event comes, so it
  // does not depend on the block still existing.
  next_->nodes[node_index].wheel.push_back([st, scroll_x, scroll_y](const ScrollWheelEvent& e, Window& w, App&) {
    Point px = e.scroller_delta();
    Point before = st->offset;
    // A wheel turned away from the user moves towards the top.
    if (scroll_y)
      st->offset.y = std::clamp(st->offset.y - (e.modifiers.shift && !scroll_x ? 0 : px.y), 0.f, st->max_offset.y);
    if (scroll_x) {
      float dx = e.modifiers.shift ? px.y : -px.x;
      st->offset.x = std::clamp(st->offset.x - dx, 0.f, st->max_offset.x);
    }
    // At the end of its range the clamp leaves the offset as it was, so the event is not stopped
    // and a scroller further out can take it.
    if (!(st->offset == before)) {
      w.refresh();
      w.stop_propagation();  // the innermost scroller that moved takes it
    }
  });
  return scroll_offset;
}

// The children, inside the block's clip when it has one and moved by its
// paint offset and scroll.
void Window::paint_children(BlockData& d, const Bounds& b, const Corners& radii, int node_index, Point scroll_offset) {
  // Either axis being other than Visible clips both.
  bool clip = d.layout.overflow_x != Overflow::Visible || d.layout.overflow_y != Overflow::Visible;
  if (clip) {
    ContentMask m = masks_.back();
    m.bounds = m.bounds.intersect(b);
    m.radii = radii;
    masks_.push_back(m);
  }
  node_stack_.push_back(node_index);
  // The block's bounds already hold its paint offset but the stack does not, so it is added here
  // for the children. The clip above stays where the block is and does not move with the scroll.
  offsets_.push_back(offsets_.back() + d.paint.paint_offset - scroll_offset);
  for (auto& c : d.children) c.paint(*this);
  offsets_.pop_back();
  node_stack_.pop_back();
  if (clip) masks_.pop_back();
}

void Window::paint_quad(const QuadPrim& q) {
  if (!q.bounds.intersects(masks_.back().bounds)) return;
  scene_.push({q, masks_.back(), opacity_.back()});
}

// Not tested against the mask by the box, as quads and pictures are: a shadow can reach beyond its
// box and show although the box does not.
void Window::paint_shadows(const Bounds& b, const Corners& radii, const std::vector<BoxShadow>& shadows) {
  for (auto& s : shadows) scene_.push({ShadowPrim{b, radii, s}, masks_.back(), opacity_.back()});
}

void Window::paint_path(PathPrim p) {
  // Points are in window coordinates, like the bounds custom paint gets.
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

// Draws the glyphs whose byte index lies in [from, to), so one shaped line can serve several
// coloured runs or wrapped rows.
void Window::paint_line(const ShapedLine& line, Point origin, float line_height, Hsla color, size_t from, size_t to,
                        bool underline) {
  TextSystem& ts = app_.text_system();
  float scale = scale_;
  // Centres ascent plus descent in the line height: with a height of 24, ascent 15 and descent 5,
  // the baseline is 17 below the origin.
  float baseline = origin.y + std::round((line_height - (line.ascent + line.descent)) / 2 + line.ascent);
  const ContentMask& mask = masks_.back();
  float device_size = line.font_size * scale;
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.index < from || g.index >= to) continue;
    float x = (origin.x + g.x) * scale;
    // The glyph's width is not known before its tile is fetched, so two font sizes are allowed on
    // the left before it counts as out of sight.
    if (x > mask.bounds.right() * scale || x + device_size * 2 < mask.bounds.left() * scale) continue;
    // The whole pixel places the tile and the fraction selects how it is rasterised: 10.3 gives
    // pixel 10 and a tile for 0.3.
    float xi = std::floor(x);
    const AtlasTile* tile = ts.glyph_tile(g.font, g.glyph, device_size, x - xi);
    if (!tile || tile->width == 0) continue;
    GlyphPrim p;
    p.page = tile->page;
    p.atlas_x = tile->x;
    p.atlas_y = tile->y;
    p.color = color;
    // Glyph bounds are in device pixels, already scaled, while the underline below is in window
    // units like other quads.
    p.bounds = {
        {xi + static_cast<float>(tile->left), std::round((baseline + g.y) * scale) - static_cast<float>(tile->top)},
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
  // The text is shaped once as a whole and painted once per run. The runs' lengths are in bytes;
  // one reaching past the text is cut short, and text after the last run is not painted.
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
  // A line the content mask cuts at the side with no ellipsis is noted:
  // cut above or below is scrolling, and a line wholly out of sight was
  // scrolled away; only one shown in part across is lost to a reader.
  auto note_if_cut = [&](std::string_view line, const Bounds& at) {
    constexpr float kSlack = 0.5f;
    const Bounds& mask = masks_.back().bounds;
    const float shown_high = std::min(at.bottom(), mask.bottom()) - std::max(at.top(), mask.top());
    // A row 20 high with 9 showing counts as scrolled away, not as cut.
    if (shown_high < at.size.height / 2) return;
    if (at.right() <= mask.right() + kSlack && at.left() >= mask.left() - kSlack) return;
    if (at.right() <= mask.left() || at.left() >= mask.right()) return;
    next_->cut_texts.push_back(Frame::CutText{std::string(line), at, mask});
  };
  TextSystem& ts = app_.text_system();
  FontId font = ts.resolve({style.family, style.weight, style.italic});
  float lh = style.line_height_px();
  bool wrap = style.white_space == WhiteSpace::Normal;
  // A clamp below 1 still shows one row.
  size_t max_rows = style.line_clamp ? static_cast<size_t>(std::max(1, *style.line_clamp)) : SIZE_MAX;
  size_t painted = 0;
  float y = b.top();
  size_t start = 0;
  while (painted < max_rows) {
    size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    FontRun run{para.size(), font};
    // Half a pixel of slack keeps a rounding difference from wrapping text that just fits; the
    // ellipsis test below allows the same.
    WrappedLine wl = ts.wrap_line(para, style.size, std::span(&run, 1),
                                  wrap ? std::optional<float>(b.size.width + 0.5f) : std::nullopt, lh);
    for (size_t row = 0; row < wl.row_count() && painted < max_rows; ++row) {
      size_t rs = wl.row_start(row), re = wl.row_end(row);
      // Every row of a paragraph is a slice of one shaped line, so the row's start is subtracted
      // to bring it to the left edge: a row starting at 120 in a box at 10 is drawn from -110.
      float x0 = wl.line->x_for_index(rs);
      float row_w = wl.line->x_for_index(re) - x0;
      // True on the last row the clamp allows when more text follows, either in this paragraph or
      // after a newline.
      bool last_allowed = painted + 1 == max_rows && (row + 1 < wl.row_count() || nl != std::string_view::npos);
      bool cut = style.ellipsis && (row_w > b.size.width + 0.5f || last_allowed);
      if (cut) {
        FontRun er{3, font};
        auto ell = ts.shape_line("\xe2\x80\xa6", style.size, std::span(&er, 1));
        // In a box 60 wide with an ellipsis of 10, the text may take 50. If the ellipsis alone
        // does not fit, end stays at the row's start and only the ellipsis is drawn. A cut row
        // starts at the left whatever the alignment.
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
        // A wrapped row's trailing space paints nothing: only what shows counts.
        size_t shown_end = re;
        while (shown_end > rs && (para[shown_end - 1] == ' ' || para[shown_end - 1] == '\t')) --shown_end;
        note_if_cut(para.substr(rs, shown_end - rs), {{b.left() + dx, y}, {wl.line->x_for_index(shown_end) - x0, lh}});
      }
      y += lh;
      ++painted;
    }
    if (nl == std::string_view::npos) break;
    // After a final newline this equals the text's size, which substr accepts, giving one last
    // empty paragraph.
    start = nl + 1;
  }
}

// Intersecting with the current mask means the function can narrow the clip but not widen it.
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

// Only the focused input registers, and a later call in the same frame replaces an earlier one.
void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler, const Bounds& bounds) {
  if (!is_focused(focus.id())) return;
  next_->input_handler = std::move(handler);
  next_->input_bounds = bounds;
}

// Unlike a cursor area, this one is not cut to the content mask.
void Window::set_control_area(const Bounds& b, WindowControlArea area) { next_->control_areas.emplace_back(b, area); }

void Window::on_mouse_move_anywhere(std::function<void(const MouseMoveEvent&, Window&, App&)> f) {
  next_->move_anywhere.push_back(std::move(f));
}

void Window::on_mouse_up_anywhere(std::function<void(const MouseUpEvent&, Window&, App&)> f) {
  next_->up_anywhere.push_back(std::move(f));
}

}  // namespace gui
