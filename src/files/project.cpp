/*
 * Gives access to the files of one project folder. The methods that take a relative path first
 * resolve it with path() and stop at its error, then work on the result with plain system calls;
 * files() asks git instead. read() and write() share a revision made from the content, and write()
 * compares and replaces under one lock, while read_bytes() uses a cheaper revision made from size
 * and modification time, so the two kinds cannot be exchanged.
 */
#include "files/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "files/internal/git.h"
#include "platform/ignore/walk.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"
#include "store/paths.h"

namespace files {

namespace {

namespace fs = std::filesystem;

// Every write of this process checks the revision and replaces the file
// under this lock, so two requests that start from one revision cannot
// both win.
std::mutex& write_lock() {
  // One lock for all projects and paths: a write waits for whichever other write is running. Other
  // processes are not held back by it.
  static std::mutex lock;
  return lock;
}

// Closes the descriptor on every way out of a scope. Copying is barred because a second close
// could hit a number already reused for another file.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Reads up to `limit` bytes; `more` tells whether the file went on.
std::expected<std::string, sys::Error> read_up_to(int fd, std::uint64_t limit, bool& more) {
  std::string out;
  more = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys::Error::last());
    }
    if (n == 0) break;
    // With a limit of 100000 and a longer file, a full first read leaves 34464 bytes of room, so a
    // full second one is cut to that and `more` is set. A file of exactly the limit ends with a
    // read of 0 and leaves `more` false.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) {
      out.append(buffer, static_cast<std::size_t>(limit - out.size()));
      more = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string_view letter(Badge badge) {
  switch (badge) {
    case Badge::Modified:
      return "M";
    case Badge::Added:
      return "A";
    case Badge::Deleted:
      return "D";
    case Badge::Renamed:
      return "R";
    case Badge::Untracked:
      return "??";
    case Badge::Conflicted:
      return "U";
  }
  // Reached only by a value outside the enumerators; without a default case a compiler can warn
  // when a new badge has no letter.
  return "M";
}

std::optional<Badge> badge_of_letter(std::string_view text) {
  // Searches through letter(), so both directions agree; a new badge has to be added to this list
  // as well, or its letter is not recognised.
  for (Badge b : {Badge::Modified, Badge::Added, Badge::Deleted, Badge::Renamed, Badge::Untracked, Badge::Conflicted}) {
    if (letter(b) == text) return b;
  }
  return std::nullopt;
}

std::expected<fs::path, FilesError> Project::path(std::string_view relative) const {
  // The empty path is the project folder itself, which is how list() is asked for the top level.
  if (relative.empty()) return root;
  auto joined = store::SafeRoot{root}.join_for_write(relative);
  if (joined) return *joined;
  if (joined.error().kind == store::PathError::Kind::Symlink) {
    return std::unexpected(FilesError::symbolic_link(std::string(relative)));
  }
  return std::unexpected(FilesError::outside(std::string(relative)));
}

std::expected<TextFile, FilesError> Project::read(std::string_view relative) const {
  auto full = path(relative);
  if (!full) return std::unexpected(full.error());
  const std::string name(relative);
  struct stat st {};
  // Looked at before opening, since opening a named pipe for reading would block until a writer
  // came. A folder is reported as missing too.
  if (::stat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(FilesError::missing(name));
  if (static_cast<std::uint64_t>(st.st_size) > kTextLimit) return std::unexpected(FilesError::too_large(name));
  const int fd = ::open(full->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io(sys::Error::last()));
  FdCloser closer(fd);
  bool more = false;
  auto bytes = read_up_to(fd, kTextLimit, more);
  if (!bytes) return std::unexpected(io(bytes.error()));
  // The file grew past the limit since it was looked at.
  if (more) return std::unexpected(FilesError::too_large(name));
  // The revision has to be taken before the bytes are moved into the result.
  std::string tag = revision(*bytes);
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(FilesError::not_text(name));
  return TextFile{std::move(*bytes), std::move(tag)};
}

std::expected<FileBytes, FilesError> Project::read_bytes(std::string_view relative, std::uint64_t offset,
                                                         std::uint64_t max_len,
                                                         const std::optional<std::string>& known) const {
  auto full = path(relative);
  if (!full) return std::unexpected(full.error());
  struct stat st {};
  if (::stat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(FilesError::missing(std::string(relative)));
  }
  FileBytes out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.revision = byte_revision(out.size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The caller's copy is current: size and revision go back with empty data, and the file is not
  // opened.
  if (known && *known == out.revision) return out;
  // An offset at or past the end is no error; it gives empty data along with the size, so a caller
  // reading in pieces sees that it is done.
  if (max_len == 0 || offset >= out.size) return out;
  const int fd = ::open(full->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io(sys::Error::last()));
  FdCloser closer(fd);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(io(sys::Error::last()));
  // Required by read_up_to() but not looked at here: a part is what was asked for, and `size`
  // tells how much there is. For 100 bytes, offset 40 and max_len 50, data holds bytes 40 to 89.
  bool more = false;
  auto bytes = read_up_to(fd, max_len, more);
  if (!bytes) return std::unexpected(io(bytes.error()));
  out.data = std::move(*bytes);
  return out;
}

std::expected<std::string, FilesError> Project::write(std::string_view relative, std::string_view content,
                                                      std::string_view expected) const {
  auto full = path(relative);
  if (!full) return std::unexpected(full.error());
  // Held from before the present revision is read until the file is replaced; taken any later, two
  // writers could both find the revision they expect.
  std::lock_guard hold(write_lock());
  // The current revision, hashed piece by piece: a large file is never held
  // whole just to be compared.
  std::string current;
  const int fd = ::open(full->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist leaves `current` empty and so matches an empty `expected`.
    // Any other failure has to stop here, or an existing file that cannot be opened would pass for
    // a new one.
    if (errno != ENOENT) return std::unexpected(io(sys::Error::last()));
  } else {
    FdCloser closer(fd);
    // Must give the same tag for the same bytes as revision(), which made the tags that read() and
    // write() handed out.
    RevisionHasher hasher;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(io(sys::Error::last()));
      }
      if (n == 0) break;
      hasher.add(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    current = hasher.tag();
  }
  // Comes before the size check, so a stale writer with too large a text is told of the change.
  // Neither case touches the file.
  if (current != expected) return std::unexpected(FilesError::changed(std::string(relative)));
  if (content.size() > kTextLimit) return std::unexpected(FilesError::too_large(std::string(relative)));
  if (auto written = sys::write_atomic(*full, content); !written) return std::unexpected(io(written.error()));
  return revision(content);
}

std::expected<Listing, FilesError> Project::list(std::string_view relative) const {
  auto full = path(relative);
  if (!full) return std::unexpected(full.error());
  struct stat st {};
  if (::stat(full->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(FilesError::missing(std::string(relative)));
  }
  Listing listing;
  // Makes entry paths relative to the project: "src" and "src//" both give "src/main.c", and the
  // top level gives "main.c".
  const std::string prefix = relative.empty() ? std::string() : without_trailing_slashes(relative) + "/";
  (void)ignore::walk_children(*full, [&](ignore::Child child) {
    std::string name = text::lossy_utf8(child.name);
    // Skipped without ending the walk, and not counted towards the limit.
    if (name == ".git") return true;
    // Tested before adding, so exactly 5000 entries are a whole listing and the next one marks it
    // truncated. Which entries are kept follows the order of the walk, as sorting comes later.
    if (listing.entries.size() >= kListingLimit) {
      listing.truncated = true;
      return false;
    }
    listing.entries.push_back(Entry{name, prefix + name, child.kind == ignore::Kind::Dir});
    return true;
  });
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(listing.entries.size());
  for (auto& e : listing.entries) {
    // Lowered once per entry rather than in each comparison, and before the entry is moved from.
    std::string key = lower_case(e.name);
    keyed.emplace_back(std::move(key), std::move(e));
  }
  // Folders come first, then names without regard to case: folder "zoo", then files "alpha" and
  // "Beta". Names equal but for case, such as "README" and "readme", keep the order of the walk.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.dir != b.second.dir) return a.second.dir;
    return a.first < b.first;
  });
  listing.entries.clear();
  for (auto& [key, e] : keyed) listing.entries.push_back(std::move(e));
  return listing;
}

std::vector<std::string> Project::files(std::size_t limit) const {
  // Bounded: the untracked files of a folder nobody ignored can be many.
  constexpr std::size_t kCap = 64u << 20;
  // With -z, names come unquoted and end in a NUL, so a newline in a name does no harm. The "."
  // keeps to the project folder when the repository begins higher up.
  auto out = internal::project_git(root).output_capped(
      {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "."}, kCap);
  if (!out || !out->success) return {};
  std::string_view text = out->stdout_text;
  if (out->truncated) {
    // Keep whole records only.
    const std::size_t last = text.rfind('\0');
    // If the bytes are a, NUL, b, NUL, lon, the last NUL is at 3 and the first 4 bytes stay; "lon"
    // may be half a name and is dropped.
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) paths.push_back(text::lossy_utf8(text.substr(start, end - start)));
    start = end + 1;
  }
  // Sorted first because unique() only drops neighbours. Git lists a path in a merge conflict once
  // per stage, and the limit is applied last so that it counts distinct paths.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.size() > limit) paths.resize(limit);
  return paths;
}

}  // namespace files
