/*
 * Holds the settings in memory behind one mutex and writes the whole file again on each saved
 * change. Loading reads the file before taking the lock and notes whether it was unusable; the
 * first update then has to keep that file aside before it may replace it. The minimap override
 * sits beside the stored record and takes precedence for the mode alone.
 */
#include "korvale-desktop/desk/settings/settings.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/desk/settings/file_format.h"
#include "korvale-desktop/desk/settings/loaded_store.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::desk::settings {

namespace {

constexpr const char* kLog = "korvale_desktop::desk::settings";
constexpr const char* kFileName = "settings.json";

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps an unusable settings.json beside itself under a name of its own, so
// that the first save does not silently throw away what the user had. A
// hard link keeps it even when it cannot be read; the bytes read at start
// are the fall-back.
std::expected<void, SaveError> keep_aside(const std::filesystem::path& path, const internal::Unusable& unusable) {
  const std::filesystem::path kept = path.parent_path() / fmt::format("{}.unreadable-{}.bak", kFileName, unix_seconds());
  auto said = [&] {
    diag::warn(kLog, "settings.json could not be used; kept aside before saving", {{"kept", kept.string()}});
    return std::expected<void, SaveError>{};
  };
  // The link gives the old file a second name, and the save that follows puts a new file under the
  // first, so the old content stays reachable here.
  if (::link(path.c_str(), kept.c_str()) == 0) return said();
  // Copied at once, since later calls may change errno.
  const int link_error = errno;
  if (link_error == ENOENT) return {};  // gone meanwhile: nothing left to keep
  if (!unusable.bytes) return std::unexpected(SaveError::not_kept(sys::Error::from_errno(link_error, "link")));
  if (auto written = sys::write_private(kept, *unusable.bytes); !written) {
    return std::unexpected(SaveError::not_kept(std::move(written.error())));
  }
  return said();
}

}  // namespace

std::string SaveError::text() const {
  switch (kind_) {
    case Kind::NotLoaded:
      return "settings are not loaded";
    case Kind::NotKept:
      return fmt::format("the unusable settings.json could not be kept: {}", system_.text());
    case Kind::NotWritten:
      return system_.text();
  }
  return system_.text();
}

namespace internal {

// Three outcomes: an error means the file is there but unreadable, an empty result means there is
// none and the defaults are no loss, and bytes are parsed and kept if that fails.
Store read_store(const std::filesystem::path& state_root) {
  Store store{.path = state_root / kFileName, .settings = {}, .unusable = std::nullopt};
  auto bytes = ::store::read_file(store.path);
  if (!bytes) {
    store.unusable = Unusable{};
  } else if (*bytes) {
    if (auto read = file_format::read(**bytes)) {
      store.settings = std::move(*read);
    } else {
      store.unusable = Unusable{.bytes = std::move(**bytes)};
    }
  }
  return store;
}

}  // namespace internal

Store::Store() = default;

Store::Store(const std::filesystem::path& state_root) { load(state_root); }

// Defined here, where internal::Store is complete, because the unique_ptr has to delete it.
Store::~Store() = default;

void Store::load(const std::filesystem::path& state_root) {
  internal::Store read = internal::read_store(state_root);
  std::lock_guard guard(mutex_);
  // The first load wins; a later one drops what it just read.
  if (!store_) store_ = std::make_unique<internal::Store>(std::move(read));
}

Settings Store::get() const {
  std::lock_guard guard(mutex_);
  return store_ ? store_->settings : Settings{};
}

MinimapMode Store::minimap() const {
  std::lock_guard guard(mutex_);
  if (override_) return *override_;
  return store_ ? store_->settings.minimap : MinimapMode::Auto;
}

void Store::set_minimap_override(std::optional<MinimapMode> mode) {
  std::lock_guard guard(mutex_);
  override_ = mode;
}

std::expected<void, SaveError> Store::set_minimap(MinimapMode mode) {
  {
    // The inner block releases the mutex before update takes it again; holding it across that call
    // would deadlock, as std::mutex is not recursive.
    std::lock_guard guard(mutex_);
    if (override_) {
      override_ = mode;
      return {};
    }
  }
  return update([mode](Settings& s) { s.minimap = mode; });
}

std::expected<void, SaveError> Store::update(const std::function<void(Settings&)>& change) {
  std::lock_guard guard(mutex_);
  if (!store_) return std::unexpected(SaveError::not_loaded());
  internal::Store& store = *store_;
  // Runs under the lock, so the callback must not call back into this store. Being applied before
  // the steps that can fail, the change survives a failed save.
  change(store.settings);
  if (store.unusable) {
    if (auto kept = keep_aside(store.path, *store.unusable); !kept) return kept;
    // Cleared only once the copy is kept: a failure is tried again at the next update, and a
    // failed write afterwards makes no second copy.
    store.unusable.reset();
  }
  if (auto written = sys::write_private(store.path, file_format::text(store.settings)); !written) {
    return std::unexpected(SaveError::not_written(std::move(written.error())));
  }
  return {};
}

}  // namespace korvale_desktop::desk::settings
