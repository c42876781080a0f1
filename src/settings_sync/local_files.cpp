#include "settings_sync/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "platform/sys/fd.h"
#include "platform/sys/pipe.h"
#include "settings_sync/documents.h"

namespace settings_sync {

namespace fs = std::filesystem;

std::expected<std::map<std::string, fs::path>, std::error_code> local_files(const fs::path& state_dir) {
  std::map<std::string, fs::path> files;
  for (const FixedDoc& doc : kFixedDocs) {
    std::error_code ec;
    const fs::path path = state_dir / doc.file;
    if (fs::is_regular_file(path, ec)) files.emplace(doc.name, path);
  }
  std::error_code ec;
  fs::directory_iterator it(state_dir / kArrangementFolder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.ends_with(".json")) continue;
    const std::string id = file.substr(0, file.size() - 5);
    // The id's alphabet is ASCII, so a name that is not UTF-8 never passes.
    if (is_arrangement_id(id)) files.emplace(std::string(kArrangementPrefix) + id, it->path());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
  return files;
}

std::uint64_t modified_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (st.st_mtim.tv_sec < 0 || st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  const auto millis = static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  if (seconds > (kMax - millis) / 1000) return kMax;
  return seconds * 1000 + millis;
}

std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::error_code(errno, std::generic_category()));
  auto bytes = sys::read_all(fd.get());
  if (!bytes) return std::unexpected(std::error_code(bytes.error().code(), std::generic_category()));
  return std::move(*bytes);
}

}  // namespace settings_sync
