#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The store's own record of one layer of a project: what became of it and
// how big its change was. The store keeps the texts as they are given; the
// worker decides what they say.
//
//   db.upsert_layer(Layer{.project_id = "p", .layer_id = "l1", .kind = "task",
//                         .outcome = "merged", .merge_method = "ancestor"});
//   auto stored = db.layer("p", "l1");   // optional Layer
namespace usage_db {

struct Layer {
  std::string project_id;
  std::string layer_id;
  std::string kind;
  std::optional<std::string> name;
  std::optional<int64_t> created_ms;
  std::optional<int64_t> archived_ms;  // absent while the layer is live
  std::optional<std::string> outcome;
  std::optional<std::string> merge_method;
  std::optional<int64_t> merged_ms;
  // Stored as signed 64-bit: a larger count is kept as the largest one, and
  // a negative stored count reads as 0.
  std::optional<uint64_t> lines_added;
  std::optional<uint64_t> lines_removed;
  // The commit on the target as which the layer was found squash-merged.
  std::optional<std::string> merge_commit;

  bool operator==(const Layer&) const = default;
};

// A commit taken by one layer as its squash merge, so that a twin layer
// with the same change is not found merged by it too.
struct LayerClaim {
  std::string project_id;
  std::string layer_id;
  std::string merge_commit;

  bool operator==(const LayerClaim&) const = default;
};

}  // namespace usage_db
