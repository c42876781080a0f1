// The test surface: the element tree as JSON and lookups.
#include "platform/gui/window.h"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/gui/window_frame.h"

namespace gui {

namespace {

double round2(float v) { return std::round(static_cast<double>(v) * 100) / 100; }

}  // namespace

std::string Window::dump_json() const {
  using nlohmann::ordered_json;
  const auto& nodes = rendered_->nodes;
  // Nodes worth showing: with an id, a role or a focus handle.
  std::vector<ordered_json> built(nodes.size());
  std::vector<bool> shown(nodes.size());
  std::vector<std::vector<int>> kids(nodes.size());
  auto shown_parent = [&](int i) {
    int p = nodes[i].parent;
    while (p >= 0 && !shown[p]) p = nodes[p].parent;
    return p;
  };
  std::vector<int> roots;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    auto& n = nodes[i];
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
  std::function<ordered_json(int)> build = [&](int i) {
    auto& n = nodes[i];
    ordered_json j;
    j["id"] = n.id;
    j["role"] = n.access ? std::string(role_name(n.access->role)) : "none";
    j["name"] = n.access ? n.access->name : "";
    if (n.access && !n.access->description.empty()) j["description"] = n.access->description;
    ordered_json states = ordered_json::object();
    if (n.access) {
      if (n.access->checked) states["checked"] = *n.access->checked;
      if (n.access->selected) states["selected"] = *n.access->selected;
      if (n.access->expanded) states["expanded"] = *n.access->expanded;
      if (n.access->level) states["level"] = *n.access->level;
      if (n.access->position) states["position"] = *n.access->position;
      if (n.access->set_size) states["set_size"] = *n.access->set_size;
      if (n.access->value) states["value"] = *n.access->value;
    }
    if (!states.empty()) j["states"] = states;
    j["bounds"] = {round2(n.bounds.left()), round2(n.bounds.top()), round2(n.bounds.size.width),
                   round2(n.bounds.size.height)};
    j["focusable"] = n.focus != 0;
    j["focused"] = n.focus != 0 && focused_ && *focused_ == n.focus;
    if (!n.contexts.empty()) {
      std::string ctx;
      for (auto& c : n.contexts) ctx += (ctx.empty() ? "" : " ") + c;
      j["key_context"] = ctx;
    }
    ordered_json children = ordered_json::array();
    for (int k : kids[i]) children.push_back(build(k));
    for (auto& c : n.access_children) {
      ordered_json cj;
      cj["id"] = std::to_string(access_child_id(n.element_id, c.node_id));
      cj["role"] = std::string(role_name(c.info.role));
      cj["name"] = c.info.name;
      cj["bounds"] = {round2(c.x), round2(c.y), round2(c.width), round2(c.height)};
      cj["children"] = ordered_json::array();
      children.push_back(cj);
    }
    j["children"] = children;
    return j;
  };
  ordered_json out = ordered_json::array();
  for (int r : roots) out.push_back(build(r));
  return out.dump(2);
}

std::optional<Window::NodeInfo> Window::find(std::string_view selector) const {
  if (!selector.starts_with('#')) return std::nullopt;
  std::string_view want = selector.substr(1);
  for (auto& n : rendered_->nodes) {
    if (n.id == want) {
      return NodeInfo{n.id,
                      n.access ? n.access->role : Role::None,
                      n.access ? n.access->name : "",
                      n.bounds,
                      n.focus != 0,
                      n.focus != 0 && focused_ && *focused_ == n.focus,
                      n.focus};
    }
  }
  return std::nullopt;
}

std::optional<Window::NodeInfo> Window::find(Role role, std::string_view name) const {
  for (auto& n : rendered_->nodes) {
    if (n.access && n.access->role == role && n.access->name == name) {
      return NodeInfo{n.id,     role,         n.access->name,
                      n.bounds, n.focus != 0, n.focus != 0 && focused_ && *focused_ == n.focus,
                      n.focus};
    }
  }
  return std::nullopt;
}

}  // namespace gui
