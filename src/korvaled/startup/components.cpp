#include "korvaled/startup/components.h"

#include <cstdlib>

#include "korvaled/attention/attention_service.h"
#include "korvaled/bridges/bridge_address.h"
#include "korvaled/bridges/host_port/layer_portals.h"
#include "korvaled/bridges/host_port/registry_terminals.h"
#include "korvaled/bridges/host_port/tool_env.h"
#include "korvaled/bridges/service_ports.h"
#include "korvaled/hook/listener.h"
#include "korvaled/askpass_offers/askpass_offers.h"
#include "korvaled/attendance/relay_attendance.h"
#include "korvaled/relayer/relayer.h"
#include "korvaled/relayer/service_bridges.h"
#include "korvaled/services/agent_setup.h"
#include "korvaled/services/portal_service.h"
#include "korvaled/services/workspaces.h"
#include "korvaled/stats/stats.h"
#include "korvaled/usage/stats_port.h"
#include "platform/errors/try.h"

namespace korvaled::startup {

namespace {

// The hook endpoint, bound before the bridges exist and serving them once
// they do.
class HookEndpoint final : public HookListener {
 public:
  explicit HookEndpoint(std::unique_ptr<hook::Listener> listener) : listener_(std::move(listener)) {}
  std::optional<std::uint16_t> port() override { return listener_->port(); }
  std::expected<void, sys::Error> serve(const ports::Bridges& bridges) override {
    auto target = std::dynamic_pointer_cast<hook::HookTarget>(bridges.topology);
    if (!target) return std::unexpected(sys::Error::other("these bridges take no hook events"));
    return listener_->serve(std::move(target));
  }
  void stop() override { listener_->stop(); }

