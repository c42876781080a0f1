#include "store/tighten.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"
#include "store/path_text.h"

namespace store::tighten {
namespace {

// Deeper folders than this are not entered: each level holds a descriptor.
constexpr int kMaxDepth = 64;
constexpr mode_t kOthers = 077;

class Walk {
 public:
  explicit Walk(dev_t device) : device_(device) {}

  // Narrows the folder open at `fd`, then everything in it.
  void folder(int fd, const std::filesystem::path& path, int depth) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(path, sys::Error::last("stat"));
    narrow(fd, st, path);
    if (depth >= kMaxDepth) return;
    for (const std::string& name : entries(fd, path)) entry(fd, name, path / name, depth);
  }

  Tightened done() && { return std::move(result_); }

  // A project's working tree or a git worktree: its files are the project's.
  static bool is_checkout(int fd) {
    struct stat st {};
    return ::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

 private:
  void entry(int parent, const std::string& name, const std::filesystem::path& path, int depth) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(path, sys::Error::last("stat"));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device_) return;
      // O_NOFOLLOW: a folder swapped for a link since the look is not entered.
      const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP) fail(path, sys::Error::last("open"));
        return;
      }
      sys::Fd held(fd);
      if (is_checkout(fd)) return;
      folder(fd, path, depth + 1);
      return;
    }
    if (S_ISREG(st.st_mode) && (st.st_mode & kOthers) != 0) file(parent, name, st, path);
  }

  void file(int parent, const std::string& name, const struct stat& st, const std::filesystem::path& path) {
    const mode_t mode = st.st_mode & 07777 & ~kOthers;
    // Never through a link: the call refuses one rather than follow it.
    if (::fchmodat(parent, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) {
      ++result_.changed;
      return;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return fail(path, sys::Error::last("chmod"));
    // Without /proc the call cannot tell; a descriptor that is no link can.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ELOOP && errno != ENOENT) fail(path, sys::Error::last("open"));
      return;
    }
    sys::Fd held(fd);
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino) return;
    narrow(fd, now, path);
  }

  void narrow(int fd, const struct stat& st, const std::filesystem::path& path) {
    if ((st.st_mode & kOthers) == 0) return;
    if (::fchmod(fd, st.st_mode & 07777 & ~kOthers) != 0) return fail(path, sys::Error::last("chmod"));
    ++result_.changed;
  }

  std::vector<std::string> entries(int fd, const std::filesystem::path& path) {
    std::vector<std::string> names;
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
      fail(path, sys::Error::last("open"));
      return names;
    }
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
      fail(path, sys::Error::last("open"));
      ::close(listing);
      return names;
    }
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
  }

  void fail(const std::filesystem::path& path, sys::Error error) {
    ++result_.failed;
    if (!result_.first_error) result_.first_error = display(path) + ": " + error.text();
  }

  dev_t device_;
  Tightened result_;
};

}  // namespace

Tightened tighten_data_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Tightened failed;
    failed.failed = 1;
    failed.first_error = display(folder) + ": " + sys::Error::last("open").text();
    return failed;
  }
  sys::Fd held(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Tightened failed;
    failed.failed = 1;
    failed.first_error = display(folder) + ": " + sys::Error::last("stat").text();
    return failed;
  }
  // A data folder named on a project (by --state-dir, say) is the project's.
  if (Walk::is_checkout(fd)) return {};
  Walk walk(st.st_dev);
  walk.folder(fd, folder, 0);
  return std::move(walk).done();
}

}  // namespace store::tighten
