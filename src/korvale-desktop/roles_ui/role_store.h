#pragma once

#include <expected>
#include <functional>
#include <string>

#include "korvale-desktop/roles/library.h"

// Where the roles sheet reads and changes roles. The window's sheet uses
// the process-wide library; a test gives its sheet a library of its own
// over a folder of its own, since the process-wide one is filled only once
// per process.
namespace korvale_desktop::roles_ui {

struct RoleStore {
  // Runs `read` on the library under its lock; false when it is not filled.
  std::function<bool(const std::function<void(const roles::Library&)>& read)> read;
  // Changes the own roles and writes them under the lock; a failed write
  // undoes the change and comes back as the text to show.
  std::function<std::expected<void, std::string>(const roles::OwnRolesEdit& edit)> change;
};

// The process-wide library (roles::with_library, roles::change_own).
RoleStore process_roles();

}  // namespace korvale_desktop::roles_ui
