// The element tree a view renders every frame. A Block is the one box
// element (flex container, styled box, SVG, picture or custom paint); Label
// draws text; a view slot draws a child entity.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gui/access.h"
#include "platform/gui/app.h"
#include "platform/gui/events.h"
#include "platform/gui/layout.h"
#include "platform/gui/scroll.h"
#include "platform/gui/style.h"

namespace gui {

class Window;
class Block;
class Label;

class ElementImpl {
 public:
  virtual ~ElementImpl() = default;
  virtual LayoutId request_layout(Window& window) = 0;
  virtual void paint(Window& window) = 0;
};

// A type-erased, move-only element.
class Element {
 public:
  Element() = default;
  explicit Element(std::unique_ptr<ElementImpl> impl) : impl_(std::move(impl)) {}
  Element(Block& block);   // takes the block's contents
  Element(Block&& block);  // NOLINT
  Element(Label& label);
  Element(Label&& label);     // NOLINT
  Element(std::string text);  // NOLINT: a label
  Element(const char* text);  // NOLINT
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }
  LayoutId request_layout(Window& window) { return impl_->request_layout(window); }
  void paint(Window& window) { impl_->paint(window); }

 private:
  std::unique_ptr<ElementImpl> impl_;
};

// Entities with `Element render(Window&, Cx<T>&)` shown as elements.
class AnyView {
 public:
  AnyView() = default;
  template <typename T>
  AnyView(const Handle<T>& h)  // NOLINT
      : keep_(h.cell()), id_(h.id()), render_([h](Window& w, App& app) -> Element {
          return app.update(h, [&](T& view, Cx<T>& cx) -> Element { return view.render(w, cx); });
        }) {}
  EntityId id() const { return id_; }
  explicit operator bool() const { return render_ != nullptr; }
  Element render(Window& w, App& app) const { return render_(w, app); }

 private:
  std::shared_ptr<void> keep_;
  EntityId id_ = 0;
  std::function<Element(Window&, App&)> render_;
};

Element view(AnyView v);

using ClickHandler = std::function<void(const ClickEvent&, Window&, App&)>;
using TooltipBuilder = std::function<AnyView(Window&, App&)>;

struct BlockData;

class Block {
 public:
  Block();
  ~Block();
  Block(Block&&) noexcept;
  Block& operator=(Block&&) noexcept;

  // Identity and behaviour.
  Block& id(std::string id);
  Block& key_context(std::string names);
  Block& track_focus(const FocusHandle& handle);
  Block& tab_stop(bool on = true);
  // Its focus is a place the user works in (a canvas, a sheet), where the
  // keys go back to when what took them from there closes (window_focus.cpp).
  Block& focus_place(bool on = true);
  // Focusable with a handle the window keeps under this element's id for as
  // long as the element is drawn.
  Block& focusable();
  Block& role(Role role, std::string name = {});
  Block& access(std::function<void(AccessInfo&)> edit);
  // Nodes below this one that it draws itself, asked for each frame.
  Block& access_children(std::function<std::vector<AccessChild>()> hook);
  Block& occlude();  // swallows the pointer for everything beneath
  Block& group(std::string name);

  // Layout.
  Block& row();
  Block& column();
  Block& flex_wrap();
  Block& gap(float v);
  Block& gap_x(float v);
  Block& gap_y(float v);
  Block& justify(Justify j);
  Block& justify_center() { return justify(Justify::Center); }
  Block& justify_between() { return justify(Justify::SpaceBetween); }
  Block& justify_end() { return justify(Justify::End); }
  Block& items(Align a);
  Block& items_center() { return items(Align::Center); }
  Block& items_start() { return items(Align::Start); }
  Block& items_end() { return items(Align::End); }
  Block& self_align(Align a);
  Block& grow(float g = 1);
  Block& shrink(float s = 1);
  Block& shrink_0() { return shrink(0); }
  Block& basis(Length l);
  Block& flex_1();  // grow 1, shrink 1, basis 0
  Block& flex_none();
  Block& width(Length l);
  Block& width(float px) { return width(Length::px(px)); }
  Block& height(Length l);
  Block& height(float px) { return height(Length::px(px)); }
  Block& size(float px) { return width(px).height(px); }
  Block& w_full() { return width(Length::full()); }
  Block& h_full() { return height(Length::full()); }
  Block& size_full() { return w_full().h_full(); }
  Block& min_width(Length l);
  Block& max_width(Length l);
  Block& min_height(Length l);
  Block& max_height(Length l);
  Block& padding(float v);
  Block& padding(Edges e);
  Block& px(float v);
  Block& py(float v);
  Block& margin(Edges e);
  Block& absolute();
  Block& inset(float v);
  Block& top(float v);
  Block& right(float v);
  Block& bottom(float v);
  Block& left(float v);
  Block& overflow_hidden();
  // Scrolls its content with the wheel on that axis; the handle lets code
  // read and move the position (without one the window keeps it).
  Block& overflow_y_scroll(std::optional<ScrollHandle> handle = std::nullopt);
  Block& overflow_x_scroll(std::optional<ScrollHandle> handle = std::nullopt);
  Block& display_none(bool none = true);
  LayoutStyle& layout_style();

