// The review of one layer: its changes, what it shares with the canvas's
// other layers, what those change (with a snapshot to diff), the summary.
#include "layer_review/review_layer.h"

#include <algorithm>

#include "layer_review/snapshot/snapshot.h"
#include "platform/errors/try.h"

namespace layer_review {
namespace {

using layers::manifest::LayerLifecycle;
using layers::manifest::LayerRecord;

constexpr std::string_view kBaseId = "base";

}  // namespace

std::expected<LayerReview, layers::LayerError> review_layer(const layers::manifest::LayerManifest& manifest,
                                                             std::string_view layer_id) {
  const LayerRecord* record = manifest.layer(layer_id);
  if (record == nullptr || layer_id == kBaseId) {
    return std::unexpected(layers::LayerError::message("only a layer (not Base) can be reviewed"));
  }
  if (!record->base_commit_oid) return std::unexpected(layers::LayerError::message("this layer has no base commit"));
  LayerReview review;
  review.layer = record->display_name;
  review.base = *record->base_commit_oid;
  auto own = TRY(changes(record->working_directory, review.base));
  review.files = std::move(own);

  std::vector<LayerChanges> input{{review.layer, review.files}};
  for (const LayerRecord& other : manifest.layers) {
    if (other.id == record->id || other.lifecycle != LayerLifecycle::Available) continue;
    // Base is read for what it gained since this layer was made.
    const std::optional<std::string> diff_base = other.id == kBaseId ? review.base : other.base_commit_oid;
    if (!diff_base) continue;
    auto theirs = changes(other.working_directory, *diff_base);
    if (!theirs) continue;  // its checkout is gone or broken: left out, not an error
    if (!theirs->empty()) {
      report::OtherLayer shown{other.display_name, *diff_base, {}, std::nullopt};
      for (const FileChange& file : *theirs) shown.files.push_back(file.path);
      if (auto copy = snapshot(other.working_directory)) shown.snapshot = std::move(*copy);
      review.others.push_back(std::move(shown));
    }
    input.emplace_back(other.display_name, std::move(*theirs));
  }
  for (Overlap& overlap : overlaps(input)) {
    if (std::find(overlap.layers.begin(), overlap.layers.end(), review.layer) != overlap.layers.end()) {
      review.overlaps.push_back(std::move(overlap));
    }
  }
  review.summary = report::summary_markdown(review.layer, review.base, review.files, review.overlaps, review.others);
  return review;
}

}  // namespace layer_review
