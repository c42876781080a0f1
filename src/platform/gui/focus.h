// Keyboard focus: a handle an element tracks; the window knows which one has
// the focus and whether to show it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace gui {

class Window;
using FocusId = uint64_t;

class FocusHandle {
 public:
  FocusHandle() = default;
  explicit FocusHandle(FocusId id) : id_(id) {}
  FocusId id() const { return id_; }
  bool valid() const { return id_ != 0; }

  bool is_focused(const Window& window) const;
  // True when this handle or an element inside its element has the focus.
  bool contains_focused(const Window& window) const;
  // Shown focus: focused, and reached by keyboard.
  bool is_focus_visible(const Window& window) const;
  void focus(Window& window) const;
  friend bool operator==(const FocusHandle&, const FocusHandle&) = default;

 private:
  FocusId id_ = 0;
};

}  // namespace gui
