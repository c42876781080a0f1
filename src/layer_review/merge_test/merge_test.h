#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layer_review/merge/merge.h"
#include "layers/layers.h"
#include "layers/setup/config.h"
#include "layers/setup/setup.h"

// The merge test of one task layer: a snapshot of every ready layer's work,
// merged onto Base's current commit without any checkout, the merge checked
// out in the canvas's private scratch checkout, the project's setup, check
// and test commands run there at low priority, and, when they fail, the
// search for the layer or pair to blame; the outcome is a markdown note.
// Base's checkout, the branches and every layer's checkout stay as they
// were: only the scratch checkout moves.
//
// test_the_merge blocks for as long as the test runs (minutes to hours):
// the workbench runs it on a thread of its own and raises `stop` to end it
// (the current command is killed with its process group; a report still
// comes back).
namespace layer_review::merge_test {

// The commands a test is about to run on this computer, asked of the
// caller before the first one starts: the repository chose them, so they
// run only once the user trusted them. A refusal (MergeError::unapproved,
// in the caller's words) ends the test with it and nothing run.
struct Planned {
  const layers::setup::LayerConfig& config;  // Base's
  const layers::setup::TestCommands& commands;
};
using Approve = std::function<std::expected<void, merge::MergeError>(const Planned&)>;

struct MergeTestInput {
  layers::Layers layers;
  std::filesystem::path root;  // Base's checkout: every git command of the merge runs here
  std::string layer;           // id of the layer to test
  std::vector<std::string> working;  // ids of layers whose agents were working (a remark only)
  layers::setup::EnvList env;        // the caller adds PATH when it knows it
  Approve approve;                   // empty: everything approved (tests)
};

struct MergeTestReport {
  std::string layer;  // id
  std::string title;  // "Merge test: {display name}"
  std::string headline;
  std::string note;   // "# {title}\n\n{headline}\n\n{merged line}{body}"
  bool conflict = false;  // the layers do not merge at all
  bool passed = false;    // the whole merge passed its commands
};

std::expected<MergeTestReport, merge::MergeError> test_the_merge(const MergeTestInput& input,
                                                                 const std::atomic<bool>& stop);

// A run's label as it appears in log file names ("Base + My layer (without
// x)" gives "base-my-layer-without-x").
std::string file_label(std::string_view label);

}  // namespace layer_review::merge_test
