#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "korvale-desktop/crew/roles/library.h"

// Where the roles sheet reads and changes roles: the window's sheet uses
// the library start-up read; a test gives its sheet one of its own.
namespace korvale_desktop::crew::roles {

struct RoleStore {
  // Runs `read` on the library under its lock; false when it is not filled.
  std::function<bool(const std::function<void(const roles::Library&)>& read)> read;
  // Changes the own roles and writes them under the lock; a failed write
  // undoes the change and comes back (NotLoaded without a library).
  std::function<std::expected<void, RolesError>(const roles::OwnRolesEdit& edit)> change;
};

// The library's own (none: "roles are not loaded").
RoleStore roles_of(std::shared_ptr<roles::Roles> library);

}  // namespace korvale_desktop::crew::roles
