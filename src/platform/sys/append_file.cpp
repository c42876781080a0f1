#include "platform/sys/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors/try.h"

namespace sys {

Result<AppendFile> AppendFile::open(const std::filesystem::path& path, uint64_t keep) {
  auto fd = TRY(open_file(path.string(), O_WRONLY | O_APPEND));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::last("stat " + path.string()));
  AppendFile file(std::move(fd), path, static_cast<uint64_t>(st.st_size));
  if (file.size_ > keep) {
    TRY(file.cut(keep));
    TRY(file.sync());
  }
  return file;
}

Result<void> AppendFile::append(std::string_view bytes) {
  if (broken_) return std::unexpected(Error::other("the file ends in a partial record"));
  const uint64_t before = size_;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Error error = n < 0 ? Error::last("write " + path_.string())
                                : Error::with_detail(EIO, "write " + path_.string() + ": nothing was written");
      size_ = before + written;
      if (written > 0 && !cut(before)) broken_ = true;
      return std::unexpected(error);
    }
    written += static_cast<size_t>(n);
  }
  size_ = before + written;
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
  return {};
}

}  // namespace sys
