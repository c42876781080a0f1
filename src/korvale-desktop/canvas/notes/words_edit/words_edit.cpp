// Editing the words of a label or text block in place: the view keeps what
// the field holds, and the words reach the document only when the edit
// ends, through the one command road, so the core's checks and undo cover
// them like any other change.
#include <utility>

#include "korvale-desktop/canvas/notes/notes.h"

namespace korvale_desktop::canvas {

void Notes::start_words(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->locked) return;
  const bool label = node->kind == model::NodeKind::Label;
  if (!label && node->kind != model::NodeKind::TextBlock) return;
  const bool has_words = node->drawing_text && !node->drawing_text->empty();
  // A running edit is replaced, never stored: the user moved on from it.
  words_edit_ = WordsEdit{
      .node = id,
      .text = has_words ? *node->drawing_text : node->title,
      .rows = label ? kLabelRows : kTextBlockRows,
      .label = label ? "Label text" : "Text",
      .serial = ++words_starts_,
  };
  redraw();
}

void Notes::edit_words(std::string text) {
  if (words_edit_) words_edit_->text = std::move(text);
}

std::optional<std::string> Notes::finish_words() {
  if (!words_edit_) return std::nullopt;
  WordsEdit edit = std::move(*words_edit_);
  // Ended before the command runs, so a refusal leaves no edit behind.
  words_edit_.reset();
  return deps_.apply({app_core::command::SetText{edit.node, std::move(edit.text)}});
}

void Notes::cancel_words() {
  if (!words_edit_) return;
  words_edit_.reset();
  redraw();
}

}  // namespace korvale_desktop::canvas
