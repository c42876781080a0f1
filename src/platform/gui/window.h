// A window: draws its root view when something changed, routes input through
// the last frame's hitboxes and focus path, and keeps focus, hover, tooltips
// and drags.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gui/access.h"
#include "platform/gui/animation.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/input_handler.h"
#include "platform/gui/layout.h"
#include "platform/gui/platform.h"
#include "platform/gui/scene.h"

namespace gui {

struct BlockData;

class Window {
 public:
  Window(App& app, std::unique_ptr<PlatformWindow> platform_window, std::function<AnyView(Window&, App&)> build_root);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  AnyView root() const { return root_; }
  // Expires when the window goes.
  std::weak_ptr<const int> liveness() const { return alive_; }
  Size size() const { return size_; }
  float scale_factor() const { return scale_; }
  PlatformWindow& platform_window() { return *platform_; }

  // Drawing.
  void refresh();  // draw again at the next turn of the loop
  bool dirty() const { return dirty_; }
  // Asks for another frame soon (animations); unlike refresh() it waits for
  // the next frame time.
  void request_animation_frame() { animating_ = true; }
  // Runs f before the next frame is built (and makes sure there is one).
  void on_next_frame(std::function<void(Window&, App&)> f) {
    next_frame_.push_back(std::move(f));
    refresh();
  }
  bool animating() const { return animating_; }
  bool needs_draw() const { return dirty_ || animating_; }
  void draw();
  const Scene& scene() const { return scene_; }
  uint64_t frame_count() const { return frames_; }

  // Focus.
  std::optional<FocusId> focused() const { return focused_; }
  void focus(const FocusHandle& handle);
  void blur();
  void focus_next();
  void focus_prev();
  bool focus_visible() const { return focus_visible_; }
  bool is_focused(FocusId id) const { return focused_ && *focused_ == id; }
  bool contains_focused(FocusId container) const;
  // Where the keys go back to when what opens now (a panel, a menu) closes:
  // the focused control, unless a pointer press only passed through it on
  // the way (the chip clicked to open the panel, whose Enter would open it
  // again); then the newest place, or control the keyboard reached, that
  // the last frame still draws. None when there is none.
  std::optional<FocusId> focus_to_return_to() const;
  // FocusHandles in tab order of the last frame.
  std::vector<FocusId> tab_order() const;
  // The handle a focusable() element gets, by its global element id.
  FocusHandle element_focus(uint64_t element_id);

  // Actions: goes through the focus path (capture, then bubble), then the
  // app's global handlers. Returns whether something handled it.
  bool dispatch_action(const Action& action);
  // Inside a handler: let the action or event go on as if unhandled.
  void propagate() { propagate_ = true; }
  void stop_propagation() { stopped_ = true; }
  // Inside a mouse-down handler: do not move focus for this press.
  void prevent_default() { default_prevented_ = true; }

  // Input from the platform (or tests).
  void handle_input(const PlatformInput& input);
  Point mouse_position() const { return mouse_; }

  // Window operations.
  void set_title(const std::string& title) { platform_->set_title(title); }
  void minimize() { platform_->minimize(); }
  void toggle_maximize() { platform_->toggle_maximize(); }
  bool is_maximized() const { return platform_->is_maximized(); }
  void begin_move() { platform_->begin_move(); }
  void activate() { platform_->activate(); }
  bool is_active() const { return active_; }
  Appearance appearance() const { return appearance_; }
  void close();  // asks the should-close handler first
  void on_should_close(std::function<bool(Window&, App&)> f) { should_close_ = std::move(f); }
  void on_appearance_changed(std::function<void(Window&, App&)> f) { appearance_observers_.push_back(std::move(f)); }
  void on_active_changed(std::function<void(Window&, App&)> f) { active_observers_.push_back(std::move(f)); }
  // Runs once the window has closed.
  void on_closed(std::function<void(App&)> f) { closed_observers_.push_back(std::move(f)); }
  void notify_closed();
  void drop_image(uint64_t id) { platform_->drop_image(id); }

