/*
 * Puts a sync error into words: CodeMismatch gets its sentence here, the other kinds lend their
 * own text.
 */
#include "settings_sync/sync_error.h"

#include <fmt/format.h>

namespace settings_sync {

std::string SyncError::to_string() const {
  if (const auto* a = as<Account>()) return a->error.message();
  if (const auto* m = as<CodeMismatch>()) {
    return fmt::format("this computer's sync code does not match your other computers' ({} could not be opened)",
                       m->name);
  }
  // Neither Account nor CodeMismatch, so Local.
  return as<Local>()->error.text();
}

}  // namespace settings_sync
