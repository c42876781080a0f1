/*
 * Turns the nodes of a window's last frame into JSON or NodeInfo copies that tests can assert on.
 * The frame is a flat list whose entries name their parent by index, with a negative index at the
 * root, and both the dump and the container lookups walk those links. Lookups return copies
 * through info_of. A selector without a leading '#' finds nothing.
 */
#include "platform/gui/testing/element_dump.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/gui/window_frame.h"

namespace gui::testing {

namespace {

// Widens to double before rounding, so 0.1f prints as 0.1 and not with the float's trailing
// digits; 12.3456 becomes 12.35.
double round2(float v) { return std::round(static_cast<double>(v) * 100) / 100; }

// Focus id 0 means the node has no focus handle, so the window is not asked about it.
bool focused_node(const Window& w, FocusId f) { return f != 0 && w.is_focused(f); }

}  // namespace

std::string hex(Hsla c) {
  Rgba v = c.to_rgba();
  // Room for '#', two hex digits for each of four channels and the terminating zero: 1 + 8 + 1 =
  // 10.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", v.r, v.g, v.b, v.a);
  return buf;
}

namespace {

// Leaves out what has no visible effect: a missing fill, a transparent border, no shadows, full
// opacity. The text colour is written regardless, so a test can tell "no border" by the absent
// key.
nlohmann::ordered_json look_json(const Window::DispatchNode& n) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (n.look.background) {
    j["fill"] = hex(n.look.background->color);
    if (n.look.background->to) j["fill_to"] = hex(*n.look.background->to);
  }
  if (!n.look.border_color.transparent()) j["border"] = hex(n.look.border_color);
  j["text"] = hex(n.look.text_color);
  if (!n.look.shadows.empty()) {
    // Only the first shadow is dumped; info_of keeps the whole list.
    auto& s = n.look.shadows.front();
    j["shadow"] = {{"color", hex(s.color)}, {"spread", s.spread}, {"inset", s.inset}};
  }
  if (n.look.opacity < 1) j["opacity"] = round2(n.look.opacity);
  return j;
}

}  // namespace

std::string dump_json(const Window& window) {
  using nlohmann::ordered_json;
  const auto& nodes = window.last_frame().nodes;
  // Nodes worth showing: with an id, a role or a focus handle.
  std::vector<ordered_json> built(nodes.size());
  // Filled in index order by the loop below. shown_parent reads the entries of ancestors, so it
  // relies on a parent standing before its children in the node list.
  std::vector<bool> shown(nodes.size());
  std::vector<std::vector<int>> kids(nodes.size());
  // Nearest shown ancestor, or a negative index if there is none. If A and C are shown but B
  // between them is not, C is listed under A, so plain wrappers vanish without losing their
  // contents.
  auto shown_parent = [&](int i) {
    int p = nodes[i].parent;
    while (p >= 0 && !shown[p]) p = nodes[p].parent;
    return p;
  };
  std::vector<int> roots;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    auto& n = nodes[i];
    // Nodes that only carry access_children are shown too, since those children are written as
    // part of their node.
    shown[i] =
        !n.id.empty() || (n.access && n.access->role != Role::None) || n.focus != 0 || !n.access_children.empty();
    if (!shown[i]) continue;
    int p = shown_parent(i);
    if (p >= 0) {
      kids[p].push_back(i);
    } else {
      roots.push_back(i);
    }
  }
  // A std::function because the lambda calls itself for each kid. ordered_json keeps keys in
  // insertion order, so the order of the assignments below is the order in the output.
  std::function<ordered_json(int)> build = [&](int i) {
    auto& n = nodes[i];
    ordered_json j;
    j["id"] = n.id;
    j["role"] = n.access ? std::string(role_name(n.access->role)) : "none";
    j["name"] = n.access ? n.access->name : "";
    if (n.access && !n.access->description.empty()) j["description"] = n.access->description;
    // A state appears only when it is set, so a missing "checked" differs from "checked": false.
    ordered_json states = ordered_json::object();
    if (n.access) {
      if (n.access->checked) states["checked"] = *n.access->checked;
      if (n.access->selected) states["selected"] = *n.access->selected;
      if (n.access->expanded) states["expanded"] = *n.access->expanded;
      if (n.access->level) states["level"] = *n.access->level;
      if (n.access->position) states["position"] = *n.access->position;
      if (n.access->set_size) states["set_size"] = *n.access->set_size;
      if (n.access->value) states["value"] = *n.access->value;
      if (n.access->hint) states["hint"] = *n.access->hint;
      if (n.access->active_descendant) states["active_descendant"] = *n.access->active_descendant;
    }
    if (!states.empty()) j["states"] = states;
    j["bounds"] = {round2(n.bounds.left()), round2(n.bounds.top()), round2(n.bounds.size.width),
                   round2(n.bounds.size.height)};
    j["focusable"] = n.focus != 0;
    j["focused"] = focused_node(window, n.focus);
    j["look"] = look_json(n);
    if (!n.contexts.empty()) {
      std::string ctx;
      // Joins the contexts with single spaces and no leading one: "a" and "b" give "a b".
      for (auto& c : n.contexts) ctx += (ctx.empty() ? "" : " ") + c;
      j["key_context"] = ctx;
    }
    ordered_json children = ordered_json::array();
    for (int k : kids[i]) children.push_back(build(k));
    // These children have no node of their own, so they follow the real ones as leaves. The id is
    // hashed from the element and child ids, and written as a string because many JSON readers
    // hold numbers as doubles, exact only up to 2^53.
    for (auto& c : n.access_children) {
      ordered_json cj;
      cj["id"] = std::to_string(access_child_id(n.element_id, c.node_id));
      cj["role"] = std::string(role_name(c.info.role));
      cj["name"] = c.info.name;
      if (c.info.selected) cj["states"] = ordered_json{{"selected", *c.info.selected}};
      cj["bounds"] = {round2(c.x), round2(c.y), round2(c.width), round2(c.height)};
      cj["children"] = ordered_json::array();
      children.push_back(cj);
    }
    j["children"] = children;
    return j;
  };
  ordered_json out = ordered_json::array();
  for (int r : roots) out.push_back(build(r));
  // Strings must be valid UTF-8, or nlohmann's dump throws.
  return out.dump(2);
}