  // While painting (custom paint elements use these).
  void paint_quad(const QuadPrim& q);
  void paint_shadows(const Bounds& b, const Corners& radii, const std::vector<BoxShadow>& shadows);
  void paint_path(PathPrim p);
  void paint_svg(std::span<const std::byte> svg, const Bounds& b, Hsla color, float rotation = 0);
  void paint_image(std::shared_ptr<const Image> image, const Bounds& b, const Corners& radii, size_t frame = 0);
  // Draws one shaped line with its baseline at origin.y + ascent.
  void paint_line(const ShapedLine& line, Point origin, float line_height, Hsla color, size_t from = 0,
                  size_t to = SIZE_MAX, bool underline = false);
  // Shapes a line of runs (font, colour, underline; cached) and draws it.
  std::shared_ptr<const ShapedLine> paint_runs(std::string_view text, float size, std::span<const TextRun> runs,
                                               Point origin, float line_height);
  // Text in a style inside bounds: wrapped, clamped, cut with an ellipsis
  // and aligned as the style says.
  void paint_text(std::string_view text, const TextStyle& style, const Bounds& b);
  void with_content_mask(const ContentMask& mask, const std::function<void()>& f);
  void set_cursor(CursorStyle cursor, const Bounds& area);
  // The focused element's text input for this frame.
  void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler, const Bounds& bounds);
  void set_control_area(const Bounds& b, WindowControlArea area);
  // Window-wide pointer listeners for this frame (drags beyond an element).
  void on_mouse_move_anywhere(std::function<void(const MouseMoveEvent&, Window&, App&)> f);
  void on_mouse_up_anywhere(std::function<void(const MouseUpEvent&, Window&, App&)> f);
  bool is_hovered(uint64_t element_id) const { return hovered_.contains(element_id); }
  const ContentMask& content_mask() const { return masks_.back(); }
  const TextStyle& text_style() const { return text_styles_.back(); }

  // Element plumbing (used by Block, Label and view slots).
  LayoutEngine& layout() { return layout_; }
  // Layout bounds moved by the paint offsets of the ancestors.
  Bounds element_bounds(LayoutId id) const { return layout_.bounds(id).offset(offsets_.back()); }
  void push_text_style(const TextStyleRefinement& r);
  void pop_text_style();
  uint64_t enter_element(const std::string& id);  // returns the global id
  void leave_element();
  std::shared_ptr<InputHandler> input_handler() const { return input_handler_; }
  void paint_block(BlockData& d);

  // State kept under a key for as long as each frame asks for it: made by
  // init(App&) the first time, dropped after a frame that did not ask.
  template <typename T, typename Init>
  Handle<T> keyed_state(const std::string& key, Init init) {
    auto it = keyed_.find(key);
    if (it != keyed_.end() && it->second.type == std::type_index(typeid(T))) {
      it->second.frame = frames_;
      return *std::static_pointer_cast<Handle<T>>(it->second.handle);
    }
    auto handle = std::make_shared<Handle<T>>(init(app_));
    keyed_.insert_or_assign(key, Keyed{typeid(T), handle, frames_});
    return *handle;
  }

  // Eased progress 0..1 of the animation under this key, started the first
  // time the key is asked for; keeps frames coming until it ends. With
  // reduced motion it is 1 at once.
  float animation(const std::string& key, const Animation& a);
  // A damped spring under this key moving towards target; it starts at rest
  // on its first target.
  float spring(const std::string& key, float target, const SpringParams& p = {});

