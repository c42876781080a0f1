/*
 * Copies a data folder entry by entry, flushes its folder names to disk and can empty a folder
 * again. The visitor from copy_tree handles one walked entry per call: it makes the missing
 * parents, then recreates a link or copies a regular file, and adds the result to the caller's
 * Copied. The helpers return errno values, with 0 for success, and the visitor turns the first
 * nonzero one into the message that ends the copy. File contents are flushed one by one, but the
 * names only by flush_folders, which has to run after the whole copy.
 */
#include "korvale-desktop/desk/data_move/mover/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/sys/fd.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Makes the folders of `relative` in `target` that are missing, each with
// the permissions of its counterpart in `from`. Returns errno or 0.
int make_parents(const fs::path& from, const fs::path& target, const fs::path& relative) {
  fs::path inner;
  // For "a/b/c.txt" the loop handles "a", then "a/b"; an entry at the top has an empty parent and
  // makes nothing.
  for (const auto& part : relative.parent_path()) {
    inner /= part;
    const fs::path made = target / inner;
    struct stat existing {};
    // With lstat, a link standing where a folder is needed gives ENOTDIR instead of leading the
    // copy elsewhere.
    if (::lstat(made.c_str(), &existing) == 0) {
      if (!S_ISDIR(existing.st_mode)) return ENOTDIR;
      continue;
    }
    struct stat original {};
    // The mask drops the file type bits, so 040750 becomes 0750. If the original can't be read,
    // the copy is open to its owner only.
    const mode_t mode = ::lstat((from / inner).c_str(), &original) == 0 ? (original.st_mode & 07777) : 0700;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    // mkdir's mode passes through the umask; the copy keeps the original's.
    if (::chmod(made.c_str(), mode) != 0) return errno;
  }
  return 0;
}

int copy_link(const fs::path& source, const fs::path& destination) {
  std::vector<char> text(4096);
  for (;;) {
    const ssize_t got = ::readlink(source.c_str(), text.data(), text.size());
    if (got < 0) return errno;
    // readlink cuts a long text off without an error, so a result that fills the buffer may be
    // incomplete. Only a shorter one is used; otherwise the buffer doubles, 4096 to 8192 and so
    // on.
    if (static_cast<size_t>(got) < text.size()) {
      const std::string link(text.data(), static_cast<size_t>(got));
      return ::symlink(link.c_str(), destination.c_str()) == 0 ? 0 : errno;
    }
    text.resize(text.size() * 2);
  }
}

// Copies the content and permissions; `bytes` gets what was written.
int copy_file(const fs::path& source, const fs::path& destination, std::uint64_t& bytes) {
  sys::Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return errno;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  // O_EXCL makes an existing destination fail with EEXIST instead of being overwritten. 0600 keeps
  // the content private until the real mode is set after the last write.
  sys::Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return errno;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    // write may take less than it is given: if 40000 of 65536 bytes are accepted, the next round
    // writes the other 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
    bytes += static_cast<std::uint64_t>(got);
  }
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return errno;
  if (::fsync(out.get()) != 0) return errno;
  return 0;
}

}  // namespace

Visitor copy_tree(const fs::path& from, const fs::path& target, Copied& copied) {
  // The paths are captured by value but `copied` by reference, so it must outlive the visitor.
  return [from, target, &copied](const Entry& entry) {
    if (copied.error) return false;
    // Stays 0 for a link, which counts as a file in the tally but adds no bytes.
    std::uint64_t bytes = 0;
    int failed = make_parents(from, target, entry.relative);
    if (failed == 0) {
      failed = entry.type == fs::file_type::symlink
                   ? copy_link(from / entry.relative, target / entry.relative)
                   : copy_file(from / entry.relative, target / entry.relative, bytes);
    }
    if (failed != 0) {
      copied.error = fmt::format("{} was not copied: {}", entry.relative.string(), errno_text(failed));
      return false;
    }
    ++copied.tally.files;
    copied.tally.bytes += bytes;
    return true;
  };
}

std::optional<std::string> flush_folders(const fs::path& root) {
  sys::Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) {
    return fmt::format("{} was not flushed: {}", root.string(), errno_text(errno));
  }
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code stat_error;
    if (fs::symlink_status(it->path(), stat_error).type() != fs::file_type::directory) continue;
    if (auto failed = flush_folders(it->path())) return failed;
  }
  // A listing that breaks off ends the loop as well, with folders possibly left unflushed, so it
  // is reported as a failure.
  if (ec) return fmt::format("{} was not flushed: {}", root.string(), ec.message());
  return std::nullopt;
}

void empty_folder(const fs::path& folder) {
  std::error_code ec;
  // The names are gathered first, because deleting entries during the listing leaves open which
  // ones the iterator still returns.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    std::error_code ignored;
    const auto link = fs::symlink_status(entry, ignored);
    if (link.type() == fs::file_type::directory) {
      fs::remove_all(entry, ignored);  // never follows the links inside
    } else {
      fs::remove(entry, ignored);  // a file, or a link itself (to a folder too)
    }
  }
}

}  // namespace korvale_desktop::desk::data_move
