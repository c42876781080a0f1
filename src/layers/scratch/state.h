#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layers/error.h"

// "merge-test.json" of a canvas's layer folder: where the canvas's scratch
// checkout is, and the merge-test result notes that wait for their layer's
// canvas to be opened.
namespace layers::scratch {

struct WaitingNote {
  std::string layer_id;
  std::string title;
  std::string text;
  friend bool operator==(const WaitingNote&, const WaitingNote&) = default;
};

struct MergeTestState {
  std::optional<std::string> path;
  std::vector<WaitingNote> waiting;
  friend bool operator==(const MergeTestState&, const MergeTestState&) = default;
};

// The strict reader: an object (or a two-element array in key order),
// unknown members skipped, a repeated member or a note missing one of its
// three members refused, nothing but white space after the value
// (Unreadable, with the reader's words).
std::expected<MergeTestState, LayerError> parse_state(std::string_view bytes);
// Pretty, two-space indent, "path" as null when absent, "waiting" always,
// no final line feed.
std::string write_state(const MergeTestState& state);

}  // namespace layers::scratch
