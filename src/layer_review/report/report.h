#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/analysis/changes.h"
#include "layer_review/analysis/overlaps.h"

// The two texts that hand a layer review on: the markdown summary (the
// review note on the canvas) and the brief typed into the reviewer agent.
// Pure text functions.
namespace layer_review::report {

struct OtherLayer {
  std::string name;
  std::string base;                    // the commit its changes were taken against
  std::vector<std::string> files;      // in its change list's order
  std::optional<std::string> snapshot; // a snapshot commit of its work, when one was made
  friend bool operator==(const OtherLayer&, const OtherLayer&) = default;
};

// The first `n` bytes of an id when it is longer and byte n starts a
// character; otherwise the whole id.
std::string short_id(std::string_view id, std::size_t n);

// The files the reviewed layer shares with Base where Base's side is work
// not committed yet: the merge test takes Base as committed, so the
// summary says those collisions are left out of it.
struct UncommittedBase {
  std::string name;                // Base's display name
  std::vector<std::string> paths;  // in overlap order
  friend bool operator==(const UncommittedBase&, const UncommittedBase&) = default;
};

std::string summary_markdown(std::string_view layer, std::string_view base, const std::vector<FileChange>& files,
                             const std::vector<Overlap>& overlaps, const std::vector<OtherLayer>& others,
                             const UncommittedBase& uncommitted_base = {});

std::string reviewer_brief(std::string_view note_title, std::string_view base, bool lists_other_layers);

}  // namespace layer_review::report
