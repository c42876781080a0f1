#include "platform/sys/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace sys {
namespace {

std::atomic<uint64_t> temp_counter{0};

// A pid and counter can meet a temporary file left by a crashed process
// that had the same pid; such a name is skipped, never reused or deleted.
constexpr int kCreateAttempts = 16;

// Renames refused for a moment (a virus scanner or indexer holding the
// target) are tried again; everything else is final at once.
constexpr int kRenameAttempts = 8;

struct Split {
  std::filesystem::path folder;  // "." for a bare name
  std::string name;
};

// The folder and the final name of the target, seen the way a path is read
// component by component: trailing separators and "." components make no
// difference, and a final ".." names no file.
std::expected<Split, Error> split_target(const std::filesystem::path& target) {
  const std::string& s = target.native();
  const bool absolute = !s.empty() && s.front() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    i = j + 1;
  }
  if (s.empty() || (absolute && parts.empty())) {
    return std::unexpected(Error::invalid_input("path has no parent directory"));
  }
  if (parts.empty() || parts.back() == "..") {
    return std::unexpected(Error::invalid_input("path has no file name"));
  }
  Split out;
  out.name = parts.back();
  parts.pop_back();
  std::filesystem::path folder = absolute ? std::filesystem::path("/") : std::filesystem::path();
  for (const auto& p : parts) folder /= p;
  out.folder = folder.empty() ? std::filesystem::path(".") : folder;
  return out;
}

std::expected<void, Error> write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::last());
    }
    if (n == 0) return std::unexpected(Error::with_detail(EIO, "failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, Error> sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(Error::last());
  }
  return {};
}

bool rename_may_pass_later(int err) {
  // Permission denied and busy, and the two raw codes other platforms use
  // for a file held open by somebody else.
  return err == EACCES || err == EPERM || err == EBUSY || err == 5 || err == 32;
}

std::expected<void, Error> rename_with_retries(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto pause = std::chrono::milliseconds(5);
  int err = 0;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
    if (!rename_may_pass_later(err) || attempt == kRenameAttempts) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  return std::unexpected(Error::from_errno(err));
}

std::expected<void, Error> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::last());
  auto synced = sync(fd);
  ::close(fd);
  return synced;
}

}  // namespace

Result<AtomicStream> AtomicStream::open(const std::filesystem::path& target, const AtomicWrite& how) {
  const std::optional<mode_t>& mode = how.mode;
  if (target.native().find('\0') != std::string::npos) return std::unexpected(Error::nul_in_path());
  auto split = TRY(split_target(target));
  const std::string prefix = "." + text::lossy_utf8(split.name) + ".tmp-" + std::to_string(::getpid()) + "-";
  std::filesystem::path temporary = split.folder / (prefix + std::to_string(temp_counter.fetch_add(1)));

  if (how.folder_mode) {
    TRY(make_folders(split.folder, *how.folder_mode));
  } else {
    std::error_code made;
    std::filesystem::create_directories(split.folder, made);
    if (made) return std::unexpected(Error::from(made));
  }

  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd >= 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST || attempt == kCreateAttempts) return std::unexpected(Error::from_errno(err));
    temporary = split.folder / (prefix + std::to_string(temp_counter.fetch_add(1)));
  }

  AtomicStream stream;
  stream.fd_.reset(fd);
  stream.temporary_ = std::move(temporary);
  stream.folder_ = std::move(split.folder);
  stream.name_ = std::move(split.name);
  stream.before_rename_ = how.before_rename;
  // The umask may have narrowed the mode further; set it exactly, and before
  // any byte of the contents is in the file.
  if (mode && ::fchmod(stream.fd_.get(), *mode) != 0) return std::unexpected(Error::last());
  return stream;
}

AtomicStream::AtomicStream(AtomicStream&& other) noexcept
    : fd_(std::move(other.fd_)),
      temporary_(std::move(other.temporary_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      before_rename_(std::move(other.before_rename_)) {
  other.temporary_.clear();
}

AtomicStream::~AtomicStream() {
  fd_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void> AtomicStream::append(std::string_view bytes) { return write_whole(fd_.get(), bytes); }

Result<void> AtomicStream::commit() {
  TRY(sync(fd_.get()));
  fd_.reset();
  if (before_rename_) before_rename_(temporary_);
  TRY(rename_with_retries(temporary_, folder_ / name_));
  temporary_.clear();
  return sync_folder(folder_);
}

std::expected<void, Error> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        const AtomicWrite& how) {
  auto stream = TRY(AtomicStream::open(target, how));
  TRY(stream.append(bytes));
  return stream.commit();
}

}  // namespace sys
