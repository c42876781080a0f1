// Scroll position of a scrolling element, shared between the element and
// the code that moves it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/gui/geometry.h"

namespace gui {

struct ScrollState {
  Point offset;                     // how far the content is moved up and left
  Point max_offset;                 // as of the last frame
  Bounds viewport;                  // the element's bounds in the last frame
  float row_height = 0;             // uniform lists: every row this tall
  std::optional<size_t> scroll_to;  // a child to bring into view next frame
};

class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<ScrollState>()) {}
  Point offset() const { return state_->offset; }
  void set_offset(Point p) { state_->offset = p; }
  Point max_offset() const { return state_->max_offset; }
  Bounds viewport() const { return state_->viewport; }
  // Brings child number `index` into view with the least scrolling, at the
  // next frame.
  void scroll_to_item(size_t index) { state_->scroll_to = index; }
  const std::shared_ptr<ScrollState>& state() const { return state_; }

 private:
  std::shared_ptr<ScrollState> state_;
};

}  // namespace gui
