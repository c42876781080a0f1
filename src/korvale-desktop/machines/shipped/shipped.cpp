/*
 * Finds folders beside the running executable through Linux's /proc link, not the working
 * directory.
 */
#include "korvale-desktop/machines/shipped/shipped.h"

#include <system_error>

namespace korvale_desktop::machines::shipped {

std::optional<std::filesystem::path> shipped_dir(std::string_view name) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // The root folder is its own parent, so the last test rules out a path of "/".
  if (error || !program.has_parent_path() || program.parent_path() == program) return std::nullopt;
  return program.parent_path() / name;
}

}  // namespace korvale_desktop::machines::shipped
