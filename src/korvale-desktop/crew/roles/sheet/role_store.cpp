/*
 * Wraps a shared role library in the two callbacks of a RoleStore. Both lambdas hold a copy of the
 * pointer, keeping the library alive as long as they are; with a null pointer, read gives false
 * and change gives NotLoaded.
 */
#include "korvale-desktop/crew/roles/sheet/role_store.h"

namespace korvale_desktop::crew::roles {

RoleStore roles_of(std::shared_ptr<roles::Roles> library) {
  return RoleStore{
      .read =
          [library](const std::function<void(const roles::Library&)>& read) {
            if (!library) return false;
            library->with_library(read);
            return true;
          },
      .change = [library](const roles::OwnRolesEdit& edit) -> std::expected<void, RolesError> {
        if (!library) return std::unexpected(RolesError::not_loaded());
        return library->change_own(edit);
      },
  };
}

}  // namespace korvale_desktop::crew::roles
