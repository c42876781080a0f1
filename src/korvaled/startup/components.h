#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/observer.h"
#include "host_wire/bridge.h"
#include "korvaled/ports/ports.h"
#include "korvaled/server/daemon.h"
#include "korvaled/usage/hub.h"
#include "platform/sys/error.h"

// The parts of start-up that other components bring: a component plugs
// itself in by filling its slot in `available()`; start-up skips the step of
// a slot left empty.
namespace korvaled::startup {

// The agents' hook HTTP listener on 127.0.0.1, bound early (its port goes
// into the endpoint file) and served once the bridges exist.
class HookListener {
 public:
  virtual ~HookListener() = default;
  virtual std::optional<std::uint16_t> port() = 0;
  virtual std::expected<void, sys::Error> serve(const ports::Bridges& bridges) = 0;
  // Ends the serving: its threads, the connections' too, are joined.
  virtual void stop() = 0;
};

struct BridgesSetup {
  std::filesystem::path state_dir;
  std::filesystem::path run_dir;
  std::filesystem::path socket_dir;  // beside the service's own socket
  std::shared_ptr<terminals::Registry> registry;
  std::string epoch_hex;  // lower-case, no prefix
  std::optional<std::string> bridge_tcp;
  std::shared_ptr<ports::Attention> attention;  // may be null
  bool has_screen = false;                      // Config::has_screen
  // The portal hub every layer's portal runner uses; may be null.
  std::shared_ptr<ports::Portals> portals;
  // Usage statistics of topologies and tasks; may be empty.
  std::function<void(const host_wire::bridge::Topology&)> topology_seen;
  std::function<std::unique_ptr<bridge_core::observer::TaskObserver>(const host_wire::bridge::LayerKey&)> observer;
};

// What the usage statistics give the rest of the service: the desktops'
// requests, and what the bridges report of their topologies and tasks.
struct UsageStatsParts {
  std::shared_ptr<ports::UsageStats> port;
  std::function<void(const host_wire::bridge::Topology&)> topology_seen;
  std::function<std::unique_ptr<bridge_core::observer::TaskObserver>(const host_wire::bridge::LayerKey&)> observer;
};

struct Components {
  std::function<std::expected<std::unique_ptr<HookListener>, sys::Error>()> bind_hook_listener;
  std::function<std::optional<std::string>()> bridge_address;
  // The attention streams over the registry's attention hub.
  std::function<std::shared_ptr<ports::Attention>(std::shared_ptr<terminals::Registry> registry)> attention;
  // The usage hub, from the configuration's usage environment: the
  // registry's usage meter, and the body of the usage threads.
  std::function<std::shared_ptr<usage::UsageHub>(const Config& config)> usage_scan;
  // Usage statistics in `folder` ("usage-stats"), connected to the hub (may
  // be null) and to the registry's attention hub.
  std::function<UsageStatsParts(const std::filesystem::path& folder, const Config& config,
                                std::shared_ptr<usage::UsageHub> hub, std::shared_ptr<terminals::Registry> registry)>
      open_stats;
  std::function<ports::Bridges(const BridgesSetup& setup)> bridges;
  std::function<std::shared_ptr<ports::Workspaces>(const std::filesystem::path& folder)> workspaces;
  // The one portal hub, made before the bridges, which run agents' portal
  // operations on it; its browser profile goes under the state folder.
  std::function<std::shared_ptr<ports::Portals>(const std::filesystem::path& state_dir, const Config& config)> portals;
  std::function<std::shared_ptr<ports::AskpassOffers>()> askpass_offers;
  // Its threads run in the daemon's `threads` and end when their stop
  // descriptor is raised.
  std::function<std::expected<void, sys::Error>(std::shared_ptr<server::Daemon> daemon,
                                                const std::filesystem::path& state_dir, const Config& config)>
      start_relayer;
  // The command-line tool installed beside the service, and the agent skill
  // files written in the background (on a thread of the set), for a
  // provisioned server copy.
  std::function<std::optional<std::filesystem::path>()> installed_cli;
  std::function<void(sys::ThreadSet&, const std::filesystem::path& home)> install_skills;
};

// The start-up steps whose slot is empty, as start-up logs them.
std::vector<std::string_view> missing_steps(const Components& components);

// What this build has.
Components available();

}  // namespace korvaled::startup
