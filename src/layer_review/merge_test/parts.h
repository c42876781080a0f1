#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/merge/merge.h"
#include "layers/manifest/manifest.h"

// One layer's part of the merge: a snapshot of its worktree as it is now,
// and the words that describe it in the note's merged line.
namespace layer_review::merge_test {

struct LayerPart {
  merge::Part part;
  std::string description;  // "Fix login 1a2b3c4 (2 files not committed)"
};

// Nothing for a layer other than the tested one that changed nothing
// against its base; the git error, or UnreadWork, when git fails.
std::expected<std::optional<LayerPart>, merge::MergeError> layer_part(const layers::manifest::LayerManifest& manifest,
                                                                      const layers::manifest::LayerRecord& record,
                                                                      std::string_view base_commit, bool tested,
                                                                      const std::vector<std::string>& working);

}  // namespace layer_review::merge_test
