/*
 * Reads whole files with plain system calls and creates the store's private folders. A missing
 * file is an ordinary empty answer, while other failures come back as errors.
 */
#include "store/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/folders.h"

namespace store {

std::expected<std::optional<std::string>, sys::Error> read_file(const std::filesystem::path& path) {
  // c_str() ends at the first NUL, so "a\0b" would open "a".
  if (path.native().find('\0') != std::string::npos) return std::unexpected(sys::Error::nul_in_path());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Just ENOENT counts as absent; a permission failure, for instance, stays an error.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(sys::Error::last());
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const sys::Error error = sys::Error::last();
      ::close(fd);
      return std::unexpected(error);
    }
    // Short reads are normal; zero alone marks the end.
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, sys::Error> make_folders(const std::filesystem::path& folder) {
  return sys::make_folders(folder, sys::kPrivateFolderMode);
}

}  // namespace store
