/*
 * Calls the three steps strictly in turn; an empty std::function is skipped, and a missing command
 * counts as success.
 */
#include "app_core/registry/machine_detach.h"

namespace app_core::registry_ops {

std::expected<void, std::string> detach_in_order(const DetachSteps& steps) {
  if (steps.command) {
    if (auto ran = steps.command(); !ran) return ran;
  }
  if (steps.close_terminals) steps.close_terminals();
  if (steps.forget) steps.forget();
  return {};
}

}  // namespace app_core::registry_ops
