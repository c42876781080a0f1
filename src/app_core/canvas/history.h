#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "app_core/canvas/ops.h"

// The undo and redo batches of one open canvas. Lives and dies with the
// canvas's session; never stored.
namespace app_core::history {

class History {
 public:
  static constexpr size_t kUndoLimit = 100;

  // Records the inverse of a freshly committed batch: clears redo. An empty
  // batch is dropped and changes nothing.
  void push(ops::Batch batch);
  // Appends to undo, dropping the oldest beyond the limit; redo stays.
  void push_undo_keep_redo(ops::Batch batch);
  void push_redo(ops::Batch batch);

  // The newest batch of each collection, taken out.
  std::optional<ops::Batch> take_undo();
  std::optional<ops::Batch> take_redo();

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  size_t undo_size() const { return undo_.size(); }
  size_t redo_size() const { return redo_.size(); }

 private:
  std::deque<ops::Batch> undo_;   // oldest at the front
  std::vector<ops::Batch> redo_;  // newest at the end
};

}  // namespace app_core::history

namespace app_core {
using history::History;
}  // namespace app_core
