// Focus: handles, tab order, and focus moves with their listeners.
#include "platform/gui/window.h"

#include <algorithm>

#include "platform/gui/window_frame.h"

namespace gui {

namespace {

// Scrolls every scrolling ancestor of the node so the node is in its view.
void reveal(const Window::Frame& frame, int node) {
  const Bounds target = frame.nodes[node].bounds;
  for (int i = frame.nodes[node].parent; i >= 0; i = frame.nodes[i].parent) {
    const Window::DispatchNode& s = frame.nodes[i];
    if (!s.scroller) continue;
    ScrollState& st = *s.scroller;
    // Where the node sits in the scroller's content, and the least move
    // that shows it (its start, when it is taller than the view).
    auto place = [](float start, float size, float view_start, float view_size, float painted, float offset,
                    float most) {
      const float top = start - view_start + painted;
      float next = offset;
      if (top + size > offset + view_size) next = top + size - view_size;
      if (top < next) next = top;
      return std::clamp(next, 0.f, most);
    };
    if (s.scrolls_y) {
      st.offset.y = place(target.top(), target.size.height, s.bounds.top(), s.bounds.size.height, s.painted_offset.y,
                          st.offset.y, st.max_offset.y);
    }
    if (s.scrolls_x) {
      st.offset.x = place(target.left(), target.size.width, s.bounds.left(), s.bounds.size.width, s.painted_offset.x,
                          st.offset.x, st.max_offset.x);
    }
  }
}

}  // namespace

void Window::focus(const FocusHandle& handle) {
  if (!handle.valid()) return;
  set_focus(handle.id(), std::nullopt);
}

void Window::blur() { set_focus(std::nullopt, std::nullopt); }

void Window::set_focus(std::optional<FocusId> id, std::optional<bool> visible) {
  if (visible) focus_visible_ = *visible;
  if (focused_ == id) {
    if (visible) focus_pressed_ = !*visible;
    return;
  }
  // Who held the focus before, by the last frame's tree.
  std::vector<std::pair<FocusId, std::function<void(Window&, App&)>>> leaving;
  for (auto& [handle, f] : rendered_->focus_out) {
    if (contains_focused(handle)) leaving.emplace_back(handle, f);
  }
  remember_focus(focused_, id);
  focus_pressed_ = visible == false;
  focused_ = id;
  focused_frame_ = frames_;
  focus_moved_ = true;
  refresh();
  // A keyboard move brings the control it reaches into view.
  if (id && focus_visible_) {
    if (auto it = rendered_->focus_nodes.find(*id); it != rendered_->focus_nodes.end()) reveal(*rendered_, it->second);
  }
  for (auto& [handle, f] : leaving) {
    if (!contains_focused(handle)) {
      app_.defer([this, f = f](App& app) { f(*this, app); });
    }
  }
}

void Window::remember_focus(std::optional<FocusId> was, std::optional<FocusId> next) {
  if (!was || was == next) return;
  std::erase_if(focus_before_, [&](const FocusWas& f) { return f.id == *was || (next && f.id == *next); });
  focus_before_.push_back({*was, focus_pressed_});
  constexpr std::size_t kRemembered = 32;
  if (focus_before_.size() > kRemembered) focus_before_.erase(focus_before_.begin());
}

// A focused control that a frame no longer draws (a button that went with
// the state it acted on) hands the focus to its nearest focusable ancestor
// still drawn, so Tab and the keys of the sheet around it go on working.
// When nothing around it is left (a sheet, dialog or overlay that closed),
// or it was never drawn at all (a field of a step that did not come), the
// focus goes back to where the user last was among what is still drawn, so
// the keys never land nowhere: a focus place (the canvas, an entered node,
// a sheet still open beneath) before a control only pressed on the way
// there (the chip that opened a panel, whose Enter would open it again).
void Window::keep_focus_in_place(const Frame& before, const Frame& after) {
  if (!focused_ || after.focus_nodes.contains(*focused_)) return;
  if (const auto was = before.focus_nodes.find(*focused_); was != before.focus_nodes.end()) {
    for (int i = before.nodes[was->second].parent; i >= 0; i = before.nodes[i].parent) {
      const FocusId ancestor = before.nodes[i].focus;
      if (ancestor && after.focus_nodes.contains(ancestor)) {
        focused_ = ancestor;
        return;
      }
    }
  } else if (frames_ < focused_frame_ + 2) {
    return;  // focused for what the next frame draws
  }
  const auto back_to = [&](bool places_or_reached) {
    for (auto it = focus_before_.rbegin(); it != focus_before_.rend(); ++it) {
      if (!returns_to(after, *it, places_or_reached)) continue;
      const FocusWas back = *it;
      focus_before_.erase(std::next(it).base());
      focused_ = back.id;
      focus_pressed_ = back.pressed;
      return true;
    }
    return false;
  };
  if (!back_to(true)) back_to(false);
}

bool Window::returns_to(const Frame& frame, const FocusWas& was, bool places_or_reached) const {
  const auto drawn = frame.focus_nodes.find(was.id);
  if (drawn == frame.focus_nodes.end()) return false;
  return !places_or_reached || frame.nodes[drawn->second].place || !was.pressed;
}

std::optional<FocusId> Window::focus_to_return_to() const {
  if (focused_ && returns_to(*rendered_, {*focused_, focus_pressed_}, true)) return focused_;
  for (const bool places_or_reached : {true, false}) {
    for (auto it = focus_before_.rbegin(); it != focus_before_.rend(); ++it) {
      if (returns_to(*rendered_, *it, places_or_reached)) return it->id;
    }
  }
  return std::nullopt;
}

void Window::on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
  next_->focus_out.emplace_back(handle.id(), std::move(f));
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

bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(id_); }
bool FocusHandle::contains_focused(const Window& window) const { return window.contains_focused(id_); }
bool FocusHandle::is_focus_visible(const Window& window) const {
  return window.is_focused(id_) && window.focus_visible();
}
void FocusHandle::focus(Window& window) const { window.focus(*this); }

}  // namespace gui
