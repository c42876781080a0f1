/*
 * Routes commands to their handlers and turns batches into undo steps and queued events. dispatch
 * visits the command's variant and passes the core to the matching run overload; commit applies a
 * batch, pushes what apply_batch returns onto the history and finishes with changed.
 */
#include "app_core/canvas/core.h"

#include "app_core/canvas/command_procedures.h"
#include "app_core/names.h"

namespace app_core {

Outcome Core::dispatch(AppCommand command) {
  return std::visit([this](auto&& c) { return internal::run(*this, std::move(c)); },
                    std::move(static_cast<AppCommand::variant&>(command)));
}

void Core::commit(ops::Batch batch) {
  if (batch.empty()) return;
  // The push has to come before changed, which reads can_undo and can_redo as they stand at that
  // moment.
  history_.push(ops::apply_batch(document_, std::move(batch)));
  changed();
}

void Core::changed() {
  events_.push_back(event::DocumentChanged{});
  events_.push_back(event::HistoryChanged{history_.can_undo(), history_.can_redo()});
}

std::expected<void, CmdError> Core::check_name(std::span<const model::StoredNode> nodes, std::string_view name,
                                               std::optional<NodeId> excluded) {
  // The trimmed text serves the checks alone and is not handed back, so a caller that stores the
  // name trims it itself. " Shell " collides with a terminal titled "shell", but not with a note
  // of that title.
  const std::string_view trimmed = names::trim(name);
  if (trimmed.empty()) return std::unexpected(CmdError::of(CmdError::Kind::EmptyName));
  if (names::char_count(trimmed) > names::kNameLimit) return std::unexpected(CmdError::of(CmdError::Kind::NameTooLong));
  for (const model::StoredNode& node : nodes) {
    if (excluded && node.id == *excluded) continue;
    if (node.kind != NodeKind::Terminal) continue;
    if (names::same_ignoring_ascii_case(node.title, trimmed)) {
      return std::unexpected(CmdError::duplicate_name(std::string(trimmed)));
    }
  }
  return {};
}

std::expected<std::string, CmdError> Core::check_view_name(std::string_view name) {
  // Counts the name as given, so 64 characters pass and 65 are refused.
  if (names::char_count(name) > names::kNameLimit) return std::unexpected(CmdError::of(CmdError::Kind::NameTooLong));
  return std::string(name);
}

}  // namespace app_core
