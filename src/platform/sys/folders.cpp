/*
 * Creates a path part by part from the top, calling mkdir first and looking at what exists only
 * when that fails.
 */
#include "platform/sys/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace sys {

std::expected<void, Error> make_folders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return {};
  if (folder.native().find('\0') != std::string::npos) return std::unexpected(Error::nul_in_path());
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    // A trailing slash yields an empty part; "." and ".." only extend the path, so "a/../b" makes
    // a, then b beside it.
    if (part.empty() || part == "." || part == "..") continue;
    if (::mkdir(built.c_str(), mode) == 0) {
      // The umask may have taken bits away; the folder is new and ours.
      if (::chmod(built.c_str(), mode) != 0) return std::unexpected(Error::last("chmod " + built.string()));
      continue;
    }
    // Saved because the stat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(built.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return std::unexpected(Error::from_errno(ENOTDIR, "create " + built.string()));
    }
    return std::unexpected(Error::from_errno(err, "create " + built.string()));
  }
  return {};
}

}  // namespace sys
