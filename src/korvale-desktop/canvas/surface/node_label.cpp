/*
 * Builds the label in one pass: kind word and title first, then up to two optional clauses. The
 * word functions return views of string literals, so callers may keep them.
 */
#include "korvale-desktop/canvas/surface/node_label.h"

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {

// `unsaved` changes the word only for notes and project files and is ignored for the other kinds.
// Portal leaves the switch for the final return, so a value outside the enum also reads "Portal".
std::string_view kind_word(model::NodeKind kind, bool unsaved) {
  switch (kind) {
    case model::NodeKind::Terminal:
      return "Terminal";
    case model::NodeKind::MarkdownNote:
      return unsaved ? "Note with unsaved changes" : "Note";
    case model::NodeKind::FileTree:
      return "File tree";
    case model::NodeKind::ProjectFile:
      return unsaved ? "File with unsaved changes" : "File";
    case model::NodeKind::Rectangle:
      return "Rectangle";
    case model::NodeKind::Stroke:
      return "Drawing";
    case model::NodeKind::Label:
      return "Label";
    case model::NodeKind::TextBlock:
      return "Text";
    case model::NodeKind::Portal:
      break;
  }
  return "Portal";
}

// Several states share a word: a finished turn reads as idle, and both kinds of waiting read as
// "needs you".
std::string_view state_word(host_wire::attention::State state) {
  using host_wire::attention::State;
  switch (state) {
    case State::Starting:
      return "starting";
    case State::Running:
      return "working";
    case State::Idle:
    case State::TurnDone:
      return "idle";
    case State::NeedsInput:
    case State::NeedsApproval:
      return "needs you";
    case State::Exited:
      return "exited";
    case State::Failed:
      return "failed";
    case State::Disconnected:
      break;
  }
  return "disconnected";
}

// The title goes in unchanged, so an empty one leaves a trailing space, as in "Label ".
std::string node_label(const model::StoredNode& node, const LabelFacts& facts) {
  std::string label = fmt::format("{} {}", kind_word(node.kind, facts.unsaved), node.title);
  // A state set on another kind of node is dropped; `start_note` below is added whatever the kind.
  if (node.kind == model::NodeKind::Terminal && facts.state) label += fmt::format(", {}", state_word(*facts.state));
  if (facts.start_note) label += fmt::format(", can't start: {}", *facts.start_note);
  return label;
}

}  // namespace korvale_desktop::canvas::surface
