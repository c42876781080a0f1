// The sidebar's registry at the window's start: read, with a notice of a
// file that had to be moved aside or will not be saved, and a first
// workspace when it holds none.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

std::optional<std::string> Workbench::load_registry() {
  // The store's own sentence, so the sidebar never empties silently; one
  // that is not saved says so before anything is edited.
  registry_ = model::registry::RegistryFile::load(root_.dir);
  if (registry_.read_only != model::registry::ReadOnly::No) return registry_.notice();
  if (!registry_.quarantined.empty()) return registry_.quarantined;
  return std::nullopt;
}

void Workbench::make_first_workspace() {
  if (!registry_.document.virtual_workspaces.empty() || registry_read_only()) return;
  auto created = app_core::registry_ops::create_workspace(registry_.document, "Home", default_project_root(home_));
  if (created) {
    save_registry();
  } else {
    sections_.sidebar->set_notice(std::string(app_core::registry_ops::text(created.error())));
  }
}

}  // namespace korvale_desktop::workbench
