#include "korvale-desktop/crew/manifests/manifests.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "account/client.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"
#include "store/file_io.h"

namespace korvale_desktop::crew::manifests {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::remote_cfg";

struct InForce {
  Manifests list;
  std::optional<remote_config::RemoteConfig> config;
};

struct Cell {
  std::shared_mutex mutex;
  std::optional<InForce> in_force;  // none until the first install
};

Cell& cell() {
  static Cell* held = new Cell;  // outlives every thread at exit
  return *held;
}

InForce applied(std::optional<remote_config::RemoteConfig> config) {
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

// Reads under the shared lock, installing the built-in manifests first.
template <typename Fn>
auto read(Fn&& fn) {
  Cell& c = cell();
  {
    std::shared_lock held(c.mutex);
    if (c.in_force) return fn(*c.in_force);
  }
  std::unique_lock held(c.mutex);
  if (!c.in_force) c.in_force = applied(std::nullopt);
  return fn(*c.in_force);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

[[noreturn]] void keep_refreshing(const std::string& cloud_url, const std::filesystem::path& cache) {
  const account::Client client = account::Client::with_redirects(cloud_url, build_info::version(), 10);
  for (;;) {
    refresh(client, cache, signing::Keyring::built_in());
    std::this_thread::sleep_for(kEvery);
  }
}

}  // namespace

Manifests manifests() {
  return read([](const InForce& f) { return f.list; });
}

const agents::manifest::Manifest* find(const Manifests& list, std::string_view id) {
  auto it = std::ranges::find(*list, id, &agents::manifest::Manifest::id);
  return it == list->end() ? nullptr : &*it;
}

std::optional<std::string> paused(std::string_view kind) {
  return read([kind](const InForce& f) -> std::optional<std::string> {
    if (!f.config) return std::nullopt;
    auto it = f.config->paused.find(kind);
    if (it == f.config->paused.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::uint64_t> serial() {
  return read([](const InForce& f) -> std::optional<std::uint64_t> {
    if (!f.config) return std::nullopt;
    return f.config->serial;
  });
}

void install(std::optional<remote_config::RemoteConfig> config) {
  InForce next = applied(std::move(config));  // outside the lock: it parses
  Cell& c = cell();
  std::unique_lock held(c.mutex);
  c.in_force = std::move(next);
}

std::filesystem::path cache_path(const std::filesystem::path& state_root) { return state_root / "remote-config.cfg1"; }

void start(const std::filesystem::path& state_root, const std::optional<std::string>& cloud_url,
           const signing::Keyring& keyring) {
  const std::filesystem::path cache = cache_path(state_root);
  std::optional<remote_config::RemoteConfig> cached;
  if (auto bytes = store::read_file(cache); bytes && *bytes) {
    auto verified = remote_config::verify(trimmed(**bytes), keyring);
    if (verified) {
      cached = std::move(*verified);
    } else {
      diag::warn(kTarget, "cached remote config ignored", {{"error", verified.error()}});
    }
  }
  install(std::move(cached));
  if (!cloud_url) return;
  if (!sys::spawn_detached("remote-config", [url = *cloud_url, cache] { keep_refreshing(url, cache); })) {
    diag::warn(kTarget, "remote config refresh not started", {{"error", "the thread could not be started"}});
  }
}

Refreshed refresh(const account::Client& client, const std::filesystem::path& cache,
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
    if (config->serial < *current) {
      diag::warn(kTarget, "remote config ignored: it is older than the one in force",
                 {{"serial", config->serial}, {"in_force", *current}});
    }
    return Refreshed::NotNewer;
  }
  const std::string document = config->document;
  const std::uint64_t taken = config->serial;
  install(std::move(*config));
  if (auto saved = sys::write_private(cache, document + "\n"); !saved) {
    diag::warn(kTarget, "remote config not cached", {{"error", saved.error().text()}});
  }
  diag::info(kTarget, "remote config taken", {{"serial", taken}});
  return Refreshed::Taken;
}

}  // namespace korvale_desktop::crew::manifests
