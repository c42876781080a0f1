#include "platform/sys/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/errors/try.h"

namespace sys {

namespace {

// Room is reserved a file's size ahead, within these bounds: few reservations
// for a long journal, little unused space for a short one.
constexpr uint64_t kLeastRoom = 64 << 10;
constexpr uint64_t kMostRoom = 1 << 20;

}  // namespace

Result<AppendFile> AppendFile::open(const std::filesystem::path& path, uint64_t keep, Room room) {
  // Reserved room lies past the records, where O_APPEND would write.
  const int flags = room == Room::Reserved ? O_WRONLY : O_WRONLY | O_APPEND;
  auto fd = TRY(open_file(path.string(), flags));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::last("stat " + path.string()));
  AppendFile file(std::move(fd), path, static_cast<uint64_t>(st.st_size), room);
  if (file.size_ > keep) {
    TRY(file.cut(keep));
    TRY(file.sync());
  }
  return file;
}

AppendFile::~AppendFile() { give_back_room(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      size_(other.size_),
      end_(other.end_),
      room_(other.room_),
      can_reserve_(other.can_reserve_),
      broken_(other.broken_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    give_back_room();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    size_ = other.size_;
    end_ = other.end_;
    room_ = other.room_;
    can_reserve_ = other.can_reserve_;
    broken_ = other.broken_;
  }
  return *this;
}

Result<void> AppendFile::append(std::string_view bytes) {
  if (broken_) return std::unexpected(Error::other("the file ends in a partial record"));
  if (room_ == Room::Reserved && can_reserve_) reserve(bytes.size());
  const uint64_t before = size_;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = room_ == Room::Reserved
                          ? ::pwrite(fd_.get(), bytes.data() + written, bytes.size() - written,
                                     static_cast<off_t>(before + written))
                          : ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Error error = n < 0 ? Error::last("write " + path_.string())
                                : Error::with_detail(EIO, "write " + path_.string() + ": nothing was written");
      size_ = before + written;
      end_ = std::max(end_, size_);
      if (written > 0 && !cut(before)) broken_ = true;
      return std::unexpected(error);
    }
    written += static_cast<size_t>(n);
  }
  size_ = before + written;
  end_ = std::max(end_, size_);
  return {};
}

Result<void> AppendFile::sync() {
  while (::fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return std::unexpected(Error::last("fdatasync " + path_.string()));
  }
  return {};
}

Result<void> AppendFile::cut(uint64_t size) {
  if (size > size_) return std::unexpected(Error::invalid_input("cannot cut a file longer"));
  while (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return std::unexpected(Error::last("truncate " + path_.string()));
  }
  size_ = size;
  end_ = size;
  return {};
}

void AppendFile::reserve(uint64_t bytes) {
  if (size_ + bytes <= end_) return;
  const uint64_t room = std::max(bytes, std::clamp(size_, kLeastRoom, kMostRoom));
  const uint64_t from = end_;
  const uint64_t to = size_ + room;
  int result = 0;
  while ((result = ::fallocate(fd_.get(), 0, static_cast<off_t>(from), static_cast<off_t>(to - from))) != 0 &&
         errno == EINTR) {
  }
  if (result == 0) {
    end_ = to;
    return;
  }
  // This file system cannot reserve: from now on the appends grow the file.
  if (errno == EOPNOTSUPP) can_reserve_ = false;
  // Otherwise (a full disk, say) this append grows the file itself, as far
  // as it can; a reservation that failed part way may have kept some room.
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0) end_ = std::max(end_, static_cast<uint64_t>(st.st_size));
}

void AppendFile::give_back_room() {
  if (!fd_.valid() || end_ <= size_) return;
  // Nothing to report to: a room left behind reads as the end all the same.
  while (::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0 && errno == EINTR) {
  }
  end_ = size_;
}

}  // namespace sys
