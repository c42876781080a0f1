/*
 * Maps each refusal to its one fixed text, which the enum's fmt formatter prints as well. The
 * views point at string literals, so callers may keep them.
 */
#include "app_core/registry/registry_error.h"

namespace app_core::registry_ops {

std::string_view text(RegistryOpError error) {
  switch (error) {
    case RegistryOpError::EmptyName:
      return "Name cannot be empty";
    case RegistryOpError::NameTooLong:
      return "Name must be 64 characters or fewer";
    case RegistryOpError::Missing:
      return "That item is no longer in the sidebar";
    case RegistryOpError::OtherWorkspace:
      return "canvas can only move within its workspace";
    case RegistryOpError::BadRemote:
      return "Write the remote project as host:/path, user@host:/path, user@host:2222:/path (another SSH port) or "
             "wsl:<distro>:/path, or just the host to pick a folder";
    case RegistryOpError::RemoteCanvasMachines:
      return "A canvas on a remote computer can't have machines attached; attach to a local canvas";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // about an enumerator without a case.
  return {};
}

}  // namespace app_core::registry_ops
