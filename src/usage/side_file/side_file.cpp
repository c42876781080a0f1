#include "usage/side_file/side_file.h"

#include <unistd.h>

#include <cerrno>

#include "usage/side_file/regular_file.h"

namespace usage {

std::optional<std::string> read_side_file(const std::filesystem::path& path) {
  // A FIFO or a device named like the file, also one swapped in after a
  // look at it, must not block or stream forever.
  auto file = open_regular(path, Links::Follow);
  if (!file) return std::nullopt;
  std::string bytes(kMaxSideFileBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file->fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxSideFileBytes) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace usage
