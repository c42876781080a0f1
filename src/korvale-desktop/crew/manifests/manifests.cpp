/*
 * Keeps the list of agent manifests in force: the built-in ones, patched by a verified remote
 * configuration when there is one. start installs the cached document first and then leaves a
 * thread to call refresh, which fetches, verifies and compares serials before it installs and
 * caches a newer document. The list and its configuration change together under mutex_, while
 * stop_mutex_ and stop_cv_ serve only to end the thread.
 */
#include "korvale-desktop/crew/manifests/manifests.h"

#include <algorithm>

#include "account/client.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"
#include "store/file_io.h"

namespace korvale_desktop::crew::manifests {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::remote_cfg";

struct Applied {
  Manifests list;
  std::optional<remote_config::RemoteConfig> config;
};

// Without a configuration, patched gets a null pointer and the built-in manifests result. Problems
// are logged and do not fail the call, so a skipped patch does not hold back the others. The
// configuration is moved out only at the end, because patched reads it through a pointer.
Applied applied(std::optional<remote_config::RemoteConfig> config) {
  remote_config::Applied made = remote_config::patched(config ? &*config : nullptr);
  if (made.built_in_error) {
    diag::error(kTarget, "built-in agent manifests are invalid", {{"error", *made.built_in_error}});
  }
  for (const auto& [adapter, why] : made.skipped) {
    diag::warn(kTarget, "remote config patch skipped", {{"adapter", adapter}, {"error", why}});
  }
  return {std::make_shared<const std::vector<agents::manifest::Manifest>>(std::move(made.manifests)),
          std::move(config)};
}

// For " ab\n" the first kept index is 1 and the last is 2, so two characters are copied. Text of
// nothing but whitespace gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

Manifests built_in() {
  // The same for the whole run: this build's manifests, read once.
  static const Manifests list = applied(std::nullopt).list;
  return list;
}

// The result points into the list, so it is valid only while something still holds that list. An
// unknown id gives null.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id) {
  auto it = std::ranges::find(*list, id, &agents::manifest::Manifest::id);
  return it == list->end() ? nullptr : &*it;
}

Manifests manifests_of(const InForce* in_force) { return in_force ? in_force->manifests() : built_in(); }

std::filesystem::path cache_path(const std::filesystem::path& state_root) { return state_root / "remote-config.cfg1"; }

InForce::InForce() : list_(built_in()) {}

// The flag is set under the mutex so that the thread cannot test it and then miss the wake-up. A
// refresh under way is not interrupted, so the join waits for it to end.
InForce::~InForce() {
  {
    std::lock_guard held(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (refresher_.joinable()) refresher_.join();
}

Manifests InForce::manifests() const {
  std::shared_lock held(mutex_);
  return list_;
}

// No configuration and a kind that is not paused both give nullopt. The text is returned as a
// copy, since install may replace the configuration once the lock is gone.
std::optional<std::string> InForce::paused(std::string_view kind) const {
  std::shared_lock held(mutex_);
  if (!config_) return std::nullopt;
  auto it = config_->paused.find(kind);
  if (it == config_->paused.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> InForce::serial() const {
  std::shared_lock held(mutex_);
  if (!config_) return std::nullopt;
  return config_->serial;
}

// Both members change under one exclusive lock, so a reader does not see the list half exchanged.
// Passing nullopt goes back to the built-in manifests.
void InForce::install(std::optional<remote_config::RemoteConfig> config) {
  Applied next = applied(std::move(config));  // outside the lock: it parses
  std::unique_lock held(mutex_);
  list_ = std::move(next.list);
  config_ = std::move(next.config);
}

void InForce::keep_refreshing(const std::string& cloud_url, const std::filesystem::path& cache) {
  const account::Client client = account::Client::with_redirects(cloud_url, build_info::version(), 10);
  std::unique_lock lock(stop_mutex_);
  while (!stopping_) {
    // Released during the refresh, so the destructor can set the flag while a fetch is running.
    lock.unlock();
    refresh(client, cache, signing::Keyring::built_in());
    lock.lock();
    // True means stopping; false means kEvery has passed and the next refresh is due.
    if (stop_cv_.wait_for(lock, kEvery, [&] { return stopping_; })) return;
  }
}

// The cache is installed before the thread starts, so the first refresh already compares against
// the cached serial. A later call installs the cache again but starts no second thread.
void InForce::start(const std::filesystem::path& state_root, const std::optional<std::string>& cloud_url,
                    const signing::Keyring& keyring) {
  const std::filesystem::path cache = cache_path(state_root);
  std::optional<remote_config::RemoteConfig> cached;
  if (auto bytes = store::read_file(cache); bytes && *bytes) {
    // The cached text is verified again before use, and the newline that refresh adds when saving
    // is trimmed off first.
    auto verified = remote_config::verify(trimmed(**bytes), keyring);
    if (verified) {
      cached = std::move(*verified);
    } else {
      diag::warn(kTarget, "cached remote config ignored", {{"error", verified.error()}});
    }
  }
  install(std::move(cached));
  if (!cloud_url || refresher_.joinable()) return;
  try {
    refresher_ = sys::spawn_thread("remote-config", [this, url = *cloud_url, cache] { keep_refreshing(url, cache); });
  } catch (const std::system_error&) {
    diag::warn(kTarget, "remote config refresh not started", {{"error", "the thread could not be started"}});
  }
}

Refreshed InForce::refresh(const account::Client& client, const std::filesystem::path& cache,
                           const signing::Keyring& keyring) {
  auto text = client.document(kPath);
  if (!text) {
    diag::info(kTarget, "remote config not fetched", {{"error", text.error().message()}});
    return Refreshed::NotFetched;
  }
  auto config = remote_config::verify(*text, keyring);
  if (!config) {
    diag::warn(kTarget, "remote config refused", {{"error", config.error()}});
    return Refreshed::Refused;
  }
  // A replayed older document never undoes a newer one. The same one comes
  // back at every refresh; an older one is worth a note.
  if (const auto current = serial(); current && config->serial <= *current) {
    // With serial 7 in force, 7 is passed over silently, 6 is passed over with a warning, and 8
    // goes on to be installed. With no configuration in force, any verified serial is taken.
    if (config->serial < *current) {
      diag::warn(kTarget, "remote config ignored: it is older than the one in force",
                 {{"serial", config->serial}, {"in_force", *current}});
    }
    return Refreshed::NotNewer;
  }
  // Both values are copied out here because the next install moves the configuration away.
  const std::string document = config->document;
  const std::uint64_t taken = config->serial;
  install(std::move(*config));
  // A failed save only warns: the new configuration stays in force for this run, but the next
  // start will not find it in the cache.
  if (auto saved = sys::write_private(cache, document + "\n"); !saved) {
    diag::warn(kTarget, "remote config not cached", {{"error", saved.error().text()}});
  }
  diag::info(kTarget, "remote config taken", {{"serial", taken}});
  return Refreshed::Taken;
}

}  // namespace korvale_desktop::crew::manifests
