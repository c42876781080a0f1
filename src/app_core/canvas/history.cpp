/*
 * Keeps two stacks of batches with the newest at the back. A new commit empties redo, and the
 * other pushes leave the opposite stack alone.
 */
#include "app_core/canvas/history.h"

namespace app_core::history {

void History::push(ops::Batch batch) {
  if (batch.empty()) return;
  redo_.clear();
  push_undo_keep_redo(std::move(batch));
}

void History::push_undo_keep_redo(ops::Batch batch) {
  undo_.push_back(std::move(batch));
  while (undo_.size() > kUndoLimit) undo_.pop_front();
}

void History::push_redo(ops::Batch batch) { redo_.push_back(std::move(batch)); }

std::optional<ops::Batch> History::take_undo() {
  if (undo_.empty()) return std::nullopt;
  // The moved-from batch is still in the deque, so it must be popped before returning.
  ops::Batch batch = std::move(undo_.back());
  undo_.pop_back();
  return batch;
}

std::optional<ops::Batch> History::take_redo() {
  if (redo_.empty()) return std::nullopt;
  ops::Batch batch = std::move(redo_.back());
  redo_.pop_back();
  return batch;
}

}  // namespace app_core::history
