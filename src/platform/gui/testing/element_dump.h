// The element tree of a window's last frame as tests see it: a JSON dump
// (accessibility data, bounds, focus and the painted look of each element)
// and lookups by id or role.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/window.h"

namespace gui::testing {

struct NodeInfo {
  std::string id;
  Role role = Role::None;
  std::string name;
  AccessInfo access;
  Bounds bounds;
  bool focusable = false;
  bool focused = false;
  FocusId focus = 0;
  // The look painted in the last frame (hover, pressed and focus included).
  std::optional<Hsla> fill;
  Hsla border;
  Hsla text;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
};

std::string dump_json(const Window& window);
// "#id": the first element with that id.
std::optional<NodeInfo> find(const Window& window, std::string_view selector);
std::optional<NodeInfo> find(const Window& window, Role role, std::string_view name);
// Every element whose id starts with the prefix, in document order.
std::vector<NodeInfo> find_all(const Window& window, std::string_view id_prefix);
// The direct children (elements painted right inside it) of "#id".
std::vector<NodeInfo> children_of(const Window& window, std::string_view selector);
// The elements inside "#id" (itself left out) that Tab stops at, in the
// window's tab order, and those whose role is `role`, in document order.
std::vector<NodeInfo> tab_stops_in(const Window& window, std::string_view selector);
std::vector<NodeInfo> with_role_in(const Window& window, std::string_view selector, Role role);
// "#rrggbbaa"
std::string hex(Hsla c);

// A line of text the last frame cut at its side without an ellipsis.
struct CutLine {
  std::string text;
  Bounds line;  // where it would be painted whole
  Bounds mask;  // what showed of it
};
std::vector<CutLine> cut_lines(const Window& window);

}  // namespace gui::testing
