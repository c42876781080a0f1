#include "diag/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace diag {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // The process id keeps two programs sharing a folder off each other's
  // temporary file.
  const std::string temp = fmt::format("{}.{}.tmp", path.string(), ::getpid());

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  std::error_code err = write_all(fd, bytes);
  if (!err && ::fsync(fd) != 0) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = last_error();
  if (err) {
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }

  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The new contents are in place already; a folder that cannot be synced
    // (some file systems refuse) only weakens durability.
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace diag
