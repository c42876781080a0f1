#pragma once

#include <optional>
#include <string>

#include "model/registry_file.h"

// The sidebar's registry at the window's start: the notice of a file that
// had to be moved aside or will not be saved, and a first workspace when it
// holds none.
namespace korvale_desktop::workbench {

// The store's own sentence for a registry read only or moved aside; none
// for one read as it was.
std::optional<std::string> registry_start_notice(const model::registry::RegistryFile& registry);

// Adds the "Home" workspace, the first (the registry is then to be
// saved); the error's text when it could not be added.
std::optional<std::string> add_first_workspace(model::registry::WorkspaceGroupDocument& registry,
                                               const std::optional<std::string>& home);

}  // namespace korvale_desktop::workbench
