#include "settings_sync/backups.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/sys/atomic_file.h"

namespace account::sync {

namespace fs = std::filesystem;

std::expected<fs::path, SyncError> keep_aside(const fs::path& state_dir, std::string_view name, std::string_view what,
                                              std::uint64_t stamp, std::string_view bytes) {
  std::string stem(name);
  std::replace(stem.begin(), stem.end(), ':', '-');
  const fs::path folder = state_dir / kBackupFolder;
  fs::path path = folder / fmt::format("{}.{}-{}.json", stem, what, stamp);
  for (int n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) break;
    path = folder / fmt::format("{}.{}-{}-{}.json", stem, what, stamp, n);
  }
  if (auto written = sys::write_private(path, bytes); !written) {
    return std::unexpected(SyncError::local(written.error().text()));
  }
  return path;
}

}  // namespace account::sync
