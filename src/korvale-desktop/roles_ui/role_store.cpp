/*
 * Binds the roles sheet's read and change operations to the process-wide library, whose functions
 * do the locking themselves.
 */
#include "korvale-desktop/roles_ui/role_store.h"

namespace korvale_desktop::roles_ui {

RoleStore process_roles() {
  return RoleStore{
      .read = [](const std::function<void(const roles::Library&)>& read) { return roles::with_library(read); },
      .change = [](const roles::OwnRolesEdit& edit) { return roles::change_own(edit); },
  };
}

}  // namespace korvale_desktop::roles_ui
