// Input: actions along the focus path, keys, text and the pointer through
// the last frame's hitboxes.
#include "platform/gui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/window_frame.h"

namespace gui {

namespace {

constexpr Duration kTooltipDelay = std::chrono::milliseconds(500);
constexpr float kDragThreshold = 4;

}  // namespace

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

void Window::handle_input(const PlatformInput& input) {
  // Keys and text go where the focus is now: after an earlier event moved
  // it, the frame that resolves the focused element and its text input is
  // drawn first, so keys typed before that frame neither vanish nor reach
  // the input that had the focus.
  bool typing = std::holds_alternative<KeyDownEvent>(input) || std::holds_alternative<KeyUpEvent>(input) ||
                std::holds_alternative<TextInputEvent>(input) || std::holds_alternative<TextEditingEvent>(input);
  if (typing && focus_moved_) app_.batch([&] { draw(); });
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

namespace {

// Enter or Space (no modifier, not a held key's repeat) clicks the focused
// control when it is a button, choice or tab: a tab stop with a click and
// one of those roles. Its own key listeners come first, its ancestors'
// after.
bool activates(const Window::DispatchNode& n, const KeyDownEvent& e) {
  if (!n.click || !n.tab_stop || !n.access) return false;
  switch (n.access->role) {
    case Role::Button:
    case Role::RadioButton:
    case Role::CheckBox:
    case Role::Tab:
    case Role::MenuItem:
      break;
    default:
      return false;
  }
  if (e.is_held || e.keystroke.modifiers.any()) return false;
  return e.keystroke.key == "enter" || e.keystroke.key == "space";
}

}  // namespace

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
    if (it == path.rbegin() && activates(rendered_->nodes[*it], e)) {
      // The keyboard's click: no pointer positions.
      ClickEvent click;
      click.is_keyboard = true;
      auto f = rendered_->nodes[*it].click;
      f(click, *this, app_);
      refresh();
      suppress_next_text_ = true;
      return;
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
  // The drop happened under the pointer; its handlers read where.
  mouse_ = e.position;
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

}  // namespace gui
