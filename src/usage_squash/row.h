#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layers/layers.h"
#include "usage_db/layers.h"

// The two values the layer lookup and the squash search share: one stored
// layer row and one project as the statistics worker knows it.
namespace usage_squash {

// One layer row as the statistics store keeps it. The lookup and the
// squash pass write "base" or "sub" as its kind, "open", "conflict",
// "discarded" or "merged" as its outcome and "ancestor", "pr", "squash" or
// "user" as its merge method.
using LayerRow = usage_db::Layer;

// One project: the id usage facts carry, its display name, its folder (a
// git working tree; every git command about it runs there) and one layer
// manager per canvas that works in it.
struct Project {
  std::string id;
  std::string name;
  std::filesystem::path root;
  std::vector<layers::Layers> layers;
};

// A layer manager's records in manifest order; a manifest that cannot be
// read gives none.
std::vector<layers::manifest::LayerRecord> records_of(const layers::Layers& layers);

}  // namespace usage_squash
