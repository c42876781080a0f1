/*
 * Turns one layer's record into its part of the merge: its changes against its base decide whether
 * it takes part, a snapshot supplies the commit, and the remarks for the note are appended to its
 * name and short commit id.
 */
#include "layer_review/merge_test/parts.h"

#include <fmt/format.h>

#include "layer_review/analysis/changes.h"
#include "layer_review/report/report.h"
#include "layer_review/snapshot/snapshot.h"

namespace layer_review::merge_test {

std::expected<std::optional<LayerPart>, merge::MergeError> layer_part(const layers::manifest::LayerManifest& manifest,
                                                                      const layers::manifest::LayerRecord& record,
                                                                      std::string_view base_commit, bool tested,
                                                                      const std::vector<std::string>& working) {
  // The base recorded for the layer wins; the caller's commit is the fallback.
  const std::string base = record.base_commit_oid ? *record.base_commit_oid : std::string(base_commit);
  auto files = changes(record.working_directory, base);
  if (!files) return std::unexpected(merge::MergeError{std::move(files.error())});
  // Decided before the snapshot, so an unchanged layer costs none; the tested layer goes on even
  // without changes.
  if (files->empty() && !tested) return std::optional<LayerPart>();
  auto commit = snapshot(record.working_directory);
  if (!commit) {
    return std::unexpected(merge::MergeError{merge::MergeError::UnreadWork{record.display_name, std::move(commit.error())}});
  }

  std::string description = fmt::format("{} {}", record.display_name, report::short_id(*commit, 7));
  const auto uncommitted =
      std::count_if(files->begin(), files->end(), [](const FileChange& f) { return f.uncommitted; });
  // One such file reads "(1 file not committed)", two read "(2 files not committed)".
  if (uncommitted > 0) {
    description += fmt::format(" ({} file{} not committed)", uncommitted, uncommitted == 1 ? "" : "s");
  }
  if (std::find(working.begin(), working.end(), record.id) != working.end()) {
    description += " (its agents were working, so it was taken as it was)";
  }
  if (record.source_layer_id && *record.source_layer_id != "base") {
    // A source layer the manifest no longer finds just loses the remark.
    if (const auto* source = manifest.layer(*record.source_layer_id)) {
      description += fmt::format(" (made from {}, so it carries its earlier work)", source->display_name);
    }
  }
  return std::optional<LayerPart>(LayerPart{{record.display_name, std::move(*commit)}, std::move(description)});
}

}  // namespace layer_review::merge_test