  // Runs f when focus leaves the element of this handle (and everything
  // inside it); registered while painting, for this frame.
  void on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> f);

  // The tooltip's source element id, while one shows.
  std::optional<std::string> active_tooltip_source() const;

 public:
  // The last frame as the window dispatches from it (window_frame.h);
  // inspection tools read it.
  struct DispatchNode;
  struct Frame;
  const Frame& last_frame() const { return *rendered_; }

 private:
  struct ActionListener {
    std::type_index type;
    bool capture;
    std::function<void(const Action&, Window&, App&)> fn;
  };
  void dispatch_key_down(const KeyDownEvent& e);
  void dispatch_key_up(const KeyUpEvent& e);
  void dispatch_mouse_down(const MouseDownEvent& e);
  void dispatch_mouse_up(const MouseUpEvent& e);
  void dispatch_mouse_move(const MouseMoveEvent& e);
  void dispatch_wheel(const ScrollWheelEvent& e);
  void dispatch_text(const TextInputEvent& e);
  void dispatch_editing(const TextEditingEvent& e);
  void dispatch_file_drop(const FileDropEvent& e);
  std::vector<int> focus_path() const;        // node indices, root first
  std::vector<int> hit_chain(Point p) const;  // node indices, deepest first
  void update_hover();
  void update_tooltip();
  void paint_layer(AnyView view, Point at, bool fit_in_window);
  // The steps of paint_block (window_paint.cpp), in order.
  int record_node(BlockData& d, uint64_t gid, const Bounds& b);
  PaintStyle block_look(const BlockData& d, uint64_t gid, TextStyleRefinement& text);
  void paint_block_content(BlockData& d, const Bounds& b, const PaintStyle& ps, const Corners& radii);
  Point scroll_block(BlockData& d, const Bounds& b, uint64_t gid, int node_index);
  void paint_children(BlockData& d, const Bounds& b, const Corners& radii, int node_index, Point scroll_offset);

  App& app_;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  std::unique_ptr<PlatformWindow> platform_;
  AnyView root_;
  Size size_;
  float scale_ = 1;
  bool dirty_ = true;
  bool animating_ = false;
  bool active_ = true;
  Appearance appearance_ = Appearance::Dark;
  uint64_t frames_ = 0;

  LayoutEngine layout_;
  Scene scene_;
  std::unique_ptr<Frame> rendered_;
  std::unique_ptr<Frame> next_;
  std::vector<TextStyle> text_styles_;
  std::vector<ContentMask> masks_;
  std::vector<float> opacity_;
  std::vector<Point> offsets_;
  std::vector<int> node_stack_;
  std::vector<uint64_t> id_stack_;
  std::vector<uint32_t> child_counter_;
  std::vector<std::pair<std::string, uint64_t>> groups_;

  void set_focus(std::optional<FocusId> id, std::optional<bool> visible);
  void keep_focus_in_place(const Frame& before, const Frame& after);
  void remember_focus(std::optional<FocusId> was, std::optional<FocusId> next);
  struct Keyed {
    std::type_index type;
    std::shared_ptr<void> handle;
    uint64_t frame;
  };
  std::unordered_map<std::string, Keyed> keyed_;
  std::unordered_map<uint64_t, std::pair<std::shared_ptr<ScrollState>, uint64_t>> scroll_states_;
  struct AnimationState {
    TimePoint start;
    uint64_t frame;
  };
  std::unordered_map<std::string, AnimationState> animations_;
  struct SpringState {
    double value, velocity, target;
    TimePoint last;
    uint64_t frame;
  };
  std::unordered_map<std::string, SpringState> springs_;
  std::optional<FocusId> focused_;
  // Where the focus was before, latest last: a sheet, dialog or overlay
  // that goes with the focus inside it gives the focus back to where it
  // was when it came.
  struct FocusWas {
    FocusId id;
    bool pressed = false;  // a pointer press put it there
  };
  std::vector<FocusWas> focus_before_;
  bool focus_pressed_ = false;  // a pointer press put the focus where it is
  // Whether the keys may go back to a remembered focus that the frame draws:
  // a place, or a control reached other than by a press on the way.
  bool returns_to(const Frame& frame, const FocusWas& was, bool places_or_reached) const;
  uint64_t focused_frame_ = 0;  // frames_ when the focus last moved
  std::unordered_map<uint64_t, std::pair<FocusId, uint64_t>> element_focus_;  // id -> (focus, last frame)
  bool focus_visible_ = false;
  bool focus_moved_ = false;  // since the last frame
  std::shared_ptr<InputHandler> input_handler_;
  bool propagate_ = false;
  bool stopped_ = false;
  bool default_prevented_ = false;
  bool suppress_next_text_ = false;

  Point mouse_;
  bool mouse_inside_ = false;
  std::unordered_set<uint64_t> hovered_;
  std::unordered_set<uint64_t> pressed_;
  std::optional<MouseButton> pressed_button_;
  std::optional<MouseDownEvent> last_down_;
  CursorStyle cursor_ = CursorStyle::Arrow;

  struct TooltipState {
    uint64_t source = 0;
    std::string source_id;
    AnyView view;
    Point position;
  };
  std::optional<TooltipState> tooltip_;
  uint64_t tooltip_pending_source_ = 0;
  Task<void> tooltip_timer_;

  struct DragState {
    std::type_index type = typeid(void);
    std::shared_ptr<void> value;
    std::function<AnyView(Point, Window&, App&)> preview_builder;
    AnyView preview;
    Point start;
    Point grab_offset;
    bool active = false;
  };
  std::optional<DragState> drag_;

  std::function<bool(Window&, App&)> should_close_;
  std::vector<std::function<void(Window&, App&)>> appearance_observers_;
  std::vector<std::function<void(Window&, App&)>> active_observers_;
  std::vector<std::function<void(App&)>> closed_observers_;
  std::vector<std::function<void(Window&, App&)>> next_frame_;

  friend struct BlockData;
  friend class Block;
};

// A subscription bound to a window: fn(T&, const Event&, Window&, Cx<T>&)
// runs only while the emitter, the subscriber and the window all exist.
template <typename T, typename Emitter, typename Fn>
Subscription subscribe_in(Cx<T>& cx, Window& window, const Handle<Emitter>& emitter, Fn fn) {
  using E = typename Emitter::Event;
  return cx.app().subscribe_raw(
      emitter.id(), typeid(E),
      [weak = cx.weak(), win = &window, alive = window.liveness(), fn = std::move(fn)](const void* ev, App& app) {
        if (alive.expired()) return;
        weak.update(app, [&](T& t, Cx<T>& c) { fn(t, *static_cast<const E*>(ev), *win, c); });
      });
}

}  // namespace gui
