// The contents of a Block, shared by the element code and the window's
// frame passes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gui/access.h"
#include "platform/gui/element.h"
#include "platform/gui/style.h"

namespace gui {

// Filled by the setters of Block, then owned by a BlockElement through layout and paint. Empty
// optionals, functions and lists mean the feature was not asked for.
struct BlockData {
  std::string id;
  LayoutStyle layout;
  PaintStyle paint;
  TextStyleRefinement text;
  std::vector<std::string> key_context;
  std::optional<FocusHandle> focus;
  bool tab_stop = false;
  bool focus_place = false;
  bool auto_focus = false;
  std::optional<AccessInfo> access;
  std::function<std::vector<AccessChild>()> access_children;
  bool occlude = false;
  std::string group;

  std::optional<PaintRefinement> hover_style, active_style, focus_visible_style;
  // Each entry pairs the name of a group with the look to apply; the named block carries that name
  // in its group field.
  std::vector<std::pair<std::string, PaintRefinement>> group_hover_styles;
  std::vector<std::pair<std::type_index, PaintRefinement>> drag_over_styles;

  ClickHandler click;
  std::vector<std::pair<MouseButton, std::function<void(const MouseDownEvent&, Window&, App&)>>> mouse_down;
  std::vector<std::pair<MouseButton, std::function<void(const MouseUpEvent&, Window&, App&)>>> mouse_up;
  std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> mouse_move;
  std::vector<std::function<void(const ScrollWheelEvent&, Window&, App&)>> wheel;
  std::vector<std::function<void(const KeyDownEvent&, Window&, App&)>> key_down;
  std::vector<std::function<void(const KeyUpEvent&, Window&, App&)>> key_up;
  struct ActionHandler {
    std::type_index type;
    bool capture;
    std::function<void(const Action&, Window&, App&)> fn;
  };
  std::vector<ActionHandler> actions;
  TooltipBuilder tooltip;
  struct Drag {
    // Kept beside the value because shared_ptr<void> no longer says what it points to.
    std::type_index type;
    std::shared_ptr<void> value;
    std::function<AnyView(Point, Window&, App&)> preview;
  };
  std::optional<Drag> drag;
  std::vector<std::pair<std::type_index, std::function<void(const void*, Window&, App&)>>> drops;

  std::function<void(Bounds, Window&, App&)> prepaint_fn, paint_fn;
  std::string svg_path;
  // A view that owns nothing: the bytes must outlive this block.
  std::span<const std::byte> svg_bytes;
  std::shared_ptr<const Image> image;

  std::vector<Element> children;
  // In the order of children, so index i belongs to children[i].
  std::vector<LayoutId> child_layout_ids;
  // Shared with the caller's ScrollHandle, so the scroll position outlives this block.
  std::shared_ptr<ScrollState> scroll;

  // Frame state.
  LayoutId layout_id = 0;
  uint64_t global_id = 0;

  // True when something here depends on where the pointer is. A group name counts too, even with
  // no handler or style of its own. Keyboard handlers and actions do not count; a new pointer
  // feature must be added to this list.
  bool wants_hitbox() const {
    return click || !mouse_down.empty() || !mouse_up.empty() || !mouse_move.empty() || !wheel.empty() || hover_style ||
           active_style || tooltip || drag || !drops.empty() || occlude || paint.cursor || focus || auto_focus ||
           layout.overflow_x == Overflow::Scroll || layout.overflow_y == Overflow::Scroll || !group.empty();
  }
};

}  // namespace gui
