/*
 * Copies a checked download to a temporary sibling of the target and makes the change visible in
 * one rename. The steps depend on their order: digest, copy, mode and flush, rename, then a flush
 * of the folder. Up to the rename the installed file is untouched, and a failure once the copy is
 * open removes it again. System errors leave as a Refusal that names the path and tells denied
 * permission from other causes.
 */
#include "installer/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/hash/sha256.h"

namespace installer {
namespace {

// EROFS counts as well: on a read-only file system a retry in place fails just like one without
// rights.
bool permission(int code) { return code == EACCES || code == EPERM || code == EROFS; }

Refusal failed(const std::filesystem::path& path, int code) {
  return {fmt::format("{}: {}", path.string(), std::error_code(code, std::generic_category()).message()),
          permission(code)};
}

// Closes its descriptor on each way out of the function; the -1 of a failed open is skipped. Don't
// copy one, as both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, Refusal> replace(const std::filesystem::path& download, std::string_view sha256,
                                     const std::filesystem::path& target) {
  auto digest = hash::file_sha256_hex(download);
  if (!digest) return std::unexpected(Refusal{fmt::format("{}: {}", download.string(), digest.error().message())});
  // This compares text, so the case of the hex digits matters.
  if (*digest != sha256) return std::unexpected(Refusal{"the download does not match its SHA-256 digest"});

  // For /opt/bin/tool this is /opt/bin/.tool.new. Staying in the target's folder matters because a
  // rename can't cross file systems.
  const std::filesystem::path beside =
      target.parent_path() / fmt::format(".{}.new", target.filename().string());
  Fd in{::open(download.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(failed(download, errno));
  // O_TRUNC empties a copy left by an interrupted run, so none of its bytes trail the new ones.
  Fd out{::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700)};
  if (out.fd < 0) return std::unexpected(failed(beside, errno));
  auto drop_beside = [&] {
    std::error_code ignored;
    std::filesystem::remove(beside, ignored);
  };

  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because the removal may overwrite errno.
      const int code = errno;
      drop_beside();
      return std::unexpected(failed(download, code));
    }
    // A write may take less than asked: if 4096 of 65536 bytes go out, the next turn starts at
    // offset 4096 with 61440 left.
    for (ssize_t off = 0; off < n;) {
      const ssize_t wrote = ::write(out.fd, buffer + off, static_cast<size_t>(n - off));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        drop_beside();
        return std::unexpected(failed(beside, code));
      }
      off += wrote;
    }
  }
  // The mode is set on the open file: a umask never leaves it unrunnable.
  if (::fchmod(out.fd, 0755) != 0 || ::fsync(out.fd) != 0) {
    const int code = errno;
    drop_beside();
    return std::unexpected(failed(beside, code));
  }
  if (::rename(beside.c_str(), target.c_str()) != 0) {
    const int code = errno;
    drop_beside();
    return std::unexpected(failed(target, code));
  }
  // The rename itself reaches the disk with the folder.
  if (Fd folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; folder.fd >= 0) {
    ::fsync(folder.fd);
  }
  return {};
}

}  // namespace installer
