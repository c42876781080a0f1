/*
 * Checks the type on the opened descriptor rather than on the path, so a path swapped after the
 * open cannot change the answer.
 */
#include "usage/side_file/regular_file.h"

#include <fcntl.h>

#include <cerrno>

namespace usage {

std::optional<RegularFile> open_regular(const std::filesystem::path& path, Links links) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  int fd = -1;
  // A signal can interrupt the open, which is then retried.
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  RegularFile file{sys::Fd(fd), {}};
  if (::fstat(file.fd.get(), &file.st) != 0 || !S_ISREG(file.st.st_mode)) return std::nullopt;
  return file;
}

}  // namespace usage
