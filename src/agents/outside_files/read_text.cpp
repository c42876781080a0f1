/*
 * Reads a whole regular file through one descriptor, testing the type after opening so that the
 * file tested is the file read.
 */
#include "agents/outside_files/read_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/fd.h"

namespace agents::outside_files {

namespace {

FileText failed(int error) {
  FileText out;
  out.state = error == ENOENT ? FileText::State::Missing : FileText::State::Unreadable;
  out.error = error;
  return out;
}

}  // namespace

FileText read_text(const std::filesystem::path& path) {
  // c_str() would end at an embedded NUL, and open would then act on a shorter, different path.
  if (path.native().find('\0') != std::string::npos) return failed(EINVAL);
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(EINVAL);
  FileText out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal arriving before any data was read is no failure, so the read is repeated.
      if (errno == EINTR) continue;
      // Text gathered so far is dropped; a caller gets the whole file or none of it.
      return failed(errno);
    }
    if (n == 0) break;
    out.text.append(buffer, static_cast<size_t>(n));
  }
  out.state = FileText::State::Text;
  return out;
}

}  // namespace agents::outside_files