  // Painting.
  Block& background(Hsla c);
  Block& background(Background b);
  Block& border(float width, Hsla color);
  Block& border_widths(Edges e);
  Block& border_color(Hsla c);
  Block& border_dashed();
  Block& radius(float r);
  Block& radii(Corners c);
  Block& shadow(std::vector<BoxShadow> shadows);
  Block& opacity(float o);
  Block& paint_offset(Point p);
  Block& rotate(float radians);
  Block& cursor(CursorStyle c);
  PaintStyle& paint_style();

  // Text for this element and everything inside it.
  Block& text_color(Hsla c);
  Block& text_size(float px);
  Block& line_height(float multiple);
  Block& font_family(std::string family);
  Block& font_weight(uint16_t weight);
  Block& italic();
  Block& underline();
  Block& whitespace_nowrap();
  Block& truncate();  // one line, cut with an ellipsis
  Block& text_align(TextAlign a);
  Block& line_clamp(int lines);
  TextStyleRefinement& text_style();

  // Looks while hovered, pressed, focused (visibly) or hovered in a group.
  Block& hover(std::function<void(PaintRefinement&)> f);
  Block& active(std::function<void(PaintRefinement&)> f);
  Block& focus_visible(std::function<void(PaintRefinement&)> f);
  Block& group_hover(std::string group, std::function<void(PaintRefinement&)> f);

  // Pointer and keys.
  Block& on_click(ClickHandler handler);
  Block& on_mouse_down(MouseButton button, std::function<void(const MouseDownEvent&, Window&, App&)> f);
  Block& on_mouse_up(MouseButton button, std::function<void(const MouseUpEvent&, Window&, App&)> f);
  Block& on_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> f);
  Block& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f);
  Block& on_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f);
  Block& on_key_up(std::function<void(const KeyUpEvent&, Window&, App&)> f);
  // Handlers of action A on the bubbling (on_action) or capturing pass.
  template <typename A, typename Fn>
  Block& on_action(Fn fn) {
    return add_action(typeid(A), false, [fn = std::move(fn)](const Action& a, Window& w, App& app) {
      fn(static_cast<const A&>(a), w, app);
    });
  }
  template <typename A, typename Fn>
  Block& capture_action(Fn fn) {
    return add_action(typeid(A), true, [fn = std::move(fn)](const Action& a, Window& w, App& app) {
      fn(static_cast<const A&>(a), w, app);
    });
  }
  Block& tooltip(TooltipBuilder builder);

  // Drag and drop with typed payloads.
  template <typename T, typename Preview>
  Block& on_drag(T value, Preview preview) {
    auto shared = std::make_shared<T>(std::move(value));
    return set_drag(typeid(T), shared, [shared, preview = std::move(preview)](Point offset, Window& w, App& app) {
      return AnyView(preview(*shared, offset, w, app));
    });
  }
  template <typename T, typename Fn>
  Block& on_drop(Fn fn) {
    return add_drop(
        typeid(T), [fn = std::move(fn)](const void* v, Window& w, App& app) { fn(*static_cast<const T*>(v), w, app); });
  }
  template <typename T>
  Block& drag_over(std::function<void(PaintRefinement&)> f) {
    return add_drag_over(typeid(T), std::move(f));
  }

  // Custom painting: prepaint, then paint, with the element's bounds.
  Block& on_paint(std::function<void(Bounds, Window&, App&)> paint);
  Block& on_prepaint(std::function<void(Bounds, Window&, App&)> prepaint);
  // Content drawn in the text colour (an SVG asset) or a picture.
  Block& svg_path(std::string asset_path);
  Block& svg_bytes(std::span<const std::byte> bytes);
  Block& image(std::shared_ptr<const Image> image);

  Block& child(Element e);
  Block& children(std::vector<Element> es);

  std::unique_ptr<BlockData> take();

 private:
  Block& add_action(std::type_index type, bool capture, std::function<void(const Action&, Window&, App&)> fn);
  Block& set_drag(std::type_index type, std::shared_ptr<void> value,
                  std::function<AnyView(Point, Window&, App&)> preview);
  Block& add_drop(std::type_index type, std::function<void(const void*, Window&, App&)> fn);
  Block& add_drag_over(std::type_index type, std::function<void(PaintRefinement&)> f);

  std::unique_ptr<BlockData> d_;
};

inline Block block() { return Block(); }
// An SVG asset drawn in the text colour.
Block svg(std::string asset_path);
Block img(std::shared_ptr<const Image> image);
// A custom paint element.
Block canvas(std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint);

// A run of text in the inherited text style.
class Label {
 public:
  explicit Label(std::string text);
  Label& color(Hsla c);
  Label& size(float px);
  Label& weight(uint16_t w);
  Label& family(std::string f);
  Label& truncate();
  Label& nowrap();
  Label& style(TextStyleRefinement r);
  std::string& text() { return text_; }
  TextStyleRefinement& refinement() { return refine_; }

 private:
  friend class Element;
  std::string text_;
  TextStyleRefinement refine_;
};

inline Label label(std::string text) { return Label(std::move(text)); }

// A vertical list of `count` rows of one height that builds only the rows
// in view: build(from, to) gives the elements of rows [from, to).
Block uniform_list(std::string id, size_t count, float row_height,
                   std::function<std::vector<Element>(size_t from, size_t to)> build, ScrollHandle handle);

}  // namespace gui
