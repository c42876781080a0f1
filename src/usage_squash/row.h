#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layers/layers.h"

// The two values the layer lookup and the squash search share: one stored
// layer row and one project as the statistics worker knows it.
namespace usage_squash {

// One row of the statistics store's `layers` table, field for field in the
// table's order. "kind" is "base" or "sub"; "outcome" "open", "conflict",
// "discarded" or "merged"; "merge_method" "ancestor", "pr", "squash" or
// "user".
struct LayerRow {
  std::string project_id;
  std::string layer_id;
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::int64_t> created_ms;
  std::optional<std::int64_t> archived_ms;
  std::optional<std::string> outcome;
  std::optional<std::string> merge_method;
  std::optional<std::int64_t> merged_ms;
  std::optional<std::uint64_t> lines_added;
  std::optional<std::uint64_t> lines_removed;
  std::optional<std::string> merge_commit;
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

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
