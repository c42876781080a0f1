#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <fmt/format.h>

#include "entitlement/managed/loaded.h"
#include "platform/sys/fd.h"

namespace entitlement::managed {
namespace {

namespace fs = std::filesystem;

// Far beyond any policy an administrator writes; a larger file is refused
// rather than read into memory.
constexpr size_t kMaxBytes = 1 << 20;

std::string who(uid_t uid) { return uid == 0 ? std::string("root") : fmt::format("user {}", uid); }

// Why a file or folder that others could change may not set this
// computer's limits (or name where the audit log goes); nothing when it
// may.
std::optional<std::string> not_trusted(const struct stat& st, std::string_view what, uid_t owner) {
  if (st.st_uid != owner) return fmt::format("{} is owned by {}, not by {}", what, who(st.st_uid), who(owner));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fmt::format("group or others may write to {}", what);
  return std::nullopt;
}

std::string os_text(int code) { return sys::Error::from_errno(code).message(); }

Loaded read_checked(const fs::path& folder, const fs::path& path, uid_t owner) {
  // The folder first: whoever may write there may remove the file, and a
  // missing file must not lift the limits of a folder others can change.
  auto dir = sys::open_file(folder.string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!dir) {
    if (dir.error().code() == ENOENT) return Loaded{};
    return unreadable(path, dir.error().message());
  }
  struct stat st {};
  if (::fstat(dir->get(), &st) != 0) return unreadable(path, os_text(errno));
  if (auto why = not_trusted(st, folder.string(), owner)) return unreadable(path, *why);

  // Opened in the folder just checked, not by a second look-up of its
  // path. Non-blocking, so a pipe put in the file's place cannot hold the
  // open; it is refused below as no regular file.
  const std::string name = fs::path(kFileName).string();
  const int raw = ::openat(dir->get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) {
    const int code = errno;
    if (code == ENOENT) return Loaded{};
    return unreadable(path, os_text(code));
  }
  sys::Fd fd(raw);

  if (::fstat(fd.get(), &st) != 0) return unreadable(path, os_text(errno));
  if (S_ISDIR(st.st_mode)) return unreadable(path, os_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return unreadable(path, "not a regular file");
  if (auto why = not_trusted(st, "the file", owner)) return unreadable(path, *why);

  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(path, os_text(errno));
    if (got == 0) break;
    if (bytes.size() + static_cast<size_t>(got) > kMaxBytes) return unreadable(path, "larger than 1 MiB");
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return parse(bytes, path);
}

}  // namespace

Loaded load() { return load_at(fs::path(kFolder), 0); }

Loaded load_at(const fs::path& folder, uid_t owner) {
  const fs::path path = folder / kFileName;
  try {
    return read_checked(folder, path, owner);
  } catch (const std::exception& e) {
    // Out of memory or the like: still never a weaker policy.
    return unreadable(path, e.what());
  }
}

}  // namespace entitlement::managed