namespace {

// Copies everything out of the node, so the result stays usable after the window replaces its
// frame. Without access data the role stays None and the name empty.
NodeInfo info_of(const Window& w, const Window::DispatchNode& n) {
  NodeInfo i;
  i.id = n.id;
  if (n.access) {
    i.role = n.access->role;
    i.name = n.access->name;
    i.access = *n.access;
  }
  i.bounds = n.bounds;
  i.focusable = n.focus != 0;
  i.focused = focused_node(w, n.focus);
  i.focus = n.focus;
  i.fill = n.look.background ? std::optional<Hsla>(n.look.background->color) : std::nullopt;
  i.border = n.look.border_color;
  i.text = n.look.text_color;
  i.shadows = n.look.shadows;
  i.opacity = n.look.opacity;
  return i;
}

}  // namespace

std::optional<NodeInfo> find(const Window& window, std::string_view selector) {
  if (!selector.starts_with('#')) return std::nullopt;
  std::string_view want = selector.substr(1);
  for (auto& n : window.last_frame().nodes) {
    if (n.id == want) return info_of(window, n);
  }
  return std::nullopt;
}

// Both role and name must match exactly; with several matches the first in node order wins.
std::optional<NodeInfo> find(const Window& window, Role role, std::string_view name) {
  for (auto& n : window.last_frame().nodes) {
    if (n.access && n.access->role == role && n.access->name == name) return info_of(window, n);
  }
  return std::nullopt;
}

std::vector<NodeInfo> find_all(const Window& window, std::string_view id_prefix) {
  std::vector<NodeInfo> out;
  for (auto& n : window.last_frame().nodes) {
    // Nodes without an id are skipped even for an empty prefix, which therefore returns every node
    // that has one.
    if (!n.id.empty() && n.id.starts_with(id_prefix)) out.push_back(info_of(window, n));
  }
  return out;
}

namespace {

// Whether node `i` lies inside node `container` (not counting itself).
bool inside(const std::vector<Window::DispatchNode>& nodes, int i, int container) {
  // Starts at the parent, so a node is not inside itself, and climbs until it passes a root.
  for (int p = nodes[i].parent; p >= 0; p = nodes[p].parent) {
    if (p == container) return true;
  }
  return false;
}

// Same matching as find, but gives the index that inside needs; -1 for a bad selector or no match.
int index_of(const Window& window, std::string_view selector) {
  if (!selector.starts_with('#')) return -1;
  const auto& nodes = window.last_frame().nodes;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    if (nodes[i].id == selector.substr(1)) return i;
  }
  return -1;
}

}  // namespace

std::vector<NodeInfo> tab_stops_in(const Window& window, std::string_view selector) {
  std::vector<NodeInfo> out;
  const int container = index_of(window, selector);
  if (container < 0) return out;
  const auto& nodes = window.last_frame().nodes;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    // A node needs both a focus handle and the tab_stop flag. A container that is not found gives
    // the same empty result as one without stops.
    if (nodes[i].focus && nodes[i].tab_stop && inside(nodes, i, container)) out.push_back(info_of(window, nodes[i]));
  }
  return out;
}

std::vector<NodeInfo> with_role_in(const Window& window, std::string_view selector, Role role) {
  std::vector<NodeInfo> out;
  const int container = index_of(window, selector);
  if (container < 0) return out;
  const auto& nodes = window.last_frame().nodes;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    if (nodes[i].access && nodes[i].access->role == role && inside(nodes, i, container)) {
      out.push_back(info_of(window, nodes[i]));
    }
  }
  return out;
}

std::vector<NodeInfo> children_of(const Window& window, std::string_view selector) {
  std::vector<NodeInfo> out;
  if (!selector.starts_with('#')) return out;
  const auto& nodes = window.last_frame().nodes;
  int parent = -1;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    if (nodes[i].id == selector.substr(1)) {
      parent = i;
      break;
    }
  }
  if (parent < 0) return out;
  for (auto& n : nodes) {
    // Compares the direct parent only, so nodes without id, role or focus count here although
    // dump_json passes over them.
    if (n.parent == parent) out.push_back(info_of(window, n));
  }
  return out;
}

std::vector<CutLine> cut_lines(const Window& window) {
  std::vector<CutLine> out;
  for (const auto& cut : window.last_frame().cut_texts) out.push_back({cut.text, cut.line, cut.mask});
  return out;
}

}  // namespace gui::testing
