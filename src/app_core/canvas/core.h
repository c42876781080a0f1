#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/canvas/cmd_error.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/history.h"
#include "app_core/canvas/ops.h"
#include "model/workspace_document.h"

// The UI-free state of one open canvas: its document, its undo history and
// the events its commands queued.
//
//   app_core::Core core(document);
//   auto result = core.dispatch(app_core::command::AddNode{"Shell", {0, 0, 480, 440}, NodeKind::Terminal});
//   if (!result) notice(result.error().to_string());      // "A node named ..."
//   for (const CoreEvent& e : core.take_events()) ...       // DocumentChanged: save
//
// Every check of a command runs before anything changes, so a refused
// command leaves document, history and queue as they were. A command ends
// in one of three ways: recorded (one batch of canvas operations, one undo
// step), direct (the document changed in place, DocumentChanged alone, no
// history entry, redo kept), or unchanged (Done, nothing queued).
//
// New node ids never repeat within a document, not even after the node with
// the highest id was deleted: terminals, bridge peers and usage are keyed
// by node id.
namespace app_core {

using Outcome = std::expected<CmdOk, CmdError>;

namespace internal {
struct CoreAccess;
}

class Core {
 public:
  explicit Core(model::WorkspaceDocument document) : document_(std::move(document)) {}

  Outcome dispatch(AppCommand command);

  // Applies a non-empty batch, records its inverse as one undo step and
  // queues DocumentChanged and HistoryChanged. An empty batch does nothing.
  void commit(ops::Batch batch);
  // Queues DocumentChanged and HistoryChanged (after undo and redo).
  void changed();

  // A node name: trimmed, not empty, at most 64 characters, and no terminal
  // other than `excluded` already titled so (ASCII case ignored).
  static std::expected<void, CmdError> check_name(std::span<const model::StoredNode> nodes, std::string_view name,
                                                  std::optional<NodeId> excluded = std::nullopt);
  // A saved view's name, already trimmed and not empty: at most 64
  // characters.
  static std::expected<std::string, CmdError> check_view_name(std::string_view name);

  const model::WorkspaceDocument& document() const { return document_; }
  const History& history() const { return history_; }
  const std::vector<CoreEvent>& events() const { return events_; }
  // The queued events, moved out; the queue is left empty.
  std::vector<CoreEvent> take_events() { return std::exchange(events_, {}); }

 private:
  friend struct internal::CoreAccess;

  model::WorkspaceDocument document_;
  History history_;
  std::vector<CoreEvent> events_;
};

}  // namespace app_core
