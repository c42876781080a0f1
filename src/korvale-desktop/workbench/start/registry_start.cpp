/*
 * Both functions answer with an optional text, where none means there is nothing to tell the user.
 */
#include "korvale-desktop/workbench/start/registry_start.h"

#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/workbench/census/census.h"

namespace korvale_desktop::workbench {

std::optional<std::string> registry_start_notice(const model::registry::RegistryFile& registry) {
  // Tested first, so a registry that is both read only and quarantined gives the read-only notice
  // alone. The quarantine text is the fallback.
  if (registry.read_only != model::registry::ReadOnly::No) return registry.notice();
  if (!registry.quarantined.empty()) return registry.quarantined;
  return std::nullopt;
}

std::optional<std::string> add_first_workspace(model::registry::WorkspaceGroupDocument& registry,
                                               const std::optional<std::string>& home) {
  auto created = app_core::registry_ops::create_workspace(registry, "Home", default_project_root(home));
  if (!created) return std::string(app_core::registry_ops::text(created.error()));
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench
