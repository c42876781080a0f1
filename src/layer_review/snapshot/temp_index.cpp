/*
 * Makes a throwaway folder holding the path of one git index, and copies an existing index into
 * such a path. `make` builds the folder on disk before it constructs the object, so an object that
 * has a folder path owns a real folder, which its destructor removes. `copy_index` keeps no state
 * and either finishes the copy or takes its own partial target away.
 */
#include "layer_review/snapshot/temp_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/sys/fd.h"

namespace layer_review::snapshot_files {
namespace {

// Two snapshots of one process never share an index file.
std::atomic<std::uint32_t> next_index{0};

// One `write` may take fewer bytes than asked, so the pointer and the rest move on by what was
// taken: of 100 bytes with 60 taken, the next call gets the last 40.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

std::expected<TempIndex, sys::Error> TempIndex::make(const std::filesystem::path& root) {
  // Absolute: git runs in the checkout and must find the same file.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  if (ec) {
    return std::unexpected(
        sys::Error::with_detail(ec.value(), fmt::format("could not find the folder {}: {}", root.string(), ec.message())));
  }
  std::string pattern = (absolute / "korvale-snapshot-XXXXXX").string();
  // `mkdtemp` overwrites the X's inside `pattern`, so from here on the string holds the real
  // folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved first, because the formatting calls below may change `errno`.
    const int code = errno;
    return std::unexpected(sys::Error::with_detail(
        code, fmt::format("could not make a private folder in {}: {}", root.string(),
                          std::error_code(code, std::system_category()).message())));
  }
  const std::uint32_t n = next_index.fetch_add(1);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  std::filesystem::path folder(pattern);
  std::filesystem::path file = folder / fmt::format("korvale-snapshot-{}-{}.idx", pid, n);
  return TempIndex(std::move(folder), std::move(file));
}

TempIndex::TempIndex(std::filesystem::path folder, std::filesystem::path file)
    : folder_(std::move(folder)), file_(std::move(file)) {}

TempIndex::TempIndex(TempIndex&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)) {
  // A moved-from path has no promised value. Cleared, it tells the destructor that the folder now
  // belongs to the new object.
  other.folder_.clear();
  other.file_.clear();
}

TempIndex::~TempIndex() {
  if (folder_.empty()) return;
  // The index, git's ".lock" beside it and anything else a failed command
  // left: the folder is ours alone. Errors change nothing for the snapshot.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool copy_index(const std::filesystem::path& source, const std::filesystem::path& target) {
  // `O_NONBLOCK` keeps the open from waiting for a writer when the name is a FIFO, which the check
  // of the open file then refuses.
  sys::Fd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from.valid()) return false;
  struct stat status {};
  if (::fstat(from.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  sys::Fd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Past this point the target is one this call created (`O_EXCL`), so the cleanup below never
  // unlinks a file that was there before.
  if (!to.valid()) return false;
  std::array<char, 65536> buffer{};
  bool copied = true;
  for (;;) {
    const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) copied = false;
    if (got <= 0) break;
    if (!write_all(to.get(), buffer.data(), static_cast<size_t>(got))) {
      copied = false;
      break;
    }
  }
  // Closed by hand because `close` can report a late write error. `release` gives up the
  // descriptor so that it is not closed twice.
  if (copied && ::close(to.release()) != 0) copied = false;
  if (!copied) {
    to.reset();
    ::unlink(target.c_str());
  }
  return copied;
}

}  // namespace layer_review::snapshot_files
