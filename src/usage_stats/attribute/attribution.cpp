#include "usage_stats/attribute/attribution.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "usage_stats/attribute/choose.h"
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

// The bindings of each session and the peer facts of each peer, in storage
// order, so that a run over many calls does not scan every list per call.
struct Grouped {
  struct SessionKey {
    usage::Agent agent;
    std::string_view session;
    friend bool operator==(const SessionKey&, const SessionKey&) = default;
  };
  struct SessionHash {
    size_t operator()(const SessionKey& k) const {
      return std::hash<std::string_view>{}(k.session) * 31 + static_cast<size_t>(k.agent);
    }
  };
  std::unordered_map<SessionKey, std::vector<const facts::Binding*>, SessionHash> bindings;
  std::unordered_map<std::string_view, std::vector<const facts::Peer*>> peers;

  explicit Grouped(const World& world) {
    for (const auto& b : world.bindings) bindings[{b.agent.agent, b.session}].push_back(&b);
    for (const auto& p : world.peers) peers[p.peer_id].push_back(&p);
  }

  template <class Map, class Key>
  static const typename Map::mapped_type& of(const Map& map, const Key& key) {
    static const typename Map::mapped_type none;
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
  }
};

// One peer's windows by start, with how far the first i+1 of them reach
// (absent: one is open): a backward search for the latest window covering a
// time starts at the last window begun by then and stops where no earlier
// window reaches the time.
struct PeerWindows {
  std::vector<TaskWindow> windows;
  std::vector<std::optional<int64_t>> reach;

  explicit PeerWindows(std::vector<TaskWindow> w) : windows(std::move(w)) {
    reach.reserve(windows.size());
    std::optional<int64_t> furthest = INT64_MIN;
    for (const TaskWindow& x : windows) {
      if (!x.end) furthest.reset();
      if (furthest) furthest = std::max(*furthest, *x.end);
      reach.push_back(furthest);
    }
  }

  const TaskWindow* latest_covering(int64_t t) const {
    const auto begun = std::ranges::upper_bound(windows, t, {}, [](const TaskWindow& w) { return w.start; });
    for (auto i = static_cast<size_t>(begun - windows.begin()); i > 0; --i) {
      if (reach[i - 1] && *reach[i - 1] <= t) break;
      if (windows[i - 1].covers(t)) return &windows[i - 1];
    }
    return nullptr;
  }
};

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
  const Grouped grouped(*this);
  std::unordered_map<std::string, PeerWindows> windows;

  std::vector<Attribution> out;
  out.reserve(calls.size());
  for (const facts::Call& call : calls) {
    Attribution& a = out.emplace_back();
    const auto bound = internal::choose_binding(
        Grouped::of(grouped.bindings, Grouped::SessionKey{call.agent.agent, call.session}), call.at_ms);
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
    a.role = internal::choose_role(Grouped::of(grouped.peers, std::string_view(peer_id)), call.at_ms);
    // An adjustment stands for a whole run's missing tokens, not for any task.
    if (call.kind == facts::Kind::Adjustment) continue;

    auto it = windows.find(peer_id);
    if (it == windows.end()) it = windows.emplace(peer_id, PeerWindows(windows_in(idx, peer_id))).first;
    // Only the latest covering window counts, even when it has no key.
    const TaskWindow* w = it->second.latest_covering(call.at_ms);
    if (w && w->key) {
      a.task_key = w->key;
      a.task_by = w->by;
    }
  }
  return out;
}

}  // namespace usage_stats::attribute
