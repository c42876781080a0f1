/*
 * Turns platform events into redraws and builds each frame. Resize, expose, activation and
 * appearance callbacks mark the window dirty; draw() then renders the root, lays it out, paints it
 * into a new Frame and the scene, replaces the last frame and presents. Layout and painting walk
 * the same elements, so the id, style and offset stacks are reset before each pass, and every push
 * needs its pop. State kept under a key carries the number of the frame that last used it, and
 * draw() drops what has an older one.
 */
#include "platform/gui/window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gui/window_frame.h"

namespace gui {

uint64_t mix_element_id(uint64_t parent, uint64_t child) {
  uint64_t h = parent ^ (child + 0x9e3779b97f4a7c15ull + (parent << 6) + (parent >> 2));
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t hash_element_key(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  // unsigned char keeps bytes above 0x7F from being sign-extended into the upper bits of h.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h | 1;  // never equal to a small child index
}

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
  // Comes last, so build_root already finds the size, scale, appearance and platform callbacks in
  // place.
  root_ = build_root(*this, app_);
}

Window::~Window() = default;

void Window::refresh() { dirty_ = true; }

void Window::notify_closed() {
  // The list is moved out first: an observer that registers another does not change the vector
  // being walked, and a second call does not run the same observers again.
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
  // A named element uses up an index too, so naming one does not renumber its siblings: "",
  // "save", "" take 0, the hash of "save", and 2. Two siblings with the same name get the same
  // global id.
  uint32_t index = child_counter_.back()++;
  uint64_t gid = mix_element_id(parent, id.empty() ? index : hash_element_key(id));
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
  focus_moved_ = false;
  animating_ = false;  // set again by animations still running
  dirty_ = false;
  // Raised before rendering, so state used from here on carries the number that the clean-up below
  // compares with.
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
  // Layout has advanced the child counters. Without this reset the unnamed root would get index 1
  // when painted instead of 0, and ids below it would differ from those of the layout pass.
  reset_stacks();
  root.paint(*this);
  if (tooltip_ && tooltip_->view) paint_layer(tooltip_->view, tooltip_->position, true);
  if (drag_ && drag_->active && drag_->preview) paint_layer(drag_->preview, mouse_ - drag_->grab_offset, false);

  // Needs both frames, so it runs before the move, which destroys the old one.
  keep_focus_in_place(*rendered_, *next_);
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
    // Walked backwards, so where areas overlap the one added last wins.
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
    // A box 200 wide at x 700 in a window 800 wide moves to 600. The inner max keeps the upper
    // limit at 0 or more when the box is wider than the window, as std::clamp needs.
    pos.x = std::clamp(pos.x, 0.f, std::max(0.f, size_.width - b.size.width));
    if (pos.y + b.size.height > size_.height) pos.y = std::max(0.f, at.y - b.size.height - 28);
  }
  id_stack_.assign(1, 0x7070 + view.id());
  child_counter_.assign(1, 0);
  offsets_.assign(1, pos);
  e.paint(*this);
  offsets_.assign(1, Point{});
}

float Window::animation(const std::string& key, const Animation& a) {
  if (app_.reduced_motion()) return 1;
  TimePoint now = app_.clock().now();
  auto it = animations_.find(key);
  if (it == animations_.end()) it = animations_.emplace(key, AnimationState{now, frames_}).first;
  // An ended animation keeps its entry while it is asked for and so does not restart; after a
  // frame without the ask, the next one starts from the beginning.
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
  // After a pause of 2 s only 0.1 s is simulated, which bounds the loop to about 100 steps. A new
  // spring has dt 0 and returns its target.
  double dt = std::min(0.1, std::chrono::duration<double>(now - s.last).count());
  s.last = now;
  // Small fixed steps keep the stiff spring stable whatever the frame time.
  constexpr double kStep = 0.001;
  for (double done = 0; done < dt; done += kStep) {
    double h = std::min(kStep, dt - done);
    double force = -p.stiffness * (s.value - s.target) - p.damping * s.velocity;
    s.velocity += force / p.mass * h;
    // Uses the velocity just updated, not the one from before the step; swapping the two updates
    // would make the integration less stable.
    s.value += s.velocity * h;
  }
  // Both must be small: a spring passing through its target at speed is not at rest.
  if (std::abs(s.value - s.target) < p.rest && std::abs(s.velocity) < p.rest) {
    s.value = s.target;
    s.velocity = 0;
  } else {
    request_animation_frame();
  }
  return static_cast<float>(s.value);
}

}  // namespace gui
