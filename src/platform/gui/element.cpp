/*
 * Turns built blocks, labels and views into elements that a window can lay out and paint. The
 * Block setters fill a BlockData, and converting the block to an Element moves that data into a
 * BlockElement. Layout walks down the tree and registers children before their parent, since the
 * parent needs their ids. Painting must come after layout, because it uses what layout stored:
 * layout ids, the resolved text style and the child a view rendered. uniform_list is built from
 * the same setters and creates just the rows near the viewport.
 */
#include "platform/gui/element.h"

#include <cmath>

#include "platform/gui/block_data.h"
#include "platform/gui/window.h"

namespace gui {
namespace {

// Owns the data outright, so the Block it came from may be gone by the time the window lays out or
// paints.
class BlockElement : public ElementImpl {
 public:
  explicit BlockElement(std::unique_ptr<BlockData> d) : d_(std::move(d)) {}

  // Children are laid out inside this block's id scope and text style, which is how they inherit
  // both. Each push or enter needs its matching pop or leave before returning, or the siblings
  // that follow would inherit this block's state.
  LayoutId request_layout(Window& w) override {
    BlockData& d = *d_;
    d.global_id = w.enter_element(d.id);
    w.push_text_style(d.text);
    std::vector<LayoutId> kids;
    kids.reserve(d.children.size());
    for (auto& c : d.children) kids.push_back(c.request_layout(w));
    w.pop_text_style();
    w.leave_element();
    LayoutStyle st = d.layout;
    if (d.paint.border_color.a > 0 || st.border.any()) {
      // Border widths are part of the box like padding.
    }
    // Copied before the list is moved into the layout tree on the next line; the other order would
    // store an empty list.
    d.child_layout_ids = kids;
    d.layout_id = w.layout().add(st, std::move(kids));
    return d.layout_id;
  }

  void paint(Window& w) override { w.paint_block(*d_); }

 private:
  std::unique_ptr<BlockData> d_;
};

class LabelElement : public ElementImpl {
 public:
  LabelElement(std::string text, TextStyleRefinement r) : text_(std::move(text)), refine_(std::move(r)) {}

  // The inherited text style exists on the window's stack just during this walk, so the merged
  // result is saved in style_ for paint.
  LayoutId request_layout(Window& w) override {
    w.push_text_style(refine_);
    style_ = w.text_style();
    w.pop_text_style();
    LayoutStyle ls;
    TextSystem& ts = w.app().text_system();
    std::string text = text_;
    TextStyle style = style_;
    // The layout engine calls this back to measure the text, so text and style are captured by
    // value and do not depend on this element. The text system is captured by reference and must
    // still exist when the measuring happens.
    id_ = w.layout().add_leaf(ls, [&ts, text, style](std::optional<float> width, std::optional<float>, Size avail) {
      FontId font = ts.resolve({style.family, style.weight, style.italic});
      FontRun run{text.size(), font};
      float lh = style.line_height_px();
      bool wrap = style.white_space == WhiteSpace::Normal;
      // A width already fixed by layout wins over the available one. With wrapping off there is no
      // limit, and each paragraph stays on one row however wide it is.
      std::optional<float> wrap_w = wrap ? (width ? width : std::optional<float>(avail.width)) : std::nullopt;
      Size total{0, 0};
      size_t rows = 0;
      size_t start = 0;
      // Splits at newlines and wraps each paragraph by itself. For "a\n\nb" it runs three times,
      // the second time with an empty paragraph; the last one is the one with no newline after it.
      while (true) {
        size_t nl = text.find('\n', start);
        std::string_view para =
            std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        FontRun r{para.size(), font};
        WrappedLine wl = ts.wrap_line(para, style.size, std::span(&r, 1), wrap_w, lh);
        Size s = wl.size();
        total.width = std::max(total.width, s.width);
        rows += wl.row_count();
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      (void)run;
      // Limits the height alone; the width still covers the widest row of the whole text, cut rows
      // included.
      if (style.line_clamp && rows > static_cast<size_t>(*style.line_clamp))
        rows = static_cast<size_t>(*style.line_clamp);
      total.height = lh * static_cast<float>(rows);
      if (width) total.width = *width;
      // Rounded up, never down, so the box is not a fraction narrower than its text: 41.2 becomes
      // 42.
      return Size{std::ceil(total.width), total.height};
    });
    return id_;
  }

  void paint(Window& w) override {
    Bounds b = w.element_bounds(id_);
    TextStyle style = style_;
    style.color = w.text_style().color;  // hover and press looks may change it
    w.paint_text(text_, style, b);
  }

 private:
  std::string text_;
  TextStyleRefinement refine_;
  TextStyle style_;
  LayoutId id_ = 0;
};

// Renders its view anew on each layout request and keeps the resulting element, so paint draws
// exactly the tree that was measured. Painting before the first layout would find no child.
class ViewElement : public ElementImpl {
 public:
  explicit ViewElement(AnyView v) : view_(std::move(v)) {}
  LayoutId request_layout(Window& w) override {
    child_ = view_.render(w, w.app());
    // The view's id makes a scope of its own, so equal element ids inside two different views do
    // not clash.
    w.enter_element("view-" + std::to_string(view_.id()));
    LayoutId id = child_.request_layout(w);
    w.leave_element();
    return id;
  }
  void paint(Window& w) override {
    // Must be the same name as in request_layout, so that ids formed below it match in both
    // passes.
    w.enter_element("view-" + std::to_string(view_.id()));
    child_.paint(w);
    w.leave_element();
  }

