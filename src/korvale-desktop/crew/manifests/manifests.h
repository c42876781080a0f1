#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agents/manifest/manifest.h"
#include "remote_config/remote_config.h"

namespace account {
class Client;
}

// The agent manifests and pauses in force: the built-in manifests with the
// patches of the installed remote configuration, if any. A caller keeps the
// shared list it got for as long as it needs it. Start-up makes the one
// `InForce` of the run, starts its refresh and hands it to the window, its
// canvases, their launches and the accounts; whoever is handed none goes by
// the built-in manifests with nothing paused, and so does a test.
//
//   auto in_force = std::make_shared<manifests::InForce>();
//   in_force->start(state_root, cloud_url);                 // start-up: the cache, then "remote-config"
//   const manifests::Manifests list = in_force->manifests();
//   if (auto why = in_force->paused("codex")) refuse(*why);
namespace korvale_desktop::crew::manifests {

using Manifests = std::shared_ptr<const std::vector<agents::manifest::Manifest>>;

// This build's own manifests, with no remote configuration. Never null;
// empty only if a built-in manifest failed to load, which is logged.
Manifests built_in();

// The manifest whose id is `id`, first in list order.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id);

// The cache file of the last configuration taken: "remote-config.cfg1".
std::filesystem::path cache_path(const std::filesystem::path& state_root);

// Where the service serves it, and how often it is asked again.
inline constexpr std::string_view kPath = "/v1/remote-config";
inline constexpr std::chrono::hours kEvery{6};

enum class Refreshed : std::uint8_t { Taken, NotNewer, Refused, NotFetched };

// Any thread. One shared lock guards what is in force; the refresh thread
// has a lock of its own for being told to stop.
class InForce {
 public:
  // The built-in manifests, nothing paused, no refresh.
  InForce();
  // Ends the refresh thread, if one started, and waits for it.
  ~InForce();
  InForce(const InForce&) = delete;
  InForce& operator=(const InForce&) = delete;

  Manifests manifests() const;
  // Why the remote configuration in force pauses this agent kind, or none.
  std::optional<std::string> paused(std::string_view kind) const;
  // The serial of the configuration in force; none when none is installed.
  std::optional<std::uint64_t> serial() const;

  // Makes `config` (none: the built-in manifests, nothing paused) the one in
  // force. A patch that does not apply is skipped with a warning.
  void install(std::optional<remote_config::RemoteConfig> config);

  // Start-up: the cached configuration when it verifies (else warned
  // "cached remote config ignored"), installed also when there is none;
  // then the thread "remote-config" when there is a cloud address, which
  // refreshes every kEvery until this goes. A second start starts no
  // second thread.
  void start(const std::filesystem::path& state_root, const std::optional<std::string>& cloud_url,
             const signing::Keyring& keyring = signing::Keyring::built_in());

  // One refresh: fetches the service's configuration, and installs and
  // caches it when it verifies and its serial is higher than the one in
  // force.
  Refreshed refresh(const account::Client& client, const std::filesystem::path& cache, const signing::Keyring& keyring);

 private:
  void keep_refreshing(const std::string& cloud_url, const std::filesystem::path& cache);

  mutable std::shared_mutex mutex_;
  Manifests list_;
  std::optional<remote_config::RemoteConfig> config_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread refresher_;
};

// What is in force by `in_force` (none: the built-in manifests).
Manifests manifests_of(const InForce* in_force);

}  // namespace korvale_desktop::crew::manifests
