#include "platform/sys/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/sys/fd.h"

namespace sys {

namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Result<void> private_folder(const std::filesystem::path& folder, uid_t owner) {
  const std::string& name = folder.native();
  if (name.find('\0') != std::string::npos) return std::unexpected(Error::nul_in_path());
  const bool made = ::mkdir(name.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return std::unexpected(Error::last("create " + name));
  // Looked at without following a link, and then through a descriptor of
  // that very folder, so nothing can be swapped in between the checks.
  struct stat seen {};
  if (::lstat(name.c_str(), &seen) != 0) return std::unexpected(Error::last("stat " + name));
  if (S_ISLNK(seen.st_mode)) {
    return std::unexpected(Error::with_detail(ELOOP, name + " is a symbolic link, not a folder of this user's own"));
  }
  if (!S_ISDIR(seen.st_mode)) return std::unexpected(Error::with_detail(ENOTDIR, name + " is not a folder"));
  Fd opened(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(Error::last("open " + name));
  // A folder made here is ours: an umask that took the owner's bits away
  // does not get to leave it unusable.
  if (made && ::fchmod(opened.get(), 0700) != 0) return std::unexpected(Error::last("chmod " + name));
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(Error::last("stat " + name));
  if (info.st_uid != owner) {
    return std::unexpected(Error::with_detail(
        EPERM, name + " belongs to another user (uid " + std::to_string(info.st_uid) + "), not to this one"));
  }
  if ((info.st_mode & 077) != 0) {
    return std::unexpected(Error::with_detail(
        EPERM, name + " is open to other users (mode " + octal(info.st_mode) + "), not 0700"));
  }
  return {};
}

}  // namespace sys
