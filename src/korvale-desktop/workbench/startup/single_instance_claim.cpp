/*
 * Translates the outcome of single_instance::start into a Claim, each branch setting one field:
 * lock_error, exit or instance. A folder that could not be locked leaves exit empty, so the caller
 * goes on without an instance.
 */
#include "korvale-desktop/workbench/startup/single_instance_claim.h"

#include <variant>

namespace korvale_desktop::workbench::startup {

Claim claim_single_instance(const store::StateRoot& root, std::string_view version,
                            const std::optional<std::string>& activation_token) {
  namespace single = desk::single_instance;
  Claim claim;
  auto outcome = single::start(root.dir, version, activation_token);
  if (!outcome) {
    claim.lock_error = outcome.error().text();
  } else if (std::holds_alternative<single::Activated>(*outcome)) {
    claim.exit = 0;
  } else if (std::holds_alternative<single::NotAnswering>(*outcome)) {
    // The alert names the folder only if the environment or command line chose it.
    const bool chosen = root.origin == store::RootOrigin::Environment || root.origin == store::RootOrigin::CommandLine;
    single::alert(single::not_answering(chosen ? std::optional(root.dir) : std::nullopt));
    claim.exit = 1;
  } else {
    claim.instance = std::move(std::get<single::First>(*outcome).instance);
  }
  return claim;
}

}  // namespace korvale_desktop::workbench::startup
