#include "usage_stats/attribute/attribution.h"

#include <unordered_map>

#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

// A folder as compared: trailing "/" removed (a lone "/" becomes the empty
// text, which every absolute folder continues). Nothing else is changed:
// Linux folder names are bytes, so case and "\" tell folders apart.
std::string_view folder_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool contains(std::string_view root, std::string_view folder) {
  if (!folder.starts_with(root)) return false;
  return folder.size() == root.size() || folder[root.size()] == '/';
}

}  // namespace

std::optional<std::string_view> attributed_by_word(std::optional<AttributedBy> by) {
  if (!by) return std::nullopt;
  return *by == AttributedBy::Binding ? "binding" : "cwd";
}

std::optional<std::string_view> binding_by_word(std::optional<BindingBy> by) {
  if (!by) return std::nullopt;
  switch (*by) {
    case BindingBy::Launch:
      return "launch";
    case BindingBy::Hook:
      return "hook";
    case BindingBy::Backfill:
      return "backfill";
  }
  return std::nullopt;
}

std::string_view task_by_word(std::optional<TaskBy> by) { return by ? task_by_word(*by) : "none"; }

const ProjectRoot* World::root_of(std::string_view cwd) const {
  const std::string_view folder = folder_of(cwd);
  const ProjectRoot* best = nullptr;
  size_t best_length = 0;
  bool ambiguous = false;
  for (const ProjectRoot& root : roots) {
    const std::string_view r = folder_of(root.root);
    if (!contains(r, folder)) continue;
    if (!best || r.size() > best_length) {
      best = &root;
      best_length = r.size();
      ambiguous = false;
    } else if (r.size() == best_length && root.project_id != best->project_id) {
      ambiguous = true;
    }
  }
  return ambiguous ? nullptr : best;
}

std::vector<Attribution> World::attribute_all(std::span<const facts::Call> calls) const {
  const Index idx = index();
  std::unordered_map<std::string, std::vector<TaskWindow>> windows;

  std::vector<Attribution> out;
  out.reserve(calls.size());
  for (const facts::Call& call : calls) {
    Attribution& a = out.emplace_back();
    const auto bound = binding(call.agent, call.session, call.at_ms);
    if (!bound) {
      if (!call.cwd) continue;
      const ProjectRoot* root = root_of(*call.cwd);
      if (!root) continue;
      a.project_id = root->project_id;
      a.layer_id = root->layer_id.value_or(std::string(kBaseLayer));
      a.attributed_by = AttributedBy::Cwd;
      continue;
    }

    const std::string& peer_id = bound->binding->peer_id;
    a.peer_id = peer_id;
    a.attributed_by = AttributedBy::Binding;
    a.binding_by = bound->how;
    if (const auto peer = PeerId::parse(peer_id)) {
      a.project_id = peer->project;
      a.canvas_id = peer->canvas;
      a.layer_id = peer->layer.value_or(std::string(kBaseLayer));
    }
    a.role = role(peer_id, call.at_ms);
    // An adjustment stands for a whole run's missing tokens, not for any task.
    if (call.kind == facts::Kind::Adjustment) continue;

    auto it = windows.find(peer_id);
    if (it == windows.end()) it = windows.emplace(peer_id, windows_in(idx, peer_id)).first;
    // Only the latest covering window counts, even when it has no key.
    const auto& list = it->second;
    for (auto w = list.rbegin(); w != list.rend(); ++w) {
      if (!w->covers(call.at_ms)) continue;
      if (w->key) {
        a.task_key = w->key;
        a.task_by = w->by;
      }
      break;
    }
  }
  return out;
}

}  // namespace usage_stats::attribute
