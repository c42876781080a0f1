#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/analysis/changes.h"
#include "layer_review/analysis/overlaps.h"
#include "layer_review/report/report.h"
#include "layers/layers.h"
#include "layers/manifest/manifest.h"

// The review of one layer before it merges: its changes against its base
// commit, what it shares with the canvas's other ready layers, what those
// change (with a snapshot of their work so that a reviewer can diff it) and
// the markdown summary. Reads the manifest copy it is given and the
// checkouts; writes nothing but new objects (snapshots) into the
// repository. Blocks while git runs: the workbench runs it in the background.
namespace layer_review {

struct LayerReview {
  std::string layer;  // display name
  std::string base;
  std::vector<FileChange> files;
  std::vector<Overlap> overlaps;  // only those naming this layer
  std::vector<report::OtherLayer> others;
  std::string summary;
};

// Refuses "base" and an unknown id ("only a layer (not Base) can be
// reviewed") and a layer without a base commit ("this layer has no base
// commit"); a git failure of the reviewed layer is a wrapped GitError.
std::expected<LayerReview, layers::LayerError> review_layer(const layers::manifest::LayerManifest& manifest,
                                                             std::string_view layer_id);

}  // namespace layer_review