 private:
  AnyView view_;
  Element child_;
};

}  // namespace

// Takes an lvalue as well because the setters return Block&, so a chained expression converts
// without std::move. The block gives up its contents here, and converting it a second time yields
// an empty element.
Element::Element(Block& block) : impl_(std::make_unique<BlockElement>(block.take())) {}
Element::Element(Block&& block) : impl_(std::make_unique<BlockElement>(block.take())) {}
// Moves the text and style out of the label, so a named label should not be used again without
// being set anew.
Element::Element(Label& l) : impl_(std::make_unique<LabelElement>(std::move(l.text_), std::move(l.refine_))) {}
Element::Element(Label&& l) : impl_(std::make_unique<LabelElement>(std::move(l.text_), std::move(l.refine_))) {}
Element::Element(std::string text) : impl_(std::make_unique<LabelElement>(std::move(text), TextStyleRefinement{})) {}
// The pointer must not be null, since it goes straight into a std::string.
Element::Element(const char* text) : Element(std::string(text)) {}

Element view(AnyView v) { return Element(std::make_unique<ViewElement>(std::move(v))); }

Block::Block() : d_(std::make_unique<BlockData>()) {}
Block::~Block() = default;
// Unlike take, a plain move leaves d_ null, so no setter may be called on the moved-from block
// until it is assigned again.
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(Block&&) noexcept = default;

// Puts fresh data in place of what it hands out, so the setters still have something to write to
// afterwards.
std::unique_ptr<BlockData> Block::take() {
  auto d = std::move(d_);
  d_ = std::make_unique<BlockData>();
  return d;
}

Block& Block::id(std::string id) {
  d_->id = std::move(id);
  return *this;
}
// Splits on spaces and skips empty pieces, so " a  b" adds "a" and "b". Names are added to those
// of earlier calls.
Block& Block::key_context(std::string names) {
  size_t start = 0;
  while (start < names.size()) {
    size_t sp = names.find(' ', start);
    if (sp == std::string::npos) sp = names.size();
    if (sp > start) d_->key_context.push_back(names.substr(start, sp - start));
    start = sp + 1;
  }
  return *this;
}
Block& Block::track_focus(const FocusHandle& h) {
  d_->focus = h;
  return *this;
}
Block& Block::tab_stop(bool on) {
  d_->tab_stop = on;
  return *this;
}
Block& Block::focus_place(bool on) {
  d_->focus_place = on;
  return *this;
}
Block& Block::focusable() {
  d_->auto_focus = true;
  return *this;
}
Block& Block::role(Role r, std::string name) {
  if (!d_->access) d_->access.emplace();
  d_->access->role = r;
  // An empty name leaves one set earlier in place, so the role can be changed by itself.
  if (!name.empty()) d_->access->name = std::move(name);
  return *this;
}
// The edit runs at once, on the same record that role fills, so the two can be combined in either
// order and the later write wins. The hook given to access_children is merely stored.
Block& Block::access(std::function<void(AccessInfo&)> edit) {
  if (!d_->access) d_->access.emplace();
  edit(*d_->access);
  return *this;
}
Block& Block::access_children(std::function<std::vector<AccessChild>()> hook) {
  d_->access_children = std::move(hook);
  return *this;
}
Block& Block::occlude() {
  d_->occlude = true;
  return *this;
}
Block& Block::group(std::string name) {
  d_->group = std::move(name);
  return *this;
}

Block& Block::row() {
  d_->layout.direction = FlexDirection::Row;
  return *this;
}
Block& Block::column() {
  d_->layout.direction = FlexDirection::Column;
  return *this;
}
Block& Block::flex_wrap() {
  d_->layout.wrap = true;
  return *this;
}
Block& Block::gap(float v) {
  d_->layout.gap_x = d_->layout.gap_y = v;
  return *this;
}
Block& Block::gap_x(float v) {
  d_->layout.gap_x = v;
  return *this;
}
Block& Block::gap_y(float v) {
  d_->layout.gap_y = v;
  return *this;
}
Block& Block::justify(Justify j) {
  d_->layout.justify = j;
  return *this;
}
Block& Block::items(Align a) {
  d_->layout.align_items = a;
  return *this;
}
Block& Block::self_align(Align a) {
  d_->layout.align_self = a;
  return *this;
}
Block& Block::grow(float g) {
  d_->layout.grow = g;
  return *this;
}
Block& Block::shrink(float s) {
  d_->layout.shrink = s;
  return *this;
}
Block& Block::basis(Length l) {
  d_->layout.basis = l;
  return *this;
}
// With a basis of 0 the content size plays no part in the sharing: two such blocks in a 300 wide
// row get 150 each, leaving padding, gaps and minimum sizes aside. flex_none, in contrast, does
// not touch the basis.
Block& Block::flex_1() {
  d_->layout.grow = 1;
  d_->layout.shrink = 1;
  d_->layout.basis = Length::px(0);
  return *this;
}
Block& Block::flex_none() {
  d_->layout.grow = 0;
  d_->layout.shrink = 0;
  return *this;
}
Block& Block::width(Length l) {
  d_->layout.width = l;
  return *this;
}
Block& Block::height(Length l) {
  d_->layout.height = l;
  return *this;
}
Block& Block::min_width(Length l) {
  d_->layout.min_width = l;
  return *this;
}
Block& Block::max_width(Length l) {
  d_->layout.max_width = l;
  return *this;
}
Block& Block::min_height(Length l) {
  d_->layout.min_height = l;
  return *this;
}
Block& Block::max_height(Length l) {
  d_->layout.max_height = l;
  return *this;
}
Block& Block::padding(float v) {
  d_->layout.padding = Edges::all(v);
  return *this;
}
Block& Block::padding(Edges e) {
  d_->layout.padding = e;
  return *this;
}
Block& Block::px(float v) {
  d_->layout.padding.left = d_->layout.padding.right = v;
  return *this;
}
Block& Block::py(float v) {
  d_->layout.padding.top = d_->layout.padding.bottom = v;
  return *this;
}
Block& Block::margin(Edges e) {
  d_->layout.margin = e;
  return *this;
}
Block& Block::absolute() {
  d_->layout.position = Position::Absolute;
  return *this;
}
Block& Block::inset(float v) {
  d_->layout.inset_top = d_->layout.inset_right = d_->layout.inset_bottom = d_->layout.inset_left = v;
  return *this;
}
Block& Block::top(float v) {
  d_->layout.inset_top = v;
  return *this;
}
Block& Block::right(float v) {
  d_->layout.inset_right = v;
  return *this;
}
Block& Block::bottom(float v) {
  d_->layout.inset_bottom = v;
  return *this;
}
Block& Block::left(float v) {
  d_->layout.inset_left = v;
  return *this;
}
Block& Block::overflow_hidden() {
  d_->layout.overflow_x = d_->layout.overflow_y = Overflow::Hidden;
  return *this;
}
// The other axis goes from Visible to Hidden so content does not spill out sideways. A value other
// than Visible is kept, so calling both scroll setters leaves both axes scrolling. They share one
// scroll state: a second handle replaces the first, and a call without a handle keeps what is
// there.
Block& Block::overflow_y_scroll(std::optional<ScrollHandle> handle) {
  d_->layout.overflow_y = Overflow::Scroll;
  if (d_->layout.overflow_x == Overflow::Visible) d_->layout.overflow_x = Overflow::Hidden;
  if (handle) d_->scroll = handle->state();
  return *this;
}
Block& Block::overflow_x_scroll(std::optional<ScrollHandle> handle) {
  d_->layout.overflow_x = Overflow::Scroll;
  if (d_->layout.overflow_y == Overflow::Visible) d_->layout.overflow_y = Overflow::Hidden;
  if (handle) d_->scroll = handle->state();
  return *this;
}
Block& Block::display_none(bool none) {
  d_->layout.display_none = none;
  return *this;
}
// The reference points into the current data. Once the block is turned into an element, it refers
// to the element's data, no longer to the block's.
LayoutStyle& Block::layout_style() { return d_->layout; }

Block& Block::background(Hsla c) {
  d_->paint.background = Background::solid(c);
  return *this;
}
Block& Block::background(Background b) {
  d_->paint.background = b;
  return *this;
}
// The width goes to layout, as it takes up room, and the colour to paint.
Block& Block::border(float width, Hsla color) {
  d_->layout.border = Edges::all(width);
  d_->paint.border_color = color;
  return *this;
}
Block& Block::border_widths(Edges e) {
  d_->layout.border = e;
  return *this;
}
Block& Block::border_color(Hsla c) {
  d_->paint.border_color = c;
  return *this;
}
Block& Block::border_dashed() {
  d_->paint.border_dashed = true;
  return *this;
}
Block& Block::radius(float r) {
  d_->paint.radii = Corners::all(r);
  return *this;
}
Block& Block::radii(Corners c) {
  d_->paint.radii = c;
  return *this;
}
Block& Block::shadow(std::vector<BoxShadow> s) {
  d_->paint.shadows = std::move(s);
  return *this;
}
Block& Block::opacity(float o) {
  d_->paint.opacity = o;
  return *this;
}
Block& Block::paint_offset(Point p) {
  d_->paint.paint_offset = p;
  return *this;
}
Block& Block::rotate(float r) {
  d_->paint.rotation = r;
  return *this;
}
Block& Block::cursor(CursorStyle c) {
  d_->paint.cursor = c;
  return *this;
}
PaintStyle& Block::paint_style() { return d_->paint; }

Block& Block::text_color(Hsla c) {
  d_->text.color = c;
  return *this;
}
Block& Block::text_size(float px) {
  d_->text.size = px;
  return *this;
}
Block& Block::line_height(float m) {
  d_->text.line_height = m;
  return *this;
}
Block& Block::font_family(std::string f) {
  d_->text.family = std::move(f);
  return *this;
}
Block& Block::font_weight(uint16_t w) {
  d_->text.weight = w;
  return *this;
}
Block& Block::italic() {
  d_->text.italic = true;
  return *this;
}
Block& Block::underline() {
  d_->text.underline = true;
  return *this;
}
Block& Block::whitespace_nowrap() {
  d_->text.white_space = WhiteSpace::NoWrap;
  return *this;
}
// The two text settings pass down to the children as inherited style, while the clipping applies
// to this block's own box.
Block& Block::truncate() {
  d_->text.white_space = WhiteSpace::NoWrap;
  d_->text.ellipsis = true;
  d_->layout.overflow_x = Overflow::Hidden;
  return *this;
}
Block& Block::text_align(TextAlign a) {
  d_->text.align = a;
  return *this;
}
Block& Block::line_clamp(int lines) {
  d_->text.line_clamp = lines;
  return *this;
}
TextStyleRefinement& Block::text_style() { return d_->text; }

// The callback runs right here, not on hover. Repeated calls edit the same refinement, so they add
// up; active and focus_visible work alike.
Block& Block::hover(std::function<void(PaintRefinement&)> f) {
  if (!d_->hover_style) d_->hover_style.emplace();
  f(*d_->hover_style);
  return *this;
}
Block& Block::active(std::function<void(PaintRefinement&)> f) {
  if (!d_->active_style) d_->active_style.emplace();
  f(*d_->active_style);
  return *this;
}
Block& Block::focus_visible(std::function<void(PaintRefinement&)> f) {
  if (!d_->focus_visible_style) d_->focus_visible_style.emplace();
  f(*d_->focus_visible_style);
  return *this;
}
// Starts from an empty refinement and adds a new entry on each call, so one block can react to
// several groups.
Block& Block::group_hover(std::string group, std::function<void(PaintRefinement&)> f) {
  PaintRefinement r;
  f(r);
  d_->group_hover_styles.emplace_back(std::move(group), std::move(r));
  return *this;
}

// A second call replaces the first handler. The mouse, wheel and key setters below append instead,
// so their handlers pile up.
Block& Block::on_click(ClickHandler h) {
  d_->click = std::move(h);
  return *this;
}
Block& Block::on_mouse_down(MouseButton b, std::function<void(const MouseDownEvent&, Window&, App&)> f) {
  d_->mouse_down.emplace_back(b, std::move(f));
  return *this;
}
Block& Block::on_mouse_up(MouseButton b, std::function<void(const MouseUpEvent&, Window&, App&)> f) {
  d_->mouse_up.emplace_back(b, std::move(f));
  return *this;
}
Block& Block::on_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> f) {
  d_->mouse_move.push_back(std::move(f));
  return *this;
}
Block& Block::on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f) {
  d_->wheel.push_back(std::move(f));
  return *this;
}
Block& Block::on_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f) {
  d_->key_down.push_back(std::move(f));
  return *this;
}
Block& Block::on_key_up(std::function<void(const KeyUpEvent&, Window&, App&)> f) {
  d_->key_up.push_back(std::move(f));
  return *this;
}
Block& Block::add_action(std::type_index type, bool capture, std::function<void(const Action&, Window&, App&)> fn) {
  d_->actions.push_back({type, capture, std::move(fn)});
  return *this;
}
Block& Block::tooltip(TooltipBuilder b) {
  d_->tooltip = std::move(b);
  return *this;
}
Block& Block::set_drag(std::type_index type, std::shared_ptr<void> value,
                       std::function<AnyView(Point, Window&, App&)> preview) {
  d_->drag = BlockData::Drag{type, std::move(value), std::move(preview)};
  return *this;
}
Block& Block::add_drop(std::type_index type, std::function<void(const void*, Window&, App&)> fn) {
  d_->drops.emplace_back(type, std::move(fn));
  return *this;
}
Block& Block::add_drag_over(std::type_index type, std::function<void(PaintRefinement&)> f) {
  PaintRefinement r;
  f(r);
  d_->drag_over_styles.emplace_back(type, std::move(r));
  return *this;
}
Block& Block::on_paint(std::function<void(Bounds, Window&, App&)> paint) {
  d_->paint_fn = std::move(paint);
  return *this;
}
Block& Block::on_prepaint(std::function<void(Bounds, Window&, App&)> prepaint) {
  d_->prepaint_fn = std::move(prepaint);
  return *this;
}
Block& Block::svg_path(std::string p) {
  d_->svg_path = std::move(p);
  return *this;
}
// Stores the span without copying, so the caller must keep the bytes alive until painting is over.
Block& Block::svg_bytes(std::span<const std::byte> b) {
  d_->svg_bytes = b;
  return *this;
}
Block& Block::image(std::shared_ptr<const Image> img) {
  d_->image = std::move(img);
  return *this;
}
Block& Block::child(Element e) {
  // Empty elements are dropped, so a caller can pass one for an optional child; children goes
  // through here too.
  if (e) d_->children.push_back(std::move(e));
  return *this;
}
Block& Block::children(std::vector<Element> es) {
  for (auto& e : es) child(std::move(e));
  return *this;
}

