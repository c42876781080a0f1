#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/manifest/manifest.h"
#include "remote_config/remote_config.h"

namespace account {
class Client;
}

// The agent manifests and pauses in force: the built-in manifests with the
// patches of the installed remote configuration, if any. A caller keeps the
// shared list it got for as long as it needs it.
namespace korvale_desktop::crew::manifests {

using Manifests = std::shared_ptr<const std::vector<agents::manifest::Manifest>>;

// Never null; empty only if a built-in manifest failed to load, which is
// logged. The first use installs the built-in manifests.
Manifests manifests();

// The manifest whose id is `id`, first in list order.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id);

}  // namespace korvale_desktop::crew::manifests

namespace korvale_desktop::crew::manifests {

// Why the remote configuration in force pauses this agent kind, or none.
std::optional<std::string> paused(std::string_view kind);

// Makes `config` (none: the built-in manifests, nothing paused) the one in
// force. A patch that does not apply is skipped with a warning.
void install(std::optional<remote_config::RemoteConfig> config);

// The serial of the configuration in force; none when none is installed.
std::optional<std::uint64_t> serial();

// The cache file of the last configuration taken: "remote-config.cfg1".
std::filesystem::path cache_path(const std::filesystem::path& state_root);

// Start-up: the cached configuration when it verifies (else warned "cached
// remote config ignored"), installed also when there is none; then the
// thread "remote-config" when there is a cloud address.
void start(const std::filesystem::path& state_root, const std::optional<std::string>& cloud_url,
           const signing::Keyring& keyring = signing::Keyring::built_in());

// One refresh: fetches the service's configuration, and installs and caches
// it when it verifies and its serial is higher than the one in force.
enum class Refreshed : std::uint8_t { Taken, NotNewer, Refused, NotFetched };
Refreshed refresh(const account::Client& client, const std::filesystem::path& cache,
                  const signing::Keyring& keyring);

// Where the service serves it, and how often it is asked again.
inline constexpr std::string_view kPath = "/v1/remote-config";
inline constexpr std::chrono::hours kEvery{6};

}  // namespace korvale_desktop::crew::manifests
