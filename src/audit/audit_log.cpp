/*
 * Keeps an append-only log file with one record per line, each made from the next sequence number
 * and the hash of the record before it. Opening cuts off an unfinished last line, then searches
 * backwards for the last readable record to learn where the chain goes on. Appending writes and
 * syncs a line first and only then advances the size, number and hash in memory, all under one
 * mutex.
 */
#include "audit/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "platform/sys/folders.h"

namespace audit {
namespace {

sys::Error last_error() { return sys::Error::last(); }

std::expected<std::string, sys::Error> read_at(int fd, uint64_t offset, size_t size) {
  std::string out(size, '\0');
  size_t done = 0;
  // pread may return fewer bytes than asked for, so it is repeated until the range is full. At the
  // end of the file the loop stops early and the result is shorter than size.
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

// Offset just past the last "\n" before `size`, 0 when there is none.
std::expected<uint64_t, sys::Error> end_of_last_line(int fd, uint64_t size) {
  constexpr uint64_t kChunk = 64 * 1024;
  uint64_t end = size;
  // Reads back in chunks of up to 64 KiB, so the work depends on the length of the unfinished tail
  // and not on the whole file. For the 10 bytes "abcdef\nxyz" the newline is at 6 and the result
  // is 7.
  while (end > 0) {
    const uint64_t start = end > kChunk ? end - kChunk : 0;
    auto bytes = read_at(fd, start, static_cast<size_t>(end - start));
    if (!bytes) return std::unexpected(bytes.error());
    const size_t newline = bytes->rfind('\n');
    if (newline != std::string::npos) return start + newline + 1;
    end = start;
  }
  return 0;
}

// The defaults describe a log without any record: the first one gets number 1 and kZeroHash as its
// previous hash.
struct Continuation {
  uint64_t next_seq = 1;
  std::string prev{kZeroHash};
};

// Finds the last well-formed record among the complete lines before `end`,
// reading backwards a window at a time.
std::expected<Continuation, sys::Error> find_continuation(int fd, uint64_t end) {
  // end must be 0 or lie just past a newline, which is what end_of_last_line returns.
  uint64_t window = 64 * 1024;
  while (end > 0) {
    const uint64_t start = end > window ? end - window : 0;
    auto bytes = read_at(fd, start, static_cast<size_t>(end - start));
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text = *bytes;
    size_t first_line = 0;
    if (start > 0) {
      // The window may start mid-line: that line is looked at with the
      // next window.
      const size_t newline = text.find('\n');
      // In the second case the only newline is the window's last byte, so the window holds no
      // whole line. end could not move back, and only a larger window lets the loop make progress.
      if (newline == std::string_view::npos || newline + 1 == text.size()) {
        window *= 2;  // one line longer than the window
        continue;
      }
      first_line = newline + 1;
    }
    std::string_view lines = text.substr(first_line);
    while (!lines.empty()) {
      // lines ends in a newline on every pass, since the cut at the bottom of the loop keeps the
      // newline of the line before.
      lines.remove_suffix(1);  // its "\n"
      const size_t begin = lines.rfind('\n');
      const std::string_view line = begin == std::string_view::npos ? lines : lines.substr(begin + 1);
      // Lines that read_link does not accept are passed over, so numbering goes on from the last
      // accepted one: after seq 7 the next is 8.
      if (auto link = read_link(line)) return Continuation{link->seq + 1, std::move(link->hash)};
      lines = begin == std::string_view::npos ? std::string_view{} : lines.substr(0, begin + 1);
    }
    // The next window ends where this one's first whole line began, so a line cut by the window's
    // start is read again in full. When start is 0, end becomes 0 and the search is over.
    end = start + first_line;
  }
  return Continuation{};
}

}  // namespace

std::string Error::text() const {
  return fmt::format("{}: {}", kind == Kind::Open ? "audit log not opened" : "audit record not written",
                     cause.message());
}

// Held through a pointer because a mutex cannot be moved, while AuditLog can. The destructor
// closes the descriptor, so the early returns in open need no cleanup of their own.
struct AuditLog::State {
  std::filesystem::path path;
  int fd = -1;
  mutable std::mutex mutex;
  uint64_t size = 0;  // bytes of whole records in the file
  uint64_t next_seq = 1;
  std::string prev;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

AuditLog::AuditLog(std::unique_ptr<State> state) : state_(std::move(state)) {}
AuditLog::AuditLog(AuditLog&&) noexcept = default;
AuditLog& AuditLog::operator=(AuditLog&&) noexcept = default;
AuditLog::~AuditLog() = default;

std::expected<AuditLog, Error> AuditLog::open(const std::filesystem::path& path) {
  const auto fail = [](sys::Error cause) { return std::unexpected(Error{Error::Kind::Open, std::move(cause)}); };

  // A bare file name has no parent path, and then there is no folder to make.
  if (path.has_parent_path()) {
    if (auto made = sys::make_folders(path.parent_path(), sys::kPrivateFolderMode); !made) return fail(made.error());
  }

  auto state = std::make_unique<State>();
  state->path = path;
  state->fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (state->fd < 0) return fail(last_error());

  struct stat st {};
  if (::fstat(state->fd, &st) != 0) return fail(last_error());
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  // This has to come before find_continuation, which relies on the text ending in a newline.
  auto whole = end_of_last_line(state->fd, size);
  if (!whole) return fail(whole.error());
  if (*whole != size) {
    // A crash mid-append left part of a line: it never became a record.
    if (::ftruncate(state->fd, static_cast<off_t>(*whole)) != 0 || ::fdatasync(state->fd) != 0) {
      return fail(last_error());
    }
  }
  state->size = *whole;

  auto continuation = find_continuation(state->fd, state->size);
  if (!continuation) return fail(continuation.error());
  state->next_seq = continuation->next_seq;
  state->prev = std::move(continuation->prev);
  return AuditLog(std::move(state));
}

std::expected<Record, Error> AuditLog::append(Action action, int64_t time_ms) {
  // Held from taking the number until the sync is done, so concurrent callers get consecutive
  // numbers and each record links to the line just before it.
  std::lock_guard lock(state_->mutex);
  Record record = make_record(state_->next_seq, time_ms, std::move(action), state_->prev);
  const std::string bytes = record.line + "\n";

  std::optional<sys::Error> failure;
  size_t written = 0;
  // write may take only part of the line, so the rest is sent in further calls.
  while (written < bytes.size()) {
    const ssize_t n = ::write(state_->fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = last_error();
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (!failure && ::fdatasync(state_->fd) != 0) failure = last_error();
  if (failure) {
    // Take back whatever part of the line reached the file, so the next
    // record follows the last whole one.
    if (written > 0) (void)::ftruncate(state_->fd, static_cast<off_t>(state_->size));
    return std::unexpected(Error{Error::Kind::Write, std::move(*failure)});
  }

  // Reached only after both write and sync succeeded. After a failure these stay as they were, and
  // the next append uses the same number and previous hash again.
  state_->size += bytes.size();
  state_->next_seq += 1;
  state_->prev = record.hash;
  return record;
}

uint64_t AuditLog::next_seq() const {
  std::lock_guard lock(state_->mutex);
  return state_->next_seq;
}

// Needs no lock, because the path is set in open and not changed afterwards.
const std::filesystem::path& AuditLog::path() const { return state_->path; }

}  // namespace audit
