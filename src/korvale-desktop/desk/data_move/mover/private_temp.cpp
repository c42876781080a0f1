/*
 * Provides a folder of the user's own inside a shared temporary folder, such as
 * "/tmp/korvale-1000" for uid 1000. It is made or found first, then opened, and owner and mode are
 * checked on the open descriptor, so a swap of the name in between can't change what is checked.
 */
#include "korvale-desktop/desk/data_move/mover/private_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/sys/fd.h"

namespace korvale_desktop::desk::data_move {

namespace {

sys::Error failure(const std::filesystem::path& folder, std::string_view what) {
  // Read before the formatting, which may itself change errno.
  const int code = errno;
  return sys::Error::with_detail(code,
                                 fmt::format("{} {}: {}", folder.string(), what, std::generic_category().message(code)));
}

}  // namespace

std::expected<std::filesystem::path, sys::Error> private_temp_folder(const std::filesystem::path& temp_dir) {
  const std::filesystem::path folder = temp_dir / fmt::format("korvale-{}", ::getuid());
  // EEXIST is no failure yet: whatever already has the name is examined below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(failure(folder, "can't be made"));
  // Opened without following a link, so the checks and the mode change
  // below are about the same folder.
  sys::Fd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(failure(folder, "is no folder of its own"));
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(failure(folder, "can't be read"));
  if (info.st_uid != ::getuid()) {
    return std::unexpected(sys::Error::with_detail(EPERM, fmt::format("{} belongs to another user", folder.string())));
  }
  // An existing 0755 leaves 055 under the mask and is set to 0700; 0700 leaves 0 and needs no
  // change.
  if ((info.st_mode & 077) != 0 && ::fchmod(opened.get(), 0700) != 0) {
    return std::unexpected(failure(folder, "can't be closed to others"));
  }
  return folder;
}

}  // namespace korvale_desktop::desk::data_move
