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
  report::UncommittedBase uncommitted_base;
  std::vector<FileChange> base_changes;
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
    if (other.id == kBaseId) {
      uncommitted_base.name = other.display_name;
      base_changes = *theirs;
    }
    input.emplace_back(other.display_name, std::move(*theirs));
  }
  for (Overlap& overlap : overlaps(input)) {
    if (std::find(overlap.layers.begin(), overlap.layers.end(), review.layer) != overlap.layers.end()) {
      review.overlaps.push_back(std::move(overlap));
    }
  }
  // Where Base's side of a collision is uncommitted, the merge test (which
  // takes Base as committed) cannot see it: the summary says so.
  for (const Overlap& overlap : review.overlaps) {
    const bool with_base = std::find(overlap.layers.begin(), overlap.layers.end(), uncommitted_base.name) !=
                           overlap.layers.end();
    if (!with_base || uncommitted_base.name == review.layer) continue;
    const auto file = std::find_if(base_changes.begin(), base_changes.end(),
                                   [&](const FileChange& change) { return change.path == overlap.path; });
    if (file != base_changes.end() && file->uncommitted) uncommitted_base.paths.push_back(overlap.path);
  }
  review.summary = report::summary_markdown(review.layer, review.base, review.files, review.overlaps, review.others,
                                            uncommitted_base);
  return review;
}

}  // namespace layer_review
