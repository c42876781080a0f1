/*
 * Goes through a folder in one readdir pass: every name but the two dot entries gets a kind, is
 * tested against the folder's rules and, if not ignored, is handed to the visitor. The rules are
 * loaded once, before the loop.
 */
#include "platform/ignore/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/ignore/rules.h"

namespace ignore {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

Kind kind_of(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return Kind::Dir;
    case DT_REG:
      return Kind::File;
    case DT_LNK:
      return Kind::Symlink;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::Other;
  }
  // Reached only for DT_UNKNOWN, which some file systems report for everything.
  // AT_SYMLINK_NOFOLLOW keeps a link a link here too.
  struct stat st {};
  if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Dir;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISLNK(st.st_mode)) return Kind::Symlink;
  return Kind::Other;
}

}  // namespace

std::error_code walk_children(const std::filesystem::path& folder, const std::function<bool(Child)>& visit) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return {errno, std::generic_category()};
  const Rules rules = Rules::for_folder(folder);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string base = absolute.lexically_normal().generic_string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The root keeps its own slash, so both "/" + "etc" and "/home/ann/app/" + "src" join with
  // exactly one.
  if (base != "/") base.push_back('/');
  const int fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;  // the end, or an unreadable rest: both end the listing
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The kind must come first, because the rules ask whether the entry is a directory; a link to
    // one counts as not.
    const Kind kind = kind_of(fd, *entry);
    if (rules.ignored(base + name, kind == Kind::Dir)) continue;
    if (!visit(Child{name, kind})) break;
  }
  return {};
}

}  // namespace ignore