 private:
  std::unique_ptr<hook::Listener> listener_;
};

ports::Bridges start_bridges(const BridgesSetup& setup) {
  bridges::Setup bridges_setup;
  bridges_setup.state = setup.state_dir;
  bridges_setup.run_dir = setup.run_dir;
  bridges_setup.socket_dir = setup.socket_dir;
  bridges_setup.task_prefix = setup.epoch_hex;
  if (setup.bridge_tcp) bridges_setup.bridge_addr = bridges::bridge_address::parse(*setup.bridge_tcp);
  bridges_setup.services.terminals = bridges::registry_terminals(setup.registry, setup.attention);
  bridges_setup.services.opener.has_screen = setup.has_screen;
  if (setup.portals) {
    auto hub = setup.portals->hub();
    bridges_setup.services.portals = [hub](const std::string& prefix) -> std::shared_ptr<bridge_core::PortalRunner> {
      return std::make_shared<bridges::LayerPortals>(prefix, hub);
    };
    bridges_setup.portal_scope = bridges::scope_setter(hub);
  }
  bridges_setup.topology_seen = setup.topology_seen;
  bridges_setup.observer = setup.observer;
  auto set = std::make_shared<bridges::Bridges>(std::move(bridges_setup));
  return ports::Bridges::of(std::make_shared<bridges::ServicePorts>(std::move(set)));
}

// The statistics opened on their folder and installed where their facts
// come from: the usage hub (which resumes from the saved cursors), the
// attention hub, and through the parts handed back, the bridges.
UsageStatsParts open_usage_stats(const std::filesystem::path& folder, const Config& config,
                                 std::shared_ptr<usage::UsageHub> hub, std::shared_ptr<terminals::Registry> registry) {
  const bool reading_off = hub ? hub->disabled() : config.usage_off;
  auto opened =
      stats::Stats::open_with(folder, reading_off, usage_stats::collect::CollectorLimits{}, config.usage_reader());
  if (hub) hub->set_stats(opened);
  registry->attention()->set_stats(opened);
  UsageStatsParts parts;
  parts.port = usage::stats_port(opened, std::move(hub));
  parts.topology_seen = [opened](const host_wire::bridge::Topology& topology) { opened->topology(topology); };
  parts.observer = [opened](const host_wire::bridge::LayerKey& layer) { return stats::Stats::observer(opened, layer); };
  return parts;
}

}  // namespace

// The components this build links: bridges, the hook listener, attention
// streams, usage statistics, host-kept canvases, portals, askpass offers,
// the relayer and the agents' tool link and skills each fill their slot
// here.
Components available() {
  Components components;
  components.attention = attention::over_registry;
  components.bind_hook_listener = []() -> std::expected<std::unique_ptr<HookListener>, sys::Error> {
    auto bound = TRY(hook::Listener::bind());
    return std::make_unique<HookEndpoint>(std::move(bound));
  };
  components.bridge_address = []() -> std::optional<std::string> {
    auto address = bridges::bridge_address::for_this_start();
    if (!address) return std::nullopt;
    return bridges::bridge_address::text(*address);
  };
  components.bridges = start_bridges;
  components.usage_scan = [](const Config& config) { return usage::UsageHub::create(config.usage_reader()); };
  components.open_stats = open_usage_stats;
  components.installed_cli = [] { return bridges::installed_cli(); };
  components.install_skills = services::agent_setup::install_skills_in_background;
  components.workspaces = [](const std::filesystem::path& folder) {
    return std::make_shared<services::workspaces::Workspaces>(folder);
  };
  components.portals = [](const std::filesystem::path& state_dir,
                          const Config& config) -> std::shared_ptr<ports::Portals> {
    return std::make_shared<services::portals::PortalService>(state_dir, config.korvale_browser, config.path);
  };
  components.askpass_offers = [] { return std::make_shared<askpass_offers::AskpassOffers>(); };
  components.start_relayer = [](std::shared_ptr<server::Daemon> daemon, const std::filesystem::path&,
                                const Config& config) -> std::expected<void, sys::Error> {
    auto ports = std::dynamic_pointer_cast<bridges::ServicePorts>(daemon->bridges.relay);
    if (!ports) return {};  // a build whose bridges relay nothing
    auto wake = std::make_shared<relayer::Wake>();
    ports->set().on_outbox_item([wake] { wake->ring(); });
    // Items nobody came for are told as waiting for a take-over to end
    // while the host's lease says another desktop took it.
    ports->set().set_driven_elsewhere([lease = daemon->lease] { return lease->taken_over(); });
    // Before the accept loop: no connection reads it yet.
    daemon->attendance = std::make_shared<attendance::RelayAttendance>([wake] { wake->ring(); });
    auto reach = std::make_shared<relayer::Reach>([wake] { wake->ring(); });
    daemon->reach = reach;
    return relayer::start(relayer::Deps{.bridges = relayer::service_bridges(std::move(ports)),
                                        .leases = daemon->relay_leases,
                                        .offers = daemon->askpass_offers,
                                        .attendance = daemon->attendance,
                                        .threads = daemon->threads.get(),
                                        .clock_scale = config.relay_clock_scale,
                                        .wake = std::move(wake),
                                        .idle_after = config.relay_idle.value_or(relayer::kIdleLink),
                                        .reach = std::move(reach)});
  };
  return components;
}

std::vector<std::string_view> missing_steps(const Components& c) {
  const std::pair<bool, std::string_view> steps[] = {
      {bool(c.bind_hook_listener), "hook listener"},
      {bool(c.bridge_address), "bridge TCP address"},
      {bool(c.installed_cli), "plain tool link for agents"},
      {bool(c.install_skills), "agent skills"},
      {bool(c.attention), "attention hub"},
      {bool(c.open_stats), "usage statistics"},
      {bool(c.usage_scan), "usage scan"},
      {bool(c.bridges), "bridges"},
      {bool(c.workspaces), "host-kept canvases"},
      {bool(c.portals), "portals"},
      {bool(c.askpass_offers), "askpass offers"},
      {bool(c.start_relayer), "relayer"},
  };
  std::vector<std::string_view> missing;
  for (const auto& [present, name] : steps) {
    if (!present) missing.push_back(name);
  }
  return missing;
}

}  // namespace korvaled::startup