// Builds the rows in view and stands in for the rest with two spacers, so the content keeps its
// full height. With 1000 rows of 20, a viewport of 100 and offset 250, from is 12 and to is 19:
// spacers of 240 and 19620 plus 7 rows make 20000. Each row is forced to row_height, as the
// arithmetic depends on it.
Block uniform_list(std::string id, size_t count, float row_height,
                   std::function<std::vector<Element>(size_t from, size_t to)> build, ScrollHandle handle) {
  auto& st = *handle.state();
  st.row_height = row_height;
  // Rows in view by the last frame's viewport (the first frame shows what
  // fits the window until the list knows its height).
  float view_h = st.viewport.size.height > 0 ? st.viewport.size.height : 2000.f;
  float offset = st.offset.y;
  // Picks the rows for where a pending scroll will end, so they exist when it does. In the example
  // above, a target row 30 has its bottom at 620, so the offset becomes 520. The shared state is
  // only read here: neither offset nor scroll_to is changed.
  if (st.scroll_to && row_height > 0) {
    float top = static_cast<float>(*st.scroll_to) * row_height;
    if (top < offset) offset = top;
    if (top + row_height > offset + view_h) offset = top + row_height - view_h;
  }
  // A row height of zero or less cannot be divided by, so all rows are built then.
  size_t from = row_height > 0 ? static_cast<size_t>(std::max(0.f, std::floor(offset / row_height))) : 0;
  size_t to = row_height > 0 ? static_cast<size_t>(std::ceil((offset + view_h) / row_height)) + 1 : count;
  // The list may have shrunk since the offset was stored. With 5 rows left and from at 12, both
  // ends become 5, no row is built, and count - to cannot wrap below zero.
  from = std::min(from, count);
  to = std::min(std::max(to, from), count);
  Block list;
  list.id(std::move(id)).column().overflow_y_scroll(handle);
  // Without shrink_0 the spacers and rows could be squeezed to fit the viewport, and the offsets
  // would no longer match the rows.
  list.child(block().height(static_cast<float>(from) * row_height).shrink_0());
  for (auto& e : build(from, to)) {
    list.child(block().height(row_height).shrink_0().child(std::move(e)));
  }
  list.child(block().height(static_cast<float>(count - to) * row_height).shrink_0());
  return list;
}

