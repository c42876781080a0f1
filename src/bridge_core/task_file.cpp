#include "bridge_core/task_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "store/atomic.h"
#include "store/file_io.h"

namespace bridge_core::tasks {
namespace {

// A name beside the file that nothing else uses yet.
std::filesystem::path aside_name(const std::filesystem::path& path, uint64_t now_secs) {
  const std::string stem = path.filename().string() + ".unreadable-" + std::to_string(now_secs);
  for (unsigned n = 0;; ++n) {
    auto candidate = path.parent_path() / (stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".bak");
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) || n >= 1000) return candidate;
  }
}

}  // namespace

std::string to_text(const TaskStore& store) { return json::write_pretty(store); }

std::expected<TaskStore, json::Error> from_text(std::string_view text) { return json::read<TaskStore>(text); }

std::expected<Loaded, std::string> load_file(const std::filesystem::path& path, uint64_t now_secs) {
  Loaded loaded;
  auto bytes = store::read_file(path);
  if (bytes && !*bytes) return loaded;  // no file yet
  if (bytes) {
    auto store = from_text(**bytes);
    if (store) {
      loaded.store = std::move(*store);
      return loaded;
    }
    loaded.problem = store.error().text();
  } else {
    loaded.problem = bytes.error().text();
  }
  const auto aside = aside_name(path, now_secs);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    return std::unexpected("could not move the unreadable tasks file " + path.string() + " aside (" + ec.message() +
                           "): " + *loaded.problem);
  }
  loaded.set_aside = aside;
  return loaded;
}

std::expected<void, std::string> save_file(const std::filesystem::path& path, const TaskStore& store) {
  auto written = store::write_atomic(path, to_text(store));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace bridge_core::tasks
