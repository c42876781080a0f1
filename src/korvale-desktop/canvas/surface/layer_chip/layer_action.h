// What the canvas asks of the workbench's layers, and one layer as the
// canvas shows it. The chip's menu, the new-layer form and the command
// palette only emit a LayerAction; the workbench carries it out and
// reopens the canvas, which then gets a fresh list of chips.
//
//   cx.emit(LayerAction{layer_action::Switch{"3f2a..."}});
//   for (const LayerChip& chip : port.layer_chips()) ... chip.active
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "layers/manifest/manifest.h"

namespace korvale_desktop::canvas::surface {

namespace layer_action {
struct Switch {
  std::string layer;
  friend bool operator==(const Switch&, const Switch&) = default;
};
// A new layer from the active one; `branch` empty when none was typed.
// In the menu, both texts empty mark the row that opens the form.
struct Create {
  std::string name;
  std::string branch;
  friend bool operator==(const Create&, const Create&) = default;
};
struct Archive {
  std::string layer;
  friend bool operator==(const Archive&, const Archive&) = default;
};
struct Restore {
  std::string layer;
  friend bool operator==(const Restore&, const Restore&) = default;
};
struct RemoveFailed {
  std::string layer;
  friend bool operator==(const RemoveFailed&, const RemoveFailed&) = default;
};
struct Review {
  std::string layer;
  friend bool operator==(const Review&, const Review&) = default;
};
struct CommitAll {
  std::string layer;
  friend bool operator==(const CommitAll&, const CommitAll&) = default;
};
struct OpenPullRequest {
  std::string layer;
  friend bool operator==(const OpenPullRequest&, const OpenPullRequest&) = default;
};
struct TestMerge {
  std::string layer;
  friend bool operator==(const TestMerge&, const TestMerge&) = default;
};
struct StopMergeTest {
  friend bool operator==(const StopMergeTest&, const StopMergeTest&) = default;
};
}  // namespace layer_action

// The event itself: a copyable value, one variant per request.
struct LayerAction
    : std::variant<layer_action::Switch, layer_action::Create, layer_action::Archive, layer_action::Restore,
                   layer_action::RemoveFailed, layer_action::Review, layer_action::CommitAll,
                   layer_action::OpenPullRequest, layer_action::TestMerge, layer_action::StopMergeTest> {
  using variant::variant;
  // The layer the action concerns; none for Create and StopMergeTest.
  std::optional<std::string> layer() const;
};

// One layer of the canvas, as the workbench listed it when it opened the
// canvas.
struct LayerChip {
  std::string id;  // "base" for the base layer
  std::string name;
  bool active = false;
  layers::manifest::LayerLifecycle lifecycle = layers::manifest::LayerLifecycle::Available;
  friend bool operator==(const LayerChip&, const LayerChip&) = default;
};

// The active entry of the list, if any.
const LayerChip* active_chip(const std::vector<LayerChip>& chips);

}  // namespace korvale_desktop::canvas::surface