Block svg(std::string asset_path) {
  Block b;
  b.svg_path(std::move(asset_path));
  return b;
}

Block img(std::shared_ptr<const Image> image) {
  Block b;
  b.image(std::move(image));
  return b;
}

// The prepaint callback is optional and may be empty; it gets the same kind of arguments as paint.
Block canvas(std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint) {
  Block b;
  if (prepaint) b.on_prepaint(std::move(prepaint));
  b.on_paint(std::move(paint));
  return b;
}

Label::Label(std::string text) : text_(std::move(text)) {}
Label& Label::color(Hsla c) {
  refine_.color = c;
  return *this;
}
Label& Label::size(float px) {
  refine_.size = px;
  return *this;
}
Label& Label::weight(uint16_t w) {
  refine_.weight = w;
  return *this;
}
Label& Label::family(std::string f) {
  refine_.family = std::move(f);
  return *this;
}
// Sets the text side alone; unlike the Block version it has no box to clip.
Label& Label::truncate() {
  refine_.white_space = WhiteSpace::NoWrap;
  refine_.ellipsis = true;
  return *this;
}
Label& Label::nowrap() {
  refine_.white_space = WhiteSpace::NoWrap;
  return *this;
}
// Replaces the whole refinement, so it belongs before color, size and the other setters, whose
// values it would discard.
Label& Label::style(TextStyleRefinement r) {
  refine_ = std::move(r);
  return *this;
}

}  // namespace gui
