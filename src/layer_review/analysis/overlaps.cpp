// Files that several layers change, and whether their changes meet.
#include "layer_review/analysis/overlaps.h"

#include <algorithm>
#include <map>

namespace layer_review {
namespace {

// What one layer changed in one file: its ranges, or "somewhere" when it
// has none (a deleted, untracked or binary file cannot be located by lines).
struct Member {
  size_t layer = 0;
  std::vector<LineRange> hunks;
  bool anywhere = false;
};

// Half-open ranges that share a line or adjoin ([3, 5) and [5, 8)).
bool meet(const LineRange& a, const LineRange& b) { return a.start <= b.end && b.start <= a.end; }

bool same_lines(const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (member.anywhere) return true;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      for (const LineRange& a : members[i].hunks) {
        for (const LineRange& b : members[j].hunks) {
          if (meet(a, b)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

std::vector<Overlap> overlaps(const std::vector<LayerChanges>& layers) {
  // Byte order of paths; one member per layer even when a list names a
  // path twice.
  std::map<std::string, std::vector<Member>> groups;
  for (size_t layer = 0; layer < layers.size(); ++layer) {
    for (const FileChange& file : layers[layer].second) {
      auto& members = groups[file.path];
      if (members.empty() || members.back().layer != layer) members.push_back({layer, {}, false});
      Member& member = members.back();
      member.hunks.insert(member.hunks.end(), file.hunks.begin(), file.hunks.end());
      if (file.hunks.empty()) member.anywhere = true;
    }
  }
  std::vector<Overlap> out;
  for (const auto& [path, members] : groups) {
    if (members.size() < 2) continue;
    Overlap overlap{path, {}, same_lines(members)};
    for (const Member& member : members) overlap.layers.push_back(layers[member.layer].first);
    out.push_back(std::move(overlap));
  }
  std::stable_partition(out.begin(), out.end(), [](const Overlap& overlap) { return overlap.same_lines; });
  return out;
}

}  // namespace layer_review
