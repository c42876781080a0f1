#include "korvaled/bridges/host_port/tool_start_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/error.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvaled::bridges {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;

std::string said(const fs::path& path, std::string_view what) {
  return store::display(path) + ": " + std::string(what);
}

Error failed(const fs::path& path, std::string_view what) { return Error::io(said(path, what)); }
Error refused(const fs::path& path, std::string_view what) { return Error::refused(said(path, what)); }

// The folder made when missing; refused when anything else stands there or
// it belongs to another user; made owner-only when it was not.
std::expected<void, Error> private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return std::unexpected(failed(path, sys::Error::last().message()));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(failed(path, sys::Error::last().message()));
  if (S_ISLNK(st.st_mode)) return std::unexpected(refused(path, "is a symbolic link"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(refused(path, "is not a folder"));
  if (st.st_uid != ::geteuid()) return std::unexpected(refused(path, "belongs to another user"));
  if ((st.st_mode & 07777) != kFolderMode && ::chmod(path.c_str(), kFolderMode) != 0) {
    return std::unexpected(failed(path, sys::Error::last().message()));
  }
  return {};
}

// Whether the file is a regular file (not a link) of mode 0600 holding
// exactly `text`.
bool holds(const fs::path& path, std::string_view text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != sys::kPrivateMode) {
    return false;
  }
  if (static_cast<size_t>(st.st_size) != text.size()) return false;
  auto content = store::read_file(path);
  return content && *content && **content == text;
}

}  // namespace

ToolStartFiles::ToolStartFiles(fs::path folder, std::string_view path_entry)
    : folder_(std::move(folder)), files_(pty::start_files::keeping_on_path(path_entry)) {}

std::expected<fs::path, Error> ToolStartFiles::ensure() {
  std::lock_guard lock(mutex_);
  TRY(private_folder(folder_));
  for (const auto& sub : pty::start_files::folders()) {
    TRY(private_folder(folder_ / sub));
  }
  for (const auto& file : files_) {
    const fs::path path = folder_ / file.name;
    if (holds(path, file.text)) continue;
    // The new file takes the place of whatever entry stood there, a link
    // included, without writing through it.
    if (auto written = sys::write_private(path, file.text); !written) {
      return std::unexpected(failed(path, written.error().text()));
    }
  }
  return folder_;
}

}  // namespace korvaled::bridges
