#pragma once

#include <string>
#include <utility>
#include <vector>

#include "layer_review/analysis/changes.h"

// Files that two or more layers of one canvas change, and whether they
// change the same lines: the warning before a merge conflicts. Pure.
namespace layer_review {

struct Overlap {
  std::string path;
  std::vector<std::string> layers;  // layer names, in input order
  // Two of them touch the same (or adjoining) lines, or one of them has no
  // line ranges for the file (deleted, untracked, binary).
  bool same_lines = false;
  friend bool operator==(const Overlap&, const Overlap&) = default;
};

using LayerChanges = std::pair<std::string, std::vector<FileChange>>;  // (layer name, its changes)

// Same-lines overlaps first, then the others; each part in path byte order.
std::vector<Overlap> overlaps(const std::vector<LayerChanges>& layers);

}  // namespace layer_review
