// The frame record a window keeps of its last drawing: dispatch nodes in
// document order, hitboxes in paint order, focus and input handlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/block_data.h"
#include "platform/gui/window.h"

namespace gui {

struct Window::DispatchNode {
  int parent = -1;
  uint64_t element_id = 0;
  std::string id;
  std::vector<std::string> contexts;
  FocusId focus = 0;
  bool tab_stop = false;
  bool place = false;  // focus_place: the keys come back here
  Bounds bounds;
  std::optional<AccessInfo> access;
  std::vector<AccessChild> access_children;
  ClickHandler click;
  // A scrolling element: its position, which axes scroll and the offset it
  // was painted with (focus moves bring what they reach into its view).
  std::shared_ptr<ScrollState> scroller;
  bool scrolls_x = false;
  bool scrolls_y = false;
  Point painted_offset;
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
  // The look painted this frame, hover, pressed and focus included.
  struct Look {
    std::optional<Background> background;
    Hsla border_color;
    Hsla text_color;
    std::vector<BoxShadow> shadows;
    float opacity = 1;
  } look;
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
  // A line of an element's text that its content mask cut at the side with
  // no ellipsis: what a reader loses without a sign (tests look for these).
  struct CutText {
    std::string text;  // the line as it would read whole
    Bounds line;       // where it would be painted whole
    Bounds mask;
  };
  std::vector<CutText> cut_texts;
};

// Element ids: a hash of the parent's id and the element's own id (or its
// index among its siblings).
uint64_t mix_element_id(uint64_t parent, uint64_t child);
uint64_t hash_element_key(std::string_view key);

}  // namespace gui
